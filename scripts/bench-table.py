#!/usr/bin/env python3
"""Joins the output of the same benchmarks at the two widths into one table.

  bench-table.py OUT32 OUT64

Lines that say the same thing at both widths (the same words, other
numbers) stand together: a line that is the same text at both widths once,
otherwise the 32-bit line and the 64-bit line one under the other, marked
by width, so every figure has its other width's beside it. Lines that only
one width printed keep their mark and their place.
"""
import difflib
import re
import sys

NUMBER = re.compile(r"[-+]?\d+(?:[.,]\d+)*")


def shape(line):
    return " ".join(NUMBER.sub("#", line).split())


def table(lines32, lines64):
    shapes32 = [shape(l) for l in lines32]
    shapes64 = [shape(l) for l in lines64]
    matcher = difflib.SequenceMatcher(a=shapes32, b=shapes64, autojunk=False)
    out = []
    for op, a0, a1, b0, b1 in matcher.get_opcodes():
        if op == "equal":
            for a, b in zip(lines32[a0:a1], lines64[b0:b1]):
                if a == b:
                    out.append("       " + a)
                else:
                    out.append("32-bit " + a)
                    out.append("64-bit " + b)
        else:
            out.extend("32-bit " + l for l in lines32[a0:a1])
            out.extend("64-bit " + l for l in lines64[b0:b1])
    return out


def main():
    with open(sys.argv[1]) as f32, open(sys.argv[2]) as f64:
        lines32 = f32.read().splitlines()
        lines64 = f64.read().splitlines()
    print("\n".join(l.rstrip() for l in table(lines32, lines64)))


if __name__ == "__main__":
    main()
