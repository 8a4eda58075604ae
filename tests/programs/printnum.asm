; printnum.asm - print each number of a table in signed decimal and in
; hexadecimal; the table is written with constant expressions

WIDTH       equ 8                   ; hexadecimal digits of a dword
FLAGS       equ 0x1 | 0x4 | 0X10

section .data
values:
    dd      0, 7, -1, 42
    dd      0x7FFFFFFF, -0x80000000, 1000000, 0b1010
    dd      'ab', 'A', ~0, 1 << 20
    dd      (3 + 4) * 5, 100 / 7, 100 % 7, 2 + 3 * 4 - 1
    dd      0xF0 | 0x0F, 0xFF & ~0x0F, 5 ^ 3, -(2 + 3)
    dd      FLAGS, 0x80000000 >> 4, WIDTH * 4 - 1, (values_end - values) / 4
values_end:
COUNT       equ (values_end - values) / 4

    hex     db '0123456789ABCDEF'
    prefix  db 9, '0x'
    minus   db '-'
    newline db 0x0A

section .bss
    numbuf  resb 12
    hexbuf  resb WIDTH

section .text
    global _start

_start:
    xor     esi, esi
.next:
    mov     eax, [values + esi*4]
    call    print_int
    mov     ecx, prefix
    mov     edx, 3
    call    write
    mov     eax, dword[values + esi*4]
    call    print_hex
    mov     ecx, newline
    mov     edx, 1
    call    write
    inc     esi
    cmp     esi, COUNT
    jb      .next

    mov     eax, 1                  ; sys_exit(COUNT)
    mov     ebx, COUNT
    int     0x80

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

; print_hex: print EAX as WIDTH hexadecimal digits
print_hex:
    push    ebx
    mov     ecx, WIDTH
.digit:
    mov     ebx, eax
    and     ebx, 0xF
    mov     bl, [hex + ebx]
    mov     [hexbuf + ecx - 1], bl
    shr     eax, 4
    loop    .digit
    mov     ecx, hexbuf
    mov     edx, WIDTH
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
