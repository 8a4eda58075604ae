; bubble.asm - sort a table of numbers with bubble sort, print it before and
; after; the exit status is the smallest number

%include "lib/print.inc"

section .data
table:
    dd      64, 25, 12, 22, 11
    dd      90, 3, 0x2A, 7, 1000
COUNT       equ ($ - table) / 4
    rule:   times 20 db '-'
            db 0x0A
    space   db ' '

section .text
    global _start

_start:
    call    show
    mov     ecx, rule
    mov     edx, 21
    call    print_str

    mov     ecx, COUNT - 1          ; passes
.pass:
    xor     esi, esi
    xor     edi, edi                ; swaps in this pass
.compare:
    mov     eax, [table + esi*4]
    mov     ebx, [table + esi*4 + 4]
    cmp     eax, ebx
    jbe     .in_order
    mov     [table + esi*4], ebx
    mov     [table + esi*4 + 4], eax
    inc     edi
.in_order:
    inc     esi
    cmp     esi, ecx
    jb      .compare
    test    edi, edi
    jz      .sorted                 ; a pass without swaps: done
    dec     ecx
    jnz     .pass
.sorted:
    call    show
    mov     eax, 1                  ; sys_exit(the smallest)
    mov     ebx, dword[table]
    int     0x80

; show: print the table on one line
show:
    pushad
    xor     esi, esi
.each:
    mov     eax, [table + esi*4]
    call    print_uint
    mov     ecx, space
    mov     edx, 1
    call    print_str
    inc     esi
    cmp     esi, COUNT
    jb      .each
    call    print_newline
    popad
    ret
