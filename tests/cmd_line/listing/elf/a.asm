; an executable without sections: one segment, the code after the headers
start:	mov ecx, msg
	include b.asm
	org 08049000h	; code for 08049000h, stored at file position 1000h
	disp 08048000h
far:	jmp start
msg	db "listed", 10
buf	db 16 dup (?)
