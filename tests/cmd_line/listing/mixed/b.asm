x: dd 7
x: db 2
