#!/usr/bin/env python3
"""Runs two builds of bootlay over the same images and says where they differ.

    tests/compare_conversions.py OLD NEW MKFIXTURE

Makes the fuzzer's seeds (`mkfixture corpus`), splits each into its system
file and its image, and runs each build on every image: the write, the
write into every container (--to), with and without --force, and the image
read as raw with the default layout, each again as a dry run. For each run
it compares standard output, standard error, status and the bytes of the
output file; the file names in the messages are the same for both builds,
since each run takes place in a directory of its own with the same names.

A dry run of a conversion may differ from OLD's where NEW's ends as NEW's
real run does (its status, and a refusal's messages) and makes no file:
OLD's may be one that failed where the real run did not, or listed
nothing. Such runs are counted apart. Exits 1 and names the runs when any
other differs.
"""
import os
import shutil
import subprocess
import sys
import tempfile

TYPES = ["imd", "dsk", "edsk", "d88", "raw", "hfe", "td0"]
RAW = ["--type", "raw", "--layout", "18x128,9x512,9x512:2@2048"]


def runs():
    # Each: the options before the three names, and the output's name.
    for force in ([], ["--force"]):
        yield force, "out.img"
        yield force + RAW, "out.img"
        for t in TYPES:
            yield force + ["--to", t], "out." + t
            yield force + RAW + ["--to", t], "out." + t
    for t in ("hfe", "dsk", "d88"):
        yield ["--to", t, "--rate", "500", "--rpm", "360"], "out." + t


def run(tool, work, image, system, options, out):
    if os.path.exists(work):
        shutil.rmtree(work)
    os.mkdir(work)
    shutil.copy(image, os.path.join(work, "in"))
    shutil.copy(system, os.path.join(work, "sys"))
    p = subprocess.run([tool] + options + ["in", "sys", out], cwd=work, capture_output=True, timeout=60)
    path = os.path.join(work, out)
    made = open(path, "rb").read() if os.path.exists(path) else None
    left = sorted(os.listdir(work))
    return p.returncode, p.stdout, p.stderr, made, left


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    old, new, mkfixture = (os.path.abspath(a) for a in sys.argv[1:])
    top = tempfile.mkdtemp(prefix="compare_conversions.")
    try:
        seeds = os.path.join(top, "seeds")
        os.mkdir(seeds)
        subprocess.run([mkfixture, "corpus", seeds], check=True)
        differ, count, dry_as_real = [], 0, 0
        for name in sorted(os.listdir(seeds)):
            data = open(os.path.join(seeds, name), "rb").read()
            n = data[0] | data[1] << 8
            image, system = os.path.join(top, "image"), os.path.join(top, "system")
            open(system, "wb").write(data[2:2 + n])
            open(image, "wb").write(data[2 + n:])
            for options, out in runs():
                a = run(old, os.path.join(top, "a"), image, system, options, out)
                b = run(new, os.path.join(top, "b"), image, system, options, out)
                a_dry = run(old, os.path.join(top, "a"), image, system, ["--dry-run"] + options, out)
                b_dry = run(new, os.path.join(top, "b"), image, system, ["--dry-run"] + options, out)
                count += 2
                if a_dry != b_dry and "--to" in options and b_dry[0] == b[0] and b_dry[3] is None and \
                        (b[0] == 0 or b_dry[1:3] == b[1:3]):
                    dry_as_real += 1
                elif a_dry != b_dry:
                    differ.append("%s: --dry-run %s: %s" % (name, " ".join(options + [out]), "differs"))
                if a != b:
                    what = [f for f, x, y in zip(("status", "stdout", "stderr", "output", "files"), a, b) if x != y]
                    differ.append("%s: %s: %s" % (name, " ".join(options + [out]), ", ".join(what)))
                    if len(differ) <= 20:
                        print(differ[-1], file=sys.stderr)
                        for f, x, y in zip(("status", "stdout", "stderr"), a, b):
                            if x != y:
                                print("   old %s: %r\n   new %s: %r" % (f, x, f, y), file=sys.stderr)
        print("%d runs, %d differ; %d dry runs of a conversion changed, each now ending as the real run"
              % (count, len(differ), dry_as_real))
        return 1 if differ else 0
    finally:
        shutil.rmtree(top)


if __name__ == "__main__":
    sys.exit(main())
