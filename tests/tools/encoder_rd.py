#!/usr/bin/env python3
"""Rate-distortion points and seconds of the encoder's named flag sets on a
sequence, against an independent encoder's figures.

    encoder_rd.py SEQUENCE.yuv [--sets fast,best] [--quantisers 2-10] [--runs 5]
                  [--frames N] [--encoder PATH] [--figures FILE] [-- EXTRA OPTIONS]

Runs qelt_encode RUNS times for every set and quantiser, in rounds over all
of them, keeps the least processor seconds of each and prints the points
as a table; then for each set the BD-rate against the independent
encoder's matching settings (fast and the others against its default,
best against its best) and the ratio of the seconds over the quantisers
that both have. The figures are looked up
by the sequence's file name (flower_cif.yuv: "flower_cif"). Options after
"--" go to every qelt_encode run.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ENCODER = os.path.join(HERE, "..", "..", "build", "qelt_encode")
DEFAULT_FIGURES = os.path.join(HERE, "independent_encoder.json")

# The independent encoder's settings each set is compared with.
COUNTERPART = {"best": "best"}


def polyfit(xs, ys, degree):
    """Least-squares coefficients c[0..degree] of sum c[i] x^i."""
    n = degree + 1
    # Normal equations, solved by Gaussian elimination with partial pivoting.
    a = [[sum(x ** (i + j) for x in xs) for j in range(n)] for i in range(n)]
    b = [sum(y * x ** i for x, y in zip(xs, ys)) for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        b[col], b[pivot] = b[pivot], b[col]
        if a[col][col] == 0:
            raise ValueError("points do not determine the fit")
        for r in range(col + 1, n):
            f = a[r][col] / a[col][col]
            for c in range(col, n):
                a[r][c] -= f * a[col][c]
            b[r] -= f * b[col]
    coeff = [0.0] * n
    for r in reversed(range(n)):
        coeff[r] = (b[r] - sum(a[r][c] * coeff[c] for c in range(r + 1, n))) / a[r][r]
    return coeff


def integral(coeff, lo, hi):
    return sum(c * (hi ** (i + 1) - lo ** (i + 1)) / (i + 1) for i, c in enumerate(coeff))


def bd_rate(reference, test):
    """Bjontegaard rate difference of test against reference, each a list of
    (bytes, psnr): log(bytes) fitted as a cubic in PSNR (a lower degree for
    fewer than four points), both integrated over the PSNR range they share;
    exp(mean difference) - 1. None when the ranges do not overlap."""
    lo = max(min(p for _, p in reference), min(p for _, p in test))
    hi = min(max(p for _, p in reference), max(p for _, p in test))
    if hi <= lo:
        return None
    # PSNR about the middle of the shared range keeps the equations well scaled.
    mid = (lo + hi) / 2
    means = []
    for points in (reference, test):
        xs = [p - mid for _, p in points]
        ys = [math.log(b) for b, _ in points]
        coeff = polyfit(xs, ys, min(3, len(points) - 1))
        means.append(integral(coeff, lo - mid, hi - mid) / (hi - lo))
    return math.exp(means[1] - means[0]) - 1


LINE = re.compile(r"^\S+ q (\d+): \d+ frames, (\d+) bytes, ([\d.]+) dB luma PSNR, ([\d.]+) s$")


def run_encoder(encoder, sequence, width, height, set_name, q, runs, frames, extra):
    command = [encoder, sequence, str(width), str(height), "-q", str(q), "-s", set_name, "-r", str(runs), "-psnr"]
    if frames:
        command += ["-n", str(frames)]
    out = subprocess.run(command + extra, check=True, capture_output=True, text=True).stdout.strip()
    m = LINE.match(out)
    if not m:
        raise RuntimeError("unexpected output of %s: %r" % (" ".join(command), out))
    return int(m.group(2)), float(m.group(3)), float(m.group(4))


def quantiser_list(text):
    out = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out += range(int(lo), int(hi or lo) + 1)
    return out


def main(argv):
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sequence")
    parser.add_argument("--sets", default="fast,best")
    parser.add_argument("--quantisers", default="2-10")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--frames", type=int, default=0)
    parser.add_argument("--encoder", default=DEFAULT_ENCODER)
    parser.add_argument("--figures", default=DEFAULT_FIGURES)
    args = parser.parse_args(argv)

    with open(args.figures) as f:
        figures = json.load(f)
    name = os.path.splitext(os.path.basename(args.sequence))[0]
    if name not in figures:
        sys.exit("no figures for %s in %s" % (name, args.figures))
    theirs = figures[name]
    sets = args.sets.split(",")
    quantisers = quantiser_list(args.quantisers)

    # Round after round over every set and quantiser, so that the runs of
    # one point are spread over the whole measurement and a busy spell of
    # the machine does not fall on all of them.
    ours = {s: {} for s in sets}
    for _ in range(args.runs):
        for s in sets:
            for q in quantisers:
                point = run_encoder(args.encoder, args.sequence, theirs["width"], theirs["height"], s, q, 1,
                                    args.frames, extra)
                if q in ours[s] and ours[s][q][:2] != point[:2]:
                    sys.exit("%s q %d: the runs differ" % (s, q))
                ours[s][q] = point if q not in ours[s] else point[:2] + (min(ours[s][q][2], point[2]),)

    print("%s:\n" % os.path.basename(args.sequence))
    header = "| q |" + "".join(" %s bytes | PSNR dB | seconds |" % s for s in sets)
    print(header)
    print("|---|" + "---|---|---|" * len(sets))
    for q in quantisers:
        print("| %d |" % q + "".join(" %d | %.2f | %.3f |" % ours[s][q] for s in sets))
    print()
    for s in sets:
        other = COUNTERPART.get(s, "default")
        reference = {row[0]: row[1:] for row in theirs[other]}
        rate = bd_rate([(b, p) for b, p, _ in reference.values()], [(b, p) for b, p, _ in ours[s].values()])
        shared = [q for q in quantisers if q in reference]
        text = "BD-rate %s against their %s: %s" % (s, other, "no shared PSNR range" if rate is None
                                                      else "%+.1f %%" % (100 * rate))
        if shared:
            mine = sum(ours[s][q][2] for q in shared)
            given = sum(reference[q][2] for q in shared)
            text += "; seconds %.3f against %.2f at q %s: ratio %.2f" % (
                mine, given, ",".join(map(str, shared)), mine / given)
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
