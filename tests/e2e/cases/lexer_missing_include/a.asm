include nope.asm
nop
zz
