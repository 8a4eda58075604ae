#!/usr/bin/env python3
"""Writes a deterministic kex_asm benchmark program of about N source lines.

The program uses the whole language the assembler takes: code and data labels,
forward and backward calls and jumps (to labels, procedures, registers, numbers and
memory), every mov form (register, immediate, memory with base, index, scale and
displacement, labels, size keywords), data with numbers, hex numbers, strings and
reservations, procedures with uses/arg/local, structures, block and line comments,
and includes. Every line assembles without an error message. Labels stay below one
in eight lines, so that a program of 1M lines fits the label table (131071 labels).
With --sparse F only one in F of the statements that would name something new (a code
or data label, a procedure, a structure) does; the others are the same statements
without a new name (a jump back instead of forward, data without a label, the body of
a procedure without the procedure, no structure), so that F million lines fit the table.

    gen_program.py --lines 100000 --seed 1 --out DIR [--sparse F]

writes DIR/main.asm and its included files DIR/part_NNN.asm; assemble it from DIR
(include names are relative to the working folder): kex_asm main.asm out.bin
"""
import argparse
import os
import random
import sys

R32 = ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"]
R16 = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]
R8 = ["al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"]
IDX = ["eax", "ecx", "edx", "ebx", "ebp", "esi", "edi"]  # esp is no index
SIMPLE = ["nop", "cli", "sti", "cld", "clc", "cmc", "cbw", "cdq", "aaa", "aas", "aad",
          "aam", "lahf", "pushad", "pusha", "pushfd", "pushf", "popad", "popa", "popfd",
          "popf", "cpuid", "rdtsc", "int3", "into", "hlt"]
WORDS = ["init", "load", "store", "copy", "next", "loop", "check", "state", "table",
         "entry", "count", "block", "done", "save"]


class Gen:
    def __init__(self, seed, sparse=1):
        self.r = random.Random(seed)
        self.sparse = sparse
        self.code_labels = []   # defined so far (backward targets)
        self.data_labels = []   # (name, size) defined so far
        self.procs = []         # defined so far
        self.n_code = 0
        self.n_data = 0
        self.n_proc = 0
        self.n_stru = 0
        self.pending = []       # forward code labels still to be defined

    def fresh(self):
        """Whether a statement that could name something new does: always, or one in
        `sparse` (no draw when always, so that the program is the same as without)."""
        return self.sparse == 1 or self.r.random() * self.sparse < 1

    # --- operands -------------------------------------------------------------
    def num(self, limit):
        v = self.r.randrange(limit)
        if self.r.random() < 0.5:
            return str(v)
        h = "%X" % v
        if not h[0].isdigit():
            h = "0" + h
        return h + "h"

    def mem(self):
        """A bracketed memory operand of one of the forms base, base+disp,
        base+index*scale+disp, index*scale+disp, base+index, number."""
        r = self.r
        k = r.randrange(7)
        base = r.choice(R32)
        idx = r.choice(IDX)
        sc = r.choice(["2", "4", "8"])
        if k == 0:
            return "[%s]" % base
        if k == 1:
            return "[%s+%s]" % (base, self.num(128))
        if k == 2:
            return "[%s+%s*%s+%s]" % (base, idx, sc, self.num(0x10000))
        if k == 3:
            return "[%s*%s+%s]" % (idx, sc, self.num(256))
        if k == 4:
            return "[%s+%s]" % (base, idx)
        if k == 5:
            return "[%s+%s*%s]" % (base, idx, sc)
        return "[%s]" % self.num(0x100000)

    def data_label(self):
        if not self.data_labels:
            return None
        if self.r.random() < 0.7:  # mostly recent ones
            return self.data_labels[-1 - self.r.randrange(min(8, len(self.data_labels)))]
        return self.r.choice(self.data_labels)

    # --- statements -----------------------------------------------------------
    def mov(self):
        r = self.r
        k = r.randrange(14)
        if k == 0:
            return "mov %s, %s" % (r.choice(R32), r.choice(R32))
        if k == 1:
            return "mov %s, %s" % (r.choice(R16), r.choice(R16))
        if k == 2:
            return "mov %s, %s" % (r.choice(R8), r.choice(R8))
        if k == 3:
            return "mov %s, %s" % (r.choice(R32), self.num(0x100000000))
        if k == 4:
            return "mov %s, %s" % (r.choice(R16), self.num(0x10000))
        if k == 5:
            return "mov %s, %s" % (r.choice(R8), self.num(256))
        if k == 6:
            return "mov %s, %s" % (r.choice(R32 + R16 + R8), self.mem())
        if k == 7:
            return "mov %s, %s" % (self.mem(), r.choice(R32 + R16 + R8))
        if k == 8:
            return "mov dword ptr %s, %s" % (self.mem(), self.num(0x100000000))
        if k == 9:
            return "mov word ptr %s, %s" % (self.mem(), self.num(0x10000))
        if k == 10:
            return "mov byte ptr %s, %s" % (self.mem(), self.num(256))
        lab = self.data_label()
        if lab is None:
            return "mov eax, [ebx]"
        name, size = lab
        reg = {1: R8, 2: R16, 4: R32}[size]
        if k == 11:
            return "mov %s, [%s]" % (r.choice(reg), name)
        if k == 12:
            return "mov [%s], %s" % (name, r.choice(reg))
        ptr = {1: "byte", 2: "word", 4: "dword"}[size]
        return "mov %s ptr [%s], %s" % (ptr, name, self.num(1 << (8 * size)))

    def branch(self):
        r = self.r
        op = r.choice(["call", "jmp"])
        k = r.randrange(10)
        if k < 4 and self.code_labels:  # backward
            return "%s %s" % (op, r.choice(self.code_labels[-16:]))
        if k < 7 and self.code_labels and not self.fresh():  # back instead of forward
            return "%s %s" % (op, r.choice(self.code_labels[-16:]))
        if k < 7:  # forward: a label defined a little further down
            name = "L_%06d" % (self.n_code + len(self.pending))
            self.pending.append(name)
            return "%s %s" % (op, name)
        if k == 7 and self.procs:
            return "call %s" % r.choice(self.procs[-8:])
        if k == 8:
            return "%s %s" % (op, r.choice(R32))
        lab = self.data_label()
        if lab is not None and lab[1] == 4:
            return "jmp [%s]" % lab[0]
        return "jmp %s" % self.mem()

    def data(self):
        r = self.r
        named = self.fresh()
        name = "D_%06d" % self.n_data
        if named:
            self.n_data += 1
        k = r.randrange(4)
        if k == 0:
            s = "".join(r.choice("abcdefghijklmnopqrstuvwxyz ABCXYZ0123!") for _ in range(r.randrange(1, 24)))
            line = 'db "%s", 0Dh, 0Ah, 0' % s
            size = 1
        elif k == 1:
            line = "db %s" % ", ".join(self.num(256) for _ in range(r.randrange(1, 8)))
            size = 1
        elif k == 2:
            line = "dw %s" % ", ".join(self.num(0x10000) for _ in range(r.randrange(1, 6)))
            size = 2
        else:
            vals = [self.num(0x100000000) if r.random() < 0.8 else "?" for _ in range(r.randrange(1, 5))]
            line = "dd %s" % ", ".join(vals)
            size = 4
        if not named:
            return "\t" + line
        self.data_labels.append((name, size))
        return name + " " + line

    def simple(self):
        r = self.r
        k = r.randrange(5)
        if k == 0:
            return "push %s" % r.choice(R32 + R16)
        if k == 1:
            return "pop %s" % r.choice(R32 + R16)
        if k == 2:
            return "%s %s" % (r.choice(["push", "pop"]), r.choice(R32))  + " " + r.choice(["nop", "cld"])
        return r.choice(SIMPLE)

    def comment(self):
        return " ; " + " ".join(self.r.choice(WORDS) for _ in range(self.r.randrange(1, 5)))

    def code_line(self):
        r = self.r
        x = r.random()
        if x < 0.60:
            s = self.mov()
        elif x < 0.72:
            s = self.branch()
        elif x < 0.94:
            s = self.simple()
        else:
            return self.data()
        if r.random() < 0.15:
            s += self.comment()
        return "\t" + s

    def define_label(self):
        """Defines the oldest pending forward label, or a fresh one."""
        if self.pending:
            name = self.pending.pop(0)
        else:
            name = "L_%06d" % (self.n_code + len(self.pending))
        self.n_code += 1
        self.code_labels.append(name)
        return name

    # --- blocks ---------------------------------------------------------------
    def procedure(self, out):
        r = self.r
        name = "P_%05d" % self.n_proc
        self.n_proc += 1
        out.append("%s proc" % name)
        regs = r.sample(["ebx", "esi", "edi", "ecx", "edx"], r.randrange(0, 4))
        if regs:
            out.append("\tuses " + " ".join(regs))
        nargs = r.randrange(0, 3)
        if nargs:
            out.append("\targ " + " ".join("a%d" % i for i in range(nargs)))
        nloc = r.randrange(0, 3)
        if nloc:
            out.append("\tlocal " + ", ".join("v%d" % i for i in range(nloc)))
        for _ in range(r.randrange(3, 12)):
            s = self.mov() if r.random() < 0.8 else self.simple()
            out.append("\t" + s)
        out.append("\tret")
        out.append("%s endp" % name)
        self.procs.append(name)

    def structure(self, out):
        r = self.r
        name = "S_%05d" % self.n_stru
        self.n_stru += 1
        out.append("%s struc" % name)
        for i in range(r.randrange(1, 5)):
            d = r.choice(["dd", "dd", "dw", "db"])
            out.append("\t%s_m%d %s ?" % (name, i, d))
        out.append("ends")

    def block(self, out):
        """About 30 lines: labels, code, data, now and then a procedure, structure
        or comment block; every forward label of the block is defined in it."""
        r = self.r
        x = r.random()
        if x < 0.12:
            if self.fresh():
                self.procedure(out)
            else:  # its body alone
                for _ in range(r.randrange(3, 12)):
                    out.append("\t" + (self.mov() if r.random() < 0.8 else self.simple()))
        elif x < 0.17:
            if self.fresh():
                self.structure(out)
        elif x < 0.20:
            out.append("/* %s" % " ".join(r.choice(WORDS) for _ in range(4)))
            out.append("   %s */" % " ".join(r.choice(WORDS) for _ in range(3)))
        for _ in range(r.randrange(16, 32)):
            if r.random() < 0.04 and self.fresh():
                lab = self.define_label()
                if r.random() < 0.5:
                    out.append("%s:" % lab)
                else:
                    out.append("%s: %s" % (lab, self.code_line().strip()))
            else:
                out.append(self.code_line())
        while self.pending:
            out.append("%s:" % self.define_label())


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--lines", type=int, required=True, help="about this many source lines in all")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--parts", type=int, default=0,
                    help="included files (default: 1 per 25000 lines, at least 2)")
    ap.add_argument("--out", required=True, help="folder for main.asm and its parts")
    ap.add_argument("--sparse", type=int, default=1,
                    help="name something new in one in F of the statements that could "
                    "(default 1: all); F million lines fit the label table")
    a = ap.parse_args()
    parts = a.parts or max(2, a.lines // 25000)
    if a.sparse < 1:
        ap.error("--sparse must be 1 or more")
    g = Gen(a.seed, a.sparse)
    os.makedirs(a.out, exist_ok=True)
    per_part = max(1, a.lines // (parts + 1))
    main_lines = ["; generated by gen_program.py --lines %d --seed %d" % (a.lines, a.seed),
                  "\torg 1000h", "start:"]
    total = 0
    for i in range(parts):
        body = []
        while len(body) < per_part:
            g.block(body)
        total += len(body)
        with open(os.path.join(a.out, "part_%03d.asm" % i), "w", newline="") as f:
            f.write("; part %d\r\n" % i)
            f.write("\r\n".join(body) + "\r\n")
        main_lines.append("include part_%03d.asm" % i)
        # main's own lines between includes
        chunk = []
        while len(chunk) < per_part // parts:
            g.block(chunk)
        main_lines.extend(chunk)
    while total + len(main_lines) < a.lines:
        g.block(main_lines)
    main_lines.append("\tjmp start")
    with open(os.path.join(a.out, "main.asm"), "w", newline="") as f:
        f.write("\r\n".join(main_lines) + "\r\n")
    print("gen_program: %d lines in main.asm and %d parts, %d code labels, %d data labels, "
          "%d procedures, %d structures" % (total + len(main_lines), parts, g.n_code, g.n_data,
                                            g.n_proc, g.n_stru), file=sys.stderr)


if __name__ == "__main__":
    main()
