include b.asm
start:	mov eax, [x]
bogus
/* block
 comment */ nop
msg db "Hello, listing world", 0
buf dd ?
buf2 dd ?, ?

org 100h
x2: db 1, ?, 2
include none.asm
last: ret