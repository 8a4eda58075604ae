; letters.asm - loops, a procedure with a branch and a jump table for kex_asm
;
;   kex_asm letters.asm letters.bin
;
; Counts the lower-case letters of a text, makes an upper-case copy of it, sorts
; the count into none / a few / many with a procedure, and goes to the code for
; that answer through a table of addresses. The code starts at 100h; the data
; follows it.

        org 100h

start:  cld
        lea esi, [message]              ; the address of the text
        xor ecx, ecx                    ; the count
count:  lodsb                           ; al = next byte, esi moves on
        test al, al
        jz counted                      ; the zero byte ends the text
        cmp al, 61h                     ; 'a'
        jb count
        cmp al, 7Ah                     ; 'z'
        ja count
        inc ecx
        jmp short count
counted:
        mov [letters], ecx

; The upper-case copy: the length is fixed, so loop counts it down in ecx.
        lea esi, [message]
        lea edi, [shout]
        mov ecx, 16
upper:  lodsb
        cmp al, 61h
        jb short keep
        cmp al, 7Ah
        ja short keep
        sub al, 20h                     ; 'a' -> 'A'
keep:   stosb
        loop upper

; The table holds the address of each answer's code; classify's answer (0, 1 or
; 2) picks the entry.
        call classify
        jmp [answers+eax*4]

none:   mov byte ptr [verdict], 30h     ; '0'
        jmp short finish
few:    mov byte ptr [verdict], 31h     ; '1'
        jmp short finish
many:   mov byte ptr [verdict], 32h     ; '2'
finish: movzx eax, byte ptr [verdict]
        shl eax, 8
        or al, [letters]
        hlt

; eax = 0 when there are no letters, 1 for fewer than ten, 2 otherwise.
classify proc
        uses ebx
        mov ebx, [letters]
        xor eax, eax
        test ebx, ebx
        jz sorted
        inc eax
        cmp ebx, 10
        jb sorted
        inc eax
sorted: ret
classify endp

message   db "Kex counts a-z.", 0
shout     db "................", 0
letters   dd 0
answers   dd none, few, many
verdict   db 0
