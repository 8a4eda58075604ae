	mov eax, 1
	int 80h
