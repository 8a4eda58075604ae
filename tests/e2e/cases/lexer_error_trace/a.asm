"ab
