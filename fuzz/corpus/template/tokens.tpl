1 ~EC30~!L
4 ~EL20~&R~ER6~#D ~&T
5 ~&H~EL
6 ~~&R ~X~&R ~el58 ~EL300~&L
9 ~&T10 never
