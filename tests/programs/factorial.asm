; factorial.asm - print n! for n = 0 to LAST, computed by a recursive routine
; that takes its argument on the stack and removes it on return

%include "lib/print.inc"

LAST        equ 12                  ; 13! does not fit 32 bits

section .data
    bang    db '! = '
    bang_len equ $ - bang

section .text
    global _start

_start:
    xor     esi, esi
.next:
    mov     eax, esi
    call    print_uint
    mov     ecx, bang
    mov     edx, bang_len
    call    print_str
    push    esi
    call    factorial
    call    print_uint
    call    print_newline
    inc     esi
    cmp     esi, LAST
    jbe     .next

    mov     eax, 1                  ; sys_exit
    xor     ebx, ebx
    int     0x80

; factorial(n): n! in EAX
factorial:
    push    ebp
    mov     ebp, esp
    mov     eax, [ebp + 8]
    cmp     eax, 1
    jbe     .one
    dec     eax
    push    eax
    call    factorial
    mul     dword [ebp + 8]
    jmp     .done
.one:
    mov     eax, 1
.done:
    pop     ebp
    ret     4
