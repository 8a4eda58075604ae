#!/usr/bin/env python3
"""Writes the inputs that once made kex_asm slow, each beside an ordinary program of
about the same size, for timing with -no_trace (scripts/bench.sh).

    gen_hard.py --out DIR

DIR/commas.asm    one 1 MB line of comma-separated words (x,x,x,...) after a mov
DIR/selfinc.asm   4,000 lines that each include the file itself (each is refused)
DIR/dbline.asm    one 16 MB db line of numbers
DIR/collide.asm   100,000 labels whose names all fall in one hash bucket
                  (bench/gen_collide.cpp, built with $CXX or c++)
and for each NAME an ordinary program of about the same size, DIR/NAME.plain.asm.

Never assemble collide.asm with the trace log on: every lookup then walks, and
records, the whole chain (hundreds of GB of trace).
"""
import argparse
import os
import subprocess

def plain(path, size):
    """An ordinary program of about `size` bytes: a label every eighth line (so that
    16 MB fit the label table), nop, mov and jumps back to the last label."""
    with open(path, "w") as f:
        n = 0
        written = 0
        while written < size:
            k = n // 8
            line = ("N%d: nop\n" % k, "mov eax, %d\n" % n, "jmp N%d\n" % k,
                    "add ebx, ecx\n")[0 if n % 8 == 0 else 1 + n % 3]
            f.write(line)
            written += len(line)
            n += 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--labels", type=int, default=100000)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    p = lambda name: os.path.join(a.out, name)

    with open(p("commas.asm"), "w") as f:
        f.write("mov eax, " + ",".join(["x"] * (1 << 19)) + "\n")
    with open(p("selfinc.asm"), "w") as f:
        f.write('include "selfinc.asm"\n' * 4000)
    with open(p("dbline.asm"), "w") as f:
        words = []
        size = 0
        i = 0
        while size < (16 << 20):
            w = str(i % 256)
            words.append(w)
            size += len(w) + 1
            i += 1
        f.write("db " + ",".join(words) + "\n")
    # the names are searched by a small C++ program (a few seconds; Python would take
    # hours)
    gen = p("gen_collide")
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen_collide.cpp")
    subprocess.run([os.environ.get("CXX", "c++"), "-O2", "-o", gen, src], check=True)
    with open(p("collide.asm"), "w") as f:
        subprocess.run([gen, str(a.labels)], stdout=f, check=True)
    for name in ("commas", "selfinc", "dbline", "collide"):
        plain(p(name + ".plain.asm"), os.path.getsize(p(name + ".asm")))


if __name__ == "__main__":
    main()
