; wc.asm - count the lines, words and bytes of standard input and print them;
; the exit status is the line count

BUFLEN:     equ 64

segment .data
    counts  dd 3 dup (0)            ; lines, words, bytes
    in_word db 0
    blank   db ' '
    newline db 0x0A

segment .bss
    buf     resb BUFLEN
    numbuf  resb 12

segment .text
    global _start

_start:
.read:
    mov     eax, 3                  ; sys_read
    xor     ebx, ebx
    mov     ecx, buf
    mov     edx, BUFLEN
    int     0x80
    cmp     eax, 0
    jle     .report
    add     dword [counts + 8], eax
    mov     esi, buf
    mov     ecx, eax
.next:
    lodsb
    cmp     al, 0x0A
    jne     .not_lf
    inc     dword[counts]
.not_lf:
    cmp     al, ' '
    je      .space
    cmp     al, 9                   ; tab
    je      .space
    cmp     al, 0x0A
    je      .space
    cmp     byte [in_word], 0
    jne     .more
    mov     byte [in_word], 1
    add     dword [counts + 4], byte 1
    jmp     .more
.space:
    mov     byte [in_word], 0
.more:
    loop    .next
    jmp     .read

.report:
    xor     esi, esi
.each:
    mov     eax, [counts + esi*4]
    call    print_uint
    cmp     esi, 2
    je      .last
    mov     ecx, blank
    mov     edx, 1
    call    write
.last:
    inc     esi
    cmp     esi, 3
    jb      .each
    mov     ecx, newline
    mov     edx, 1
    call    write

    push    dword [counts]          ; sys_exit(lines)
    pop     ebx
    mov     eax, 1
    int     0x80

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
