; The demo template. Lines end in CR LF; a line starting with ";" is a comment.
; Slots 1-3 head the report, 4-8 are the forms of a birthday's line, 9-10 end it.
; Slot 6 is today's line and slot 5 the rest of this week's (tomorrow included,
; since slot 7 is only used while slots 5 and 8 are both empty); slot 4 serves
; next week (slot 8 is only used while slot 4 is empty) and the rest of the month.
1 Birthdays in ~!L, as of ~!D
2 This week runs ~!W to ~@W, next week ~!N to ~@N; tomorrow is ~!T.
3  No. Name                  Handle          Location         Age  Date
4 ~ER3~&T. ~EL22~&R~EL16~&H~EC16~&L ~ER3~#A  ~#M/~#D/~#Y
5 ~ER3~&T. ~EL22~&R~EL16~&H~EC16~&L ~ER3~#A  ~#M/~#D  (this week)
6 ~ER3~&T. ~EL22~&R~EL16~&H~EC16~&L ~ER3~#A  ~#M/~#D  <- today!
9 ~&T birthdays in ~!L and in the two weeks from ~!W to ~@N.
