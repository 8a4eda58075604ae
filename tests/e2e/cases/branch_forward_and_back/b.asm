top: call down
jmp [slot]
jmp eax
call cx
down: jmp top
call missing
slot dd 0
jmp [ebp]
jmp [esp]
