; tour.asm - a short tour of what kex_asm assembles: procedures that call each
; other forward and backward, data and strings, a structure, org/disp, an
; include, the forms of mov, jmp and call.
;
;   kex_asm -show_labels -show_procs -show_strucs tour.asm tour.bin
;
; The code is assembled for address 7C00h and stored from the start of the file.

        org 7C00h
        disp 7C00h

start:  cli
        cld
        jmp main                ; forward jump over the data

; ---- data ---------------------------------------------------------------
greeting db "Hello, kex!", 0    ; a label before db names a byte
counter  dd 3
limits   dw 10, 0FFFFh
scratch  dd ?                   ; reserved: stays zero
jump_slot dd 7C00h

; A structure's members place their data where the structure stands;
; px and py are recorded as members, tag (db) is not.
Point   struc
px      dd 5
py      dd ?
tag     db 1
        ends

include tour_lib.asm            ; Sum and Clear, defined before their callers

; ---- code ---------------------------------------------------------------
main:   mov eax, [counter]      ; register from direct memory
        mov ecx, eax            ; register from register
        mov [scratch], ecx      ; direct memory from register
        mov ebx, 7C10h          ; register from immediate
        mov byte ptr [ebx], 41h ; register indirect from immediate
        mov dl, [ebx+esi*2+4]   ; register from memory expression
        mov [edi+8], eax        ; memory expression from register
        mov word ptr [limits], 5 ; direct memory from immediate
        push ecx                ; arguments for Sum(a, b)
        push eax
        call Sum                ; backward call into the included file
        call Report             ; forward call to a procedure
        call Clear
        mov edi, 7C00h
        call edi                ; call through a register
        jmp [jump_slot]         ; jump through memory
done:   hlt
        jmp done                ; backward jump

; Report: calls back to Sum and ahead to Tail; saves a 16-bit register as 32-bit.
Report  proc
        uses si
        local line column
        mov esi, [ebp+4]
        push esi
        push esi
        call Sum
        call Tail
        ret
        endp

Tail    proc
        nop
        ret
        endp
