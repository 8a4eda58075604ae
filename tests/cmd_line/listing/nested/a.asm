main proc
  uses ebx
  call helper
  ret
main endp
include lib/one.asm
