include b.asm
yy
include c.asmzz
include d.asm
ww
