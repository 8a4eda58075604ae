; several statements on a line, prefixes, names before keywords
start nop
nop nop
lock mov eax, ebx
push eax ebx
here: push ecx pop edx
nop: cld
unknown
value dd 7
push al
MyProc proc
uses esi
 mov eax, [value]
 ret
MyProc endp
retn 65536
jmp here
