zz
x: nop
