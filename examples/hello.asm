; hello.asm - a tiny flat binary for kex_asm: code, a procedure and data
;
;   kex_asm hello.asm hello.bin
;
; org 100h puts the code at address 100h, which is also its offset in the file
; (the bytes before it are zero). Labels are used as memory operands ([name]);
; a data label's size (db/dw/dd) gives the operand size.

        org 100h

start:  cld
        mov ecx, 3                      ; a register and an immediate
        mov al, [greeting]              ; db label: first byte of the text
        mov eax, [counter]              ; dd label: a 32-bit load
        call tally                      ; a procedure
        mov [counter], eax
        mov byte ptr [ebx+esi*4+8], 0FFh
        jmp finish

/* tally saves the registers named by `uses` on entry;
   its `ret` restores them before returning. */
tally   proc
        uses ebx esi
        mov ebx, [step]
        mov esi, ebx
        ret
tally   endp

finish: push eax
        pop eax
        nop
        hlt

greeting db "Hello, world!", 0Dh, 0Ah, 0
counter  dd 0
step     dd 1
spare    dw ?
