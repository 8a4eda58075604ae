nop
include lib/inc.asm
foo
include missing.asm
cld
  bar
