; hello.asm - write a greeting to standard output and exit
;
;   nasm -f elf32 hello.asm && ld -m elf_i386 hello.o -o hello && ./hello

section .data
    msg     db  'Hello, world!', 0xA
    len     equ $ - msg

section .text
    global _start

_start:
    mov     eax, 4              ; sys_write
    mov     ebx, 1              ; stdout
    mov     ecx, msg
    mov     edx, len
    int     0x80

    mov     eax, 1              ; sys_exit
    xor     ebx, ebx
    int     0x80
