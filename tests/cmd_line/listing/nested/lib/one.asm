helper:
  nop
  include lib/two.asm
  retn 4
