; A boxed listing: a centred title and justified columns, 74 characters wide.
; Slot 6 marks today's birthdays; slot 5 serves the rest of this week,
; tomorrow included, and slot 4 next week and the rest of the month.
1 +------------------------------------------------------------------------+
2 |~EC72~!L|
3 | Name                     Handle                Location      Date    # |
4 | ~EL24~&R ~EL16~&H ~EC18~&L ~#M/~#D ~ER3~&T |
5 | ~EL24~&R ~EL16~&H ~EC18~&L ~#M/~#D ~ER3~&T |
6 |>~EL24~&R ~EL16~&H ~EC18~&L ~#M/~#D ~ER3~&T<|
9 +------------------------------------------------------------------------+
10   ~&T birthdays in ~!L and from ~!W to ~@N; > marks today, ~!D.
