1 [~#A|~ER4~#A]
4 ~&H ~EL3~#A~#Y
6 ~#A ~&R
