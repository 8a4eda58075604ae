scan:
.next: inc esi
jnz .next
jmp .next
