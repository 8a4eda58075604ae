; toupper.asm - copy standard input to standard output with the lower case
; letters made upper case

SYS_EXIT    equ 1
SYS_READ    equ 3
SYS_WRITE   equ 4
STDIN       equ 0
STDOUT      equ 1
BUFLEN      equ 16              ; small, so that a longer input takes several reads

section .bss
    buf     resb BUFLEN

section .text
    global _start

_start:
.read:
    mov     eax, SYS_READ
    mov     ebx, STDIN
    mov     ecx, buf
    mov     edx, BUFLEN
    int     0x80
    cmp     eax, 0
    jle     .done               ; end of input (or an error)

    mov     edx, eax            ; the count to write back
    mov     ecx, eax
    mov     esi, buf
.next:
    mov     al, [esi]
    cmp     al, 'a'
    jb      .keep
    cmp     al, 'z'
    ja      .keep
    sub     al, 'a' - 'A'
    mov     [esi], al
.keep:
    inc     esi
    loop    .next

    mov     eax, SYS_WRITE
    mov     ebx, STDOUT
    mov     ecx, buf
    int     0x80
    jmp     .read

.done:
    mov     eax, SYS_EXIT
    xor     ebx, ebx
    int     0x80
