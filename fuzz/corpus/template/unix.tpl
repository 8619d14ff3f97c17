; a template saved by a Unix editor
1 ~!L ~!W-~@N

4 ~EL20~&R ~#M/~#D
6 ~&R today
3 
9 ~&T

5 never read
