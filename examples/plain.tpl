; A plain listing: one line per birthday of the month and the two weeks.
1 Birthdays from ~!M to ~@M
4 ~#M/~#D  ~&R (~&H), ~&L
5 ~#M/~#D  ~&R (~&H), ~&L
6 ~#M/~#D  ~&R (~&H), ~&L  <- today
9 ~&T birthdays.
