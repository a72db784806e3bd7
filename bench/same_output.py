#!/usr/bin/env python3
"""Runs two builds of bootlay on the same HFE work and says where they differ.

A change that is meant to make the HFE code faster and nothing else must
leave every byte it writes and every message as they were: this runs each
executable on the test tree's fixtures (mkfixture's kinds) and on the
fuzzer's seeds (mkfixture corpus), on HFE images made from them at several
rates and speeds, and on copies of those with bytes of their cells
changed, and compares the status, standard output, standard error and the
file written by each run.

    python3 bench/same_output.py --before OLD/bootlay --after build/bootlay [--build build]

What it runs: --to hfe (at the disk's rate, at 500 kbit/s, at 360 rpm) of
every image; on every HFE image the write, --list, --list --json,
--extract, a dry run and --to raw, each with the default layout and with
the layouts the seeds' small disks have, with and without --force.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

KINDS = [("image", 12), ("blank", 77), ("used", 40), ("two-sided", 40), ("two-sided", 168),
         ("dsk", 80), ("edsk", 20), ("d88", 160), ("hfe", 20), ("hfe", 168),
         ("teledisk", 40), ("teledisk-compressed", 40), ("raw", 40)]
LAYOUTS = [[], ["--layout", "5x128,5x256:3@0"], ["--layout", "26x128,26x256"],
           ["--layout", "18x128,9x512"]]
RAW = ["--type", "raw", "--layout", "18x128,9x512,9x512:2"]
MUTANTS = 6


def run(exe, args, cwd):
    r = subprocess.run([exe] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    files = {}
    for name in sorted(os.listdir(cwd)):
        if name.startswith("out") or name == "x.com":
            with open(os.path.join(cwd, name), "rb") as f:
                files[name] = f.read()
            os.remove(os.path.join(cwd, name))
    return r.returncode, r.stdout, r.stderr, files


class Compare:
    def __init__(self, before, after, work):
        self.exes = {"before": before, "after": after}
        self.work = work
        self.runs = self.differ = 0
        for side in self.exes:
            os.makedirs(os.path.join(work, side), exist_ok=True)

    def put(self, name, data):
        for side in self.exes:
            with open(os.path.join(self.work, side, name), "wb") as f:
                f.write(data)

    def same(self, args, what):
        got = {side: run(exe, args, os.path.join(self.work, side)) for side, exe in self.exes.items()}
        self.runs += 1
        if got["before"] != got["after"]:
            self.differ += 1
            b, a = got["before"], got["after"]
            parts = [p for p, x, y in zip(("status", "stdout", "stderr", "files"), b, a) if x != y]
            print(f"DIFFER {what}: {' '.join(args)} ({', '.join(parts)})")
            if "status" in parts or "stdout" in parts:
                print(f"  before: {b[0]} {b[1][:200]!r}\n  after:  {a[0]} {a[1][:200]!r}")
        return got["before"]


def mutants(data, seed):
    """Copies of an HFE image with a few bytes of its cells changed: a bit
    flipped, a byte set to a sync's half, a run zeroed."""
    rng = random.Random(seed)
    out = []
    start = 1536 if len(data) > 1536 else len(data)
    for _ in range(MUTANTS):
        b = bytearray(data)
        for _ in range(rng.randint(1, 40)):
            if start >= len(b):
                break
            at = rng.randrange(start, len(b))
            kind = rng.randrange(4)
            if kind == 0:
                b[at] ^= 1 << rng.randrange(8)
            elif kind == 1:
                b[at] = rng.choice([0x22, 0x91, 0x44, 0x89, 0x49, 0x2A, 0x55, 0xAA])
            elif kind == 2:
                b[at:at + 16] = bytes(min(16, len(b) - at))
            else:
                b[at] = rng.randrange(256)
        out.append(bytes(b))
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--before", required=True, help="the executable before the change")
    ap.add_argument("--after", required=True, help="the executable after it")
    ap.add_argument("--build", default="build", help="where tests/mkfixture is (default: build)")
    args = ap.parse_args()
    mkfixture = os.path.abspath(os.path.join(args.build, "tests", "mkfixture"))
    work = tempfile.mkdtemp(prefix="same-output-")
    try:
        # Each executable beside the build's layouts, so that both find the
        # same named layouts wherever they were built.
        exes = []
        for side, exe in (("before", args.before), ("after", args.after)):
            d = os.path.join(work, "bin-" + side)
            os.makedirs(d)
            shutil.copy(exe, os.path.join(d, "bootlay"))
            shutil.copytree(os.path.join(args.build, "data"), os.path.join(d, "data"))
            exes.append(os.path.join(d, "bootlay"))
        cmp = Compare(exes[0], exes[1], work)
        sources = []  # (name, bytes, options, system)
        tmp = os.path.join(work, "make")
        subprocess.run([mkfixture, "system", tmp, "8704"], check=True)
        with open(tmp, "rb") as f:
            system = f.read()
        for kind, tracks in KINDS:
            subprocess.run([mkfixture, kind, tmp, str(tracks)], check=True)
            with open(tmp, "rb") as f:
                sources.append((f"{kind} {tracks}", f.read(), RAW if kind == "raw" else [], system))
        seeds = os.path.join(work, "seeds")
        os.makedirs(seeds)
        subprocess.run([mkfixture, "corpus", seeds], check=True)
        for name in sorted(os.listdir(seeds)):
            with open(os.path.join(seeds, name), "rb") as f:
                data = f.read()
            n = data[0] | data[1] << 8
            sources.append((f"seed {name}", data[2 + n:], [], data[2:2 + n]))
        hfes = []
        for name, image, options, sys_bytes in sources:
            cmp.put("in.img", image)
            cmp.put("sys.com", sys_bytes)
            for layout in [[]] + LAYOUTS[1:2]:
                for extra in ([], ["--rate", "500"], ["--rpm", "360"]):
                    opts = options + (layout if not options else []) + ["--force", "--to", "hfe"] + extra
                    status, _, _, files = cmp.same(opts + ["in.img", "sys.com", "out.hfe"], name)
                    if status == 0 and "out.hfe" in files and not extra:
                        hfes.append((f"{name} as HFE{' ' + layout[1] if layout else ''}", files["out.hfe"],
                                     sys_bytes))
            if image[:8] in (b"HXCPICFE", b"HXCHFEV3"):
                hfes.append((name, image, sys_bytes))
        for i, (name, image, sys_bytes) in enumerate(list(hfes)):
            for k, m in enumerate(mutants(image, i)):
                hfes.append((f"{name}, changed {k}", m, sys_bytes))
        for name, image, sys_bytes in hfes:
            cmp.put("in.hfe", image)
            cmp.put("sys.com", sys_bytes)
            for layout in LAYOUTS:
                for force in ([], ["--force"]):
                    o = layout + force
                    cmp.same(o + ["in.hfe", "sys.com", "out.hfe"], name)
                    cmp.same(o + ["-n", "in.hfe", "sys.com", "out.hfe"], name)
                    cmp.same(o + ["--extract", "in.hfe", "x.com"], name)
                    cmp.same(o + ["--to", "raw", "in.hfe", "sys.com", "out.img"], name)
                cmp.same(layout + ["--list", "in.hfe"], name)
                cmp.same(layout + ["--list", "--json", "in.hfe"], name)
        print(f"{len(sources)} images, {len(hfes)} HFE images, {cmp.runs} runs of each, {cmp.differ} differ")
        return 1 if cmp.differ else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
