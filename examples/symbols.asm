; symbols.asm - symbols where programs use them: constants (equ), $ and align,
; labels as values and in memory operands, a structure reached by its offsets,
; a procedure with named arguments and locals, and a jump table.
;
;   kex_asm -show_labels symbols.asm symbols.bin

COUNT   equ 2                   ; a constant
CHOICE  equ COUNT-1

Point   struc                   ; its bytes stand here: 8 zero bytes
x       dd ?
y       dd ?
        ends

start:  mov esi, msg            ; a label is its address: BE imm32
        mov ecx, msg_len        ; the length, from "equ $-msg" further down
        mov ebx, points         ; a structure walked by pointer
        mov eax, [ebx+Point.x]
        mov edx, [ebx+Point.y]
        mov ebx, points+Point.size
        mov eax, [ebx+Point.x]
        mov edx, [points+Point.size+Point.y] ; a label, offsets and no register
        push edx
        push eax
        call add_two
        mov edi, CHOICE
        jmp [jump_table+edi*4]  ; a label beside a scaled index: 32-bit displacement

case0:  mov eax, 0
        jmp done
case1:  mov eax, 1
done:   jmp $                   ; the statement's own address

; add_two(first, second): the sum of two numbers, through a local
add_two proc
        uses ebx
        arg first second        ; [ebp+8] and [ebp+12]
        local total             ; [ebp-4]
        mov eax, [first]
        mov [total], eax
        mov ebx, [second]
        mov eax, [total]
        ret                     ; pops ebx, leave, retn 8
add_two endp

        align 4
jump_table dd case0, case1      ; labels as dd values

msg     db "Hello, symbols!", 13, 10
msg_len equ $-msg

points  dd 1, 2                 ; Point.size bytes each
        dd 3, 4
