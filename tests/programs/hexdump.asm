; hexdump.asm - print standard input in hexadecimal, 16 bytes a row, each row
; starting with its offset

BUFSIZE     equ 4096
PER_ROW     equ 16

section .rodata
    digits  db '0123456789abcdef'

section .bss
    data    resb BUFSIZE
    total   resd 1
    line    resb 8 + 2 + PER_ROW * 3 + 1

section .text
    global _start

_start:
    xor     edi, edi                ; bytes read so far
.fill:
    mov     edx, BUFSIZE
    sub     edx, edi
    jz      .filled
    mov     eax, 3                  ; sys_read
    xor     ebx, ebx
    lea     ecx, [data + edi]
    int     0x80
    cmp     eax, 0
    jle     .filled
    add     edi, eax
    jmp     .fill
.filled:
    mov     [total], edi
    xor     esi, esi                ; offset of the row

.row:
    cmp     esi, dword [total]
    jae     .end
    mov     edi, line
    mov     eax, esi
    mov     ecx, 8
    call    put_hex
    mov     byte [edi], ' '
    inc     edi
    xor     ebx, ebx                ; index in the row
.byte:
    lea     edx, [esi + ebx]
    cmp     edx, [total]
    jae     .row_end
    mov     byte [edi], ' '
    inc     edi
    movzx   eax, byte [data + edx]
    mov     ecx, 2
    call    put_hex
    inc     ebx
    cmp     ebx, PER_ROW
    jb      .byte
.row_end:
    mov     byte [edi], 0x0A
    inc     edi
    mov     edx, edi
    sub     edx, line
    mov     eax, 4                  ; sys_write
    mov     ebx, 1
    mov     ecx, line
    int     0x80
    add     esi, PER_ROW
    jmp     .row

.end:
    mov     eax, 1                  ; sys_exit
    xor     ebx, ebx
    int     0x80

; put_hex: store the low ECX hexadecimal digits of EAX at EDI, the most
; significant first, and advance EDI past them
put_hex:
    push    ebx
    push    edx
    mov     edx, ecx
.digit:
    mov     ebx, eax
    and     ebx, 0x0F
    mov     bl, [digits + ebx]
    mov     [edi + ecx - 1], bl
    shr     eax, 4
    loop    .digit
    add     edi, edx
    pop     edx
    pop     ebx
    ret
