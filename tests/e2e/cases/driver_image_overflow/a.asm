org 0FFFFFFh
nop
nop
nop
