x: nop
