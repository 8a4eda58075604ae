; argsum.asm - add up the decimal numbers given as arguments (a leading minus
; makes one negative), print the sum; the exit status is its low byte

section .data
    minus   db '-'
    newline db 0x0A

section .bss
    numbuf  resb 12

section .text
    global _start

_start:
    pop     ecx                     ; argc
    pop     esi                     ; argv[0], the program's name
    dec     ecx
    xor     edi, edi                ; the sum
.next_arg:
    jecxz   .print
    pop     esi                     ; the next argument
    call    atoi
    add     edi, eax
    dec     ecx
    jmp     .next_arg

.print:
    mov     eax, edi
    call    print_int
    mov     ecx, newline
    mov     edx, 1
    call    write
    mov     eax, 1                  ; sys_exit(sum & 0xFF)
    mov     ebx, edi
    and     ebx, 0xFF
    int     0x80

; atoi: the number written at ESI (digits, a minus before them makes it
; negative; it ends at the first other character), in EAX
atoi:
    push    ebx
    push    ecx
    xor     eax, eax
    xor     ecx, ecx                ; 1 when negative
    cmp     byte [esi], '-'
    jne     .digits
    inc     ecx
    inc     esi
.digits:
    movzx   ebx, byte [esi]
    sub     ebx, '0'
    cmp     ebx, 9
    ja      .end                    ; not a digit (below '0' wraps round)
    imul    eax, eax, 10
    add     eax, ebx
    inc     esi
    jmp     .digits
.end:
    test    ecx, ecx
    jz      .positive
    neg     eax
.positive:
    pop     ecx
    pop     ebx
    ret

; print_int: print EAX as a signed decimal number
print_int:
    test    eax, eax
    jns     .digits
    push    eax
    mov     ecx, minus
    mov     edx, 1
    call    write
    pop     eax
    neg     eax
.digits:
    push    ebx
    lea     ecx, [numbuf + 12]
    mov     ebx, 10
.digit:
    xor     edx, edx
    div     ebx
    add     dl, '0'
    dec     ecx
    mov     [ecx], dl
    test    eax, eax
    jnz     .digit
    lea     edx, [numbuf + 12]
    sub     edx, ecx
    call    write
    pop     ebx
    ret

; write: write EDX bytes from ECX to standard output
write:
    push    eax
    push    ebx
    mov     eax, 4
    mov     ebx, 1
    int     0x80
    pop     ebx
    pop     eax
    ret
