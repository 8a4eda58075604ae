; a boot sector: assembled for 7C00h, stored from offset 0
org 7C00h
disp 7C00h
start: jmp main
msg db "Hi, there;", 0Dh, 0Ah, 0
main: call show
hang: jmp hang
show: ret
db 256, ""
org 7DFEh
disp 7C00h
dw 0AA55h
