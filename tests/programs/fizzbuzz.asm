; fizzbuzz.asm - print the numbers 1 to LIMIT, Fizz for multiples of 3, Buzz
; for multiples of 5, FizzBuzz for both

LIMIT       equ 30

section .data
    fizz    db 'Fizz'
    buzz    db "Buzz"
    newline db 0x0A

section .bss
    numbuf  resb 12

section .text
    global _start

_start:
    mov     esi, 1
.next:
    xor     edi, edi                ; set when Fizz or Buzz was printed
    mov     eax, esi
    xor     edx, edx
    mov     ecx, 3
    div     ecx
    test    edx, edx
    jnz     .not_fizz
    mov     ecx, fizz
    mov     edx, 4
    call    write
    inc     edi
.not_fizz:
    mov     eax, esi
    xor     edx, edx
    mov     ecx, 5
    div     ecx
    test    edx, edx
    jnz     .not_buzz
    mov     ecx, buzz
    mov     edx, 4
    call    write
    inc     edi
.not_buzz:
    test    edi, edi
    jnz     .end_line
    mov     eax, esi
    call    print_uint
.end_line:
    mov     ecx, newline
    mov     edx, 1
    call    write
    inc     esi
    cmp     esi, LIMIT
    jbe     .next

    mov     eax, 1                  ; sys_exit
    xor     ebx, ebx
    int     0x80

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
