; A plain listing: one line per birthday of the month and the two weeks.
1 Birthdays in ~!L and from ~!W to ~@N
4 ~#M/~#D  ~&R (~&H), ~&L
5 ~#M/~#D  ~&R (~&H), ~&L
6 ~#M/~#D  ~&R (~&H), ~&L  <- today
9 ~&T birthdays.
