// Sections: `section .text`, `.data` (`.rodata` with it), `.bss` (also `segment`) choose
// where the following statements go; the image holds all of .text, then .data, then .bss
// (encodings/output_image.h lays them out).
#pragma once

// At the end of each pass: pass 1 lays the sections out and moves the labels and
// procedures of .data and .bss to their addresses. With -format=elf (`elf`) .data starts
// on a page of its own after the program headers.
void End_Section_Pass(bool elf);
