S struc
a dd ?
ends
P proc
uses eax
arg x
local y
nop
ret
endp
S struc
ends
