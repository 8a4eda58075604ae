	mov ebx, 1
	mov eax, 4
	int 80h
