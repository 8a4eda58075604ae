zz
]
nop
include nope.asm
