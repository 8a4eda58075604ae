zz
nop
