; sieve.asm - the sieve of Eratosthenes: print the primes below N; the exit
; status is how many there are

N           equ 100

section .bss
    composite resb N                ; zero: not crossed out yet
    numbuf  resb 12

section .data
    space   db ' '
    newline db 0x0A

section .text
    global _start

_start:
    mov     ecx, 2
.outer:
    mov     eax, ecx
    imul    eax, ecx                ; start crossing out at ecx*ecx
    cmp     eax, N
    jae     .print
    cmp     byte [composite + ecx], 0
    jne     .skip
.cross:
    mov     byte [composite + eax], 1
    add     eax, ecx
    cmp     eax, N
    jb      .cross
.skip:
    inc     ecx
    jmp     .outer

.print:
    xor     edi, edi                ; primes printed
    mov     esi, 2
.each:
    cmp     byte [composite + esi], 0
    jne     .not_prime
    test    edi, edi
    jz      .first
    mov     ecx, space
    mov     edx, 1
    call    write
.first:
    mov     eax, esi
    call    print_uint
    inc     edi
.not_prime:
    inc     esi
    cmp     esi, N
    jb      .each

    mov     ecx, newline
    mov     edx, 1
    call    write
    mov     eax, 1                  ; sys_exit(count)
    mov     ebx, edi
    int     0x80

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

; print_uint: print EAX as an unsigned decimal number
print_uint:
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
