; UTF-8: a boxed line, a wide title, a cut inside a character
1 ┌~EC20~!L┐
4 │~EL12~&R│~ER8~&L│~EC6~&H│
5 ~EL5~山~&R 🎂
9 山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山山~&T
