include a.asm
include a.asm
nop
