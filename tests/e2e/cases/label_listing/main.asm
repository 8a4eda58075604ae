gh: nop
ne db 1, 2
Start dw 0
start dd ?
org 80000000h
high:
org 0Ch
gh: nop
:
