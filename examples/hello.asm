; hello.asm - the first kex_asm program: prints a line and exits (Linux, i386)
;
;   kex_asm -format=elf hello.asm hello && ./hello
;
; With -format=elf the output is an executable: the code is loaded at 08048074h,
; just after the file's headers, and runs from the label start. The program talks
; to the kernel through int 80h: eax holds the call's number, ebx, ecx, edx its
; arguments.

start:  mov eax, 4              ; write(1, msg, len)
        mov ebx, 1              ; standard output
        mov ecx, msg            ; a label as a value: its address
        mov edx, len
        int 80h

        mov eax, 1              ; exit(0)
        mov ebx, 0
        int 80h

msg     db "Hello, world!", 0Ah
len     equ $-msg               ; the bytes from msg up to here
