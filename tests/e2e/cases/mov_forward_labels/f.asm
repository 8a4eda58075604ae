mov eax, [later]
mov [later], ecx
mov al, [fb]
mov [fd], 5
mov byte ptr [fb], 7
mov word ptr [fw], 7
mov [fb], 7
mov [ fw ], 7
jmp [later]
later: nop
fb db 1
fw dw 2
fd dd 3
