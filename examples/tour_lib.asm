; tour_lib.asm - included by tour.asm. An included file starts at top level.

; Sum(a, b): eax := a, edx := b; its epilogue removes both arguments (RETN 8).
Sum     proc
        uses ebx, edx
        arg a b
        mov eax, [ebp+8]
        mov ebx, [ebp+12]
        mov edx, ebx
        ret
        endp

; Clear: a local variable and two returns, each with the full epilogue.
Clear   proc
        uses edi
        local slot
        mov dword ptr [ebp+0FFFFFFFCh], 0
        mov edi, [ebp+0FFFFFFFCh]
        jmp second
        ret
second: nop
        ret
        endp
