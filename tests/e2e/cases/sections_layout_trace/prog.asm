start: mov ecx, msg
section .data
msg db "ab"
section .bss
buf dd ?
section .text
dd $$, buf
