; an executable with sections: .text from the headers on, .data and .bss from the next page
section .text
_start:	mov ecx, msg
	mov edx, len
	include b.asm
section .data
msg	db "sections", 10
len	equ $ - msg
count	dd 3
section .bss
buf	resb 64
section .text
	mov eax, [count]
	jmp _start
