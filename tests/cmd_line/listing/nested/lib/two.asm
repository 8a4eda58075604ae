; two levels down
	push eax
	pop eax
