include a.asm
nop
