; reverse.asm - print each argument and a fixed sentence backwards, each with
; its length; the exit status is the length of the sentence

section .data
    text    db 'A man, a plan, a canal: Panama', 0
    arrow   db ' <- '
    newline db 0x0A

section .text
    global _start

_start:
    pop     ecx                     ; argc
    pop     esi                     ; argv[0]
    dec     ecx
.next_arg:
    jecxz   .sentence
    pop     edi
    push    ecx
    call    show
    pop     ecx
    dec     ecx
    jmp     .next_arg

.sentence:
    mov     edi, text
    call    show
    mov     ebx, eax                ; sys_exit(length)
    mov     eax, 1
    int     0x80

; show: print the zero-terminated string at EDI reversed, then ' <- ' and the
; string as it was; its length in EAX
show:
    call    strlen
    push    eax
    call    reverse
    mov     ecx, edi
    mov     edx, eax
    call    write
    mov     ecx, arrow
    mov     edx, 4
    call    write
    call    reverse                 ; back as it was
    mov     ecx, edi
    mov     edx, eax
    call    write
    mov     ecx, newline
    mov     edx, 1
    call    write
    pop     eax
    ret

; strlen: the length of the zero-terminated string at EDI, in EAX
strlen:
    push    ecx
    push    edi
    xor     al, al
    mov     ecx, -1
    cld
    repne scasb
    not     ecx
    dec     ecx
    mov     eax, ecx
    pop     edi
    pop     ecx
    ret

; reverse: reverse the EAX bytes at EDI in place
reverse:
    pushad
    mov     esi, edi
    lea     edi, [edi + eax - 1]
.swap:
    cmp     esi, edi
    jae     .done
    mov     al, [esi]
    mov     bl, [edi]
    mov     [esi], bl
    mov     [edi], al
    inc     esi
    dec     edi
    jmp     .swap
.done:
    popad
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
