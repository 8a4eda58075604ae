; gcd.asm - the greatest common divisor of each pair of a table, by Euclid's
; algorithm; the exit status is the last one

%include "lib/print.inc"

section .data
pairs:
    dd      48, 18
    dd      1071, 462
    dd      17, 5
    dd      0x100, 0b11000
    dd      270, 192
pairs_end:
NPAIRS      equ (pairs_end - pairs) / 8

    open    db 'gcd('
    comma   db ', '
    equals  db ') = '

section .text
    global _start

_start:
    mov     esi, pairs
    mov     edi, NPAIRS
.next:
    mov     ecx, open
    mov     edx, 4
    call    print_str
    mov     eax, [esi]
    call    print_uint
    mov     ecx, comma
    mov     edx, 2
    call    print_str
    mov     eax, [esi + 4]
    call    print_uint
    mov     ecx, equals
    mov     edx, 4
    call    print_str
    mov     eax, [esi]
    mov     ebx, [esi + 4]
    call    gcd
    call    print_uint
    call    print_newline
    add     esi, 8
    dec     edi
    jnz     .next

    mov     ebx, eax                ; sys_exit(the last divisor)
    mov     eax, 1
    int     0x80

; gcd: the greatest common divisor of EAX and EBX, in EAX
gcd:
    push    ebx
    push    edx
.loop:
    test    ebx, ebx
    jz      .done
    xor     edx, edx
    div     ebx
    mov     eax, ebx
    mov     ebx, edx
    jmp     .loop
.done:
    pop     edx
    pop     ebx
    ret
