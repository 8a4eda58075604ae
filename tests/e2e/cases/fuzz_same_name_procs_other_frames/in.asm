; Two procedures of one name: pass 2 selects the newer record for both, whose
; entry code (two pushes) is longer than what pass 1 generated for the first.
        call tally
tally   proc
        mov eax, ebx
        jmp finish
tally   proc
        uses ebx esi
        mov ebx, esi
        ret
tally   endp
finish: nop
