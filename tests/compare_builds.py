#!/usr/bin/env python3
"""Runs two bootlay executables on the same corpus and says where they differ.

For a change that should leave everything a user sees as it was (a
restructuring, a move of code): build the tool before and after it, then

    python3 tests/compare_builds.py BEFORE AFTER MKFIXTURE [-j N] [--show N] [--keep DIR]

The corpus comes from the test tree's fixture maker: `mkfixture corpus`'s
images (every container, whole, cut and broken), its other kinds at a few
sizes, cuts and broken headers of those, a disk whose boot area holds a CP/M
directory, and system files of a few sizes. Each executable runs every form
over it, from files and from a pipe: the write (the default layout, spelled,
by rank, by name from the user's and the installed layouts files and from
diskdefs), --force, --dry-run of the write and the extract, --extract,
--list and --list --json, --to every container the write can make, and the
refusals (--type against the content, names swapped, missing or the same,
bad options and layouts, a write-protected disk). For
each run it compares the status, standard output, standard error and every
file of the run's directory afterwards, byte for byte; it prints the first
few differences and exits 1 if there is any.

Both executables run at the same path (copied in turn to DIR/bin/bootlay),
in the same directories, with the same environment, so that any path a
message holds is the same.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

# The containers the write can make (--to), and the type --type gives each.
TARGETS = ["imd", "dsk", "edsk", "d88", "raw", "hfe"]
TYPES = ["imd", "dsk", "edsk", "d88", "raw", "td0", "hfe"]

LAYOUTS_FILE = b"""# layouts for the comparison
eight 26x128,26x256@128
part 18x128,9x512:3,9x512:9@0
cpc-system 9x512*2
this line is broken
"""

# Installed beside bin/bootlay: "part" is the user's, "ibm-3740" the
# installed file's rather than the diskdefs', by the order of the lookup.
INSTALLED_LAYOUTS = b"""# installed layouts for the comparison
default 18x128,9x512,9x512:2@2048
ibm-3740 26x128*2
part 18x128*3
"""

DISKDEFS = b"""diskdef ibm-3740
  seclen 128
  tracks 77
  sectrk 26
  blocksize 1024
  maxdir 64
  skew 6
  boottrk 2
  os 2.2
end

diskdef amstrad-sys
  seclen 512
  tracks 40
  sectrk 9
  blocksize 1024
  maxdir 64
  skew 2
  boottrk 2
  os 3
end

diskdef nonsense
  seclen 100
  tracks 0
end
"""

# --layout as a user spells it: the default spelled out, ranks, named ones.
LAYOUTS = [
    ["--layout", "18x128,9x512,9x512:2@2048"],
    ["--layout=18x128,9x512:1-4,9x512:2@0"],
    ["--layout", "eight"],
    ["--layout", "ibm-3740"],
    ["--layout", "cpc-system@0"],
    ["--layout", "amstrad-sys"],
    ["--layout", "part"],
]

SYSTEM_SIZES = [0, 2048, 2100, 8704, 12000, 70000]


def run(argv, **kw):
    return subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def kind_of(name):
    """The container an image's name says, its file extension and the
    options the tool needs to read it."""
    for prefix, ext in (("d88", "d88"), ("raw", "raw"), ("edsk", "dsk"), ("dsk", "dsk"),
                        ("hfe", "hfe"), ("teledisk", "td0")):
        if name.startswith(prefix):
            break
    else:
        ext = "imd"
    own = {"d88": "d88", "raw": "raw", "dsk": "edsk" if name.startswith("edsk") else "dsk",
           "hfe": "hfe", "td0": "td0", "imd": "imd"}[ext]
    return ext, own, (["--type", "raw"] if ext == "raw" else [])


def directory_disk(raw_image):
    """A raw image whose first boot sector holds a CP/M directory: two
    files, the rest of its entries empty."""
    image = bytearray(raw_image)
    entry = lambda user, name, records: bytes([user]) + name + bytes([0, 0, 0, records]) + bytes(16)
    sector = entry(0, b"PIP     COM", 0x3A) + entry(0, b"STAT    COM", 0x29) + b"\xe5" * 64
    image[0:128] = sector
    return bytes(image)


def make_corpus(mkfixture, where):
    """Images by name, as (bytes, the system that goes with them); and the
    system files by size."""
    seeds = os.path.join(where, "seeds")
    os.mkdir(seeds)
    run([mkfixture, "corpus", seeds])
    images = {}
    for name in sorted(os.listdir(seeds)):
        if name.startswith("teledisk"):
            continue  # the fuzzer's own stream, not an archive
        b = open(os.path.join(seeds, name), "rb").read()
        size = b[0] | b[1] << 8
        images[name] = (b[2 + size:], b[2:2 + size])
    made = os.path.join(where, "made")
    os.mkdir(made)
    for kind, tracks in (("image", 5), ("blank", 8), ("used", 8), ("two-sided", 6), ("dsk", 6), ("edsk", 6),
                         ("d88", 6), ("hfe", 6), ("raw", 6), ("teledisk", 6), ("teledisk-compressed", 6)):
        path = os.path.join(made, kind)
        run([mkfixture, kind, path, str(tracks)])
        b = open(path, "rb").read()
        name = {"image": "imd-full", "blank": "imd-blank", "used": "imd-used", "two-sided": "imd-two-sided",
                "teledisk-compressed": "teledisk-compressed"}.get(kind, kind)
        images[name] = (b, None)
        # Cut inside the boot area, cut after it, and a header byte broken.
        images[name + "-cut-5000"] = (b[:5000], None)
        images[name + "-cut-half"] = (b[:len(b) // 2], None)
        broken = bytearray(b)
        broken[min(40, len(b) - 1)] ^= 0x5A
        images[name + "-header-byte"] = (bytes(broken), None)
    images["raw-directory-in-boot-area"] = (directory_disk(images["raw"][0]), None)
    systems = {}
    for size in SYSTEM_SIZES:
        path = os.path.join(made, "system-%d" % size)
        run([mkfixture, "system", path, str(size)])
        systems[size] = open(path, "rb").read()
    return images, systems


def image_cases(name, image, own_system, systems):
    """Every form over one image: (case name, arguments, files to put in
    its directory first, standard input)."""
    ext, own, read = kind_of(name)
    img = "disk." + ext
    out = "out." + ext
    system = own_system if own_system else systems[8704]
    files = {img: image, "cpm.com": system}
    cases = []

    def case(what, args, extra=None, stdin=None):
        f = dict(files)
        f.update(extra or {})
        cases.append(("%s/%s" % (name, what), args, f, stdin))

    case("write", read + [img, "cpm.com", out])
    for size in SYSTEM_SIZES:
        case("write-system-%d" % size, read + [img, "sys.com", out], {"sys.com": systems[size]})
    for i, layout in enumerate(LAYOUTS):
        case("write-layout-%d" % i, read + layout + [img, "cpm.com", out])
        case("extract-layout-%d" % i, read + ["-x"] + layout + [img, "got.com"])
        case("list-layout-%d" % i, read + ["-l"] + layout + [img])
    case("write-force", read + ["--force", img, "cpm.com", out])
    case("write-over-old-output", read + [img, "cpm.com", out], {out: b"old output\n"})
    case("write-in-place", read + [img, "cpm.com", img])
    case("write-dry-run", read + ["--dry-run", img, "cpm.com", out])
    case("write-to-stdout", read + [img, "cpm.com", "/dev/stdout"])
    case("write-from-stdin", read + ["/dev/stdin", "cpm.com", out], stdin=image)
    case("extract", read + ["--extract", img, "got.com"])
    case("extract-dry-run", read + ["-n", "-x", img, "got.com"])
    case("extract-over-old", read + ["--extract", img, "got.com"], {"got.com": b"old system\n"})
    case("list", read + ["--list", img])
    case("list-json", read + ["--list", "--json", img])
    case("list-from-stdin", read + ["--list", "/dev/stdin"], stdin=image)
    for target in TARGETS:
        case("to-" + target, read + ["--to", target, img, "cpm.com", "conv." + target])
    case("to-hfe-rate", read + ["--to", "hfe", "--rate", "500", "--rpm", "360", img, "cpm.com", "conv.hfe"])
    case("to-raw-force", read + ["--force", "--to", "raw", img, "cpm.com", "conv.raw"])
    # Names in the wrong order, and a --type the content contradicts.
    case("swapped", read + ["cpm.com", img, out])
    case("extract-swapped", read + ["-x", "cpm.com", img])
    wrong = [t for t in TYPES if t != own][:2]
    if own != "imd" and "imd" not in wrong:
        wrong.append("imd")
    for t in wrong:
        case("type-%s-write" % t, ["--type", t, img, "cpm.com", out])
        case("type-%s-force" % t, ["--force", "--type", t, img, "cpm.com", out])
        case("type-%s-extract" % t, ["--type", t, "-x", img, "got.com"])
        case("type-%s-list" % t, ["--type", t, "-l", img])
        case("type-%s-from-stdin" % t, ["--type", t, "/dev/stdin", "cpm.com", out], stdin=image)
    if read:
        case("no-type-write", [img, "cpm.com", out])
        case("no-type-list", ["-l", img])
        case("no-type-list-from-stdin", ["-l", "/dev/stdin"], stdin=image)
    return cases


def general_cases(images, systems):
    """What needs no particular image: options, usage, names."""
    img = images["imd-used"][0]
    files = {"in.imd": img, "cpm.com": systems[8704]}
    cases = []

    def case(what, args, extra=None):
        f = dict(files)
        f.update(extra or {})
        cases.append(("options/" + what, args, f, None))

    for i, args in enumerate([
            [], ["--help"], ["-h", "in.imd"], ["--version"], ["-V"], ["--layouts"], ["--layouts", "--json"],
            ["--json", "--layouts"], ["in.imd"], ["in.imd", "cpm.com"], ["-x", "in.imd"], ["-l"],
            ["-x", "in.imd", "got.com", "extra"], ["in.imd", "cpm.com", "out.imd", "extra"],
            ["--bogus", "in.imd", "cpm.com", "out.imd"], ["-q"], ["--layout"], ["--type"],
            ["--type", "zip", "-l", "in.imd"],
            ["--to", "td0", "in.imd", "cpm.com", "out.td0"], ["--to", "zip", "in.imd", "cpm.com", "out.x"],
            ["--json", "in.imd", "cpm.com", "out.imd"], ["--json", "-x", "in.imd", "got.com"],
            ["-x", "-l", "in.imd"], ["--rate", "0", "--to", "hfe", "in.imd", "cpm.com", "o.hfe"],
            ["--rpm", "x", "--to", "hfe", "in.imd", "cpm.com", "o.hfe"],
            ["--rate", "250", "in.imd", "cpm.com", "o.imd"],
            ["missing.imd", "cpm.com", "out.imd"], ["in.imd", "missing.com", "out.imd"],
            ["in.imd", "cpm.com", "no/such/dir/out.imd"], ["in.imd", "cpm.com", "cpm.com"],
            ["in.imd", "in.imd", "out.imd"], ["-x", "in.imd", "in.imd"], ["-x", "missing.imd", "got.com"],
            ["-l", "missing.imd"], ["-l", "in.imd", "missing.imd", "in.imd"], ["--", "-x", "cpm.com", "out.imd"],
            ["in.imd", "cpm.com", "out.imd", "--help"], ["in.imd", "cpm.com", "-"], ["-", "cpm.com", "out.imd"],
            ["in.imd", "cpm.com", "."], [".", "cpm.com", "out.imd"], ["in.imd", ".", "out.imd"],
            ["--layout", "nosuchname", "in.imd", "cpm.com", "out.imd"], ["--layout", "eigth", "-l", "in.imd"],
            ["--layout", "nonsense", "-l", "in.imd"], ["--layout", "ibm-3740@x", "-l", "in.imd"],
            ["-l", "--layout", "part", "in.imd"],
    ]):
        case("%02d" % i, args)
    for i, spec in enumerate(["", "18x128", "18x128,", "0x128", "18x100", "18x128:0", "18x128:19", "18x128:3-2",
                              "18x128*0", "18x128@", "18x128@99999999999", "9x512*17", "18x128,,9x512",
                              "18x128:1-", "x128", "18x128@-1", "26x128*2@0", "1x16384*16@0"]):
        case("layout-%02d" % i, ["--layout", spec, "in.imd", "cpm.com", "out.imd"])
        case("layout-list-%02d" % i, ["-l", "--layout=" + spec, "in.imd"])
    names = sorted(images)[:6]
    listed = {"%02d.%s" % (i, kind_of(n)[0]): images[n][0] for i, n in enumerate(names)}
    cases.append(("options/list-several", ["-l"] + sorted(listed), listed, None))
    cases.append(("options/list-several-json", ["-l", "--json"] + sorted(listed), listed, None))
    return cases


def snapshot(directory):
    """Every entry of a directory: name, kind and bytes."""
    got = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.islink(path):
            got[name] = ("link", os.readlink(path).encode())
        elif os.path.isfile(path):
            mode = oct(os.stat(path).st_mode & 0o777)
            got[name] = ("file " + mode, open(path, "rb").read())
        else:
            got[name] = ("other", b"")
    return got


def run_case(work, exe, env, number, case):
    name, args, files, stdin = case
    directory = os.path.join(work, "run", str(number))
    os.makedirs(directory)
    for f, b in files.items():
        with open(os.path.join(directory, f), "wb") as out:
            out.write(b)
    try:
        r = subprocess.run([exe] + args, cwd=directory, env=env, input=stdin,
                           stdin=None if stdin is not None else subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        result = (r.returncode, r.stdout, r.stderr)
    except subprocess.TimeoutExpired as e:
        result = ("timed out", e.stdout or b"", e.stderr or b"")
    entries = snapshot(directory)
    shutil.rmtree(directory)
    return name, args, result + (entries,)


def run_all(work, exe, cases, jobs):
    """Runs the executable, copied to work/bin/bootlay, over every case."""
    bindir = os.path.join(work, "bin")
    os.makedirs(bindir, exist_ok=True)
    target = os.path.join(bindir, "bootlay")
    shutil.copy2(exe, target)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.path.join(work, "home"),
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "BOOTLAY_DISKDEFS": os.path.join(work, "diskdefs"),
        "LC_ALL": "C",
        "TZ": "UTC",
    }
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = {name: (args, result) for name, args, result in
                   pool.map(lambda n: run_case(work, target, env, n, cases[n]), range(len(cases)))}
    os.remove(target)
    return results


def first_difference(a, b):
    i = 0
    while i < len(a) and i < len(b) and a[i] == b[i]:
        i += 1
    return i


def describe(what, a, b, text=True):
    """A difference between two byte strings: where it is, and on each side
    the line of text around it, or for a file the bytes from there."""
    at = first_difference(a, b)
    if text:
        # The line, or as much of a long one as comes just before.
        start = max(a.rfind(b"\n", 0, at) + 1, at - 60)
        shown = lambda s: repr(s[start:s.find(b"\n", at) if s.find(b"\n", at) >= 0 else len(s)][:160])
    else:
        shown = lambda s: s[at:at + 16].hex(" ") or "(its end)"
    return ["  %s: first difference at byte %d (lengths %d and %d)" % (what, at, len(a), len(b)),
            "    before: %s" % shown(a), "    after:  %s" % shown(b)]


def differences(before, after):
    """What differs between two runs of one case, as lines to print."""
    sb, ob, eb, fb = before
    sa, oa, ea, fa = after
    lines = []
    if sb != sa:
        lines.append("  status: %s before, %s after" % (sb, sa))
    if ob != oa:
        lines += describe("standard output", ob, oa)
    if eb != ea:
        lines += describe("standard error", eb, ea)
    for f in sorted(set(fb) | set(fa)):
        if f not in fa:
            lines.append("  file %s: made before, not after" % f)
        elif f not in fb:
            lines.append("  file %s: made after, not before" % f)
        elif fb[f][0] != fa[f][0]:
            lines.append("  file %s: %s before, %s after" % (f, fb[f][0], fa[f][0]))
        elif fb[f][1] != fa[f][1]:
            lines += describe("file " + f, fb[f][1], fa[f][1], text=False)
    return lines


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("before", help="the bootlay executable before the change")
    p.add_argument("after", help="the bootlay executable after it")
    p.add_argument("mkfixture", help="the test tree's fixture maker (build/tests/mkfixture)")
    p.add_argument("-j", "--jobs", type=int, default=min(8, os.cpu_count() or 1))
    p.add_argument("--show", type=int, default=10, help="differences to print (default 10)")
    p.add_argument("--keep", help="make the corpus and run in this new directory, and keep it")
    args = p.parse_args()
    for exe in (args.before, args.after, args.mkfixture):
        if not os.access(exe, os.X_OK):
            sys.exit("compare_builds: %s is not an executable" % exe)

    if args.keep:
        os.makedirs(args.keep)
        work = os.path.abspath(args.keep)
    else:
        work = tempfile.mkdtemp(prefix="bootlay-compare-")
    try:
        os.makedirs(os.path.join(work, "config", "bootlay"))
        os.makedirs(os.path.join(work, "home"))
        with open(os.path.join(work, "config", "bootlay", "layouts"), "wb") as f:
            f.write(LAYOUTS_FILE)
        with open(os.path.join(work, "diskdefs"), "wb") as f:
            f.write(DISKDEFS)
        os.makedirs(os.path.join(work, "share", "bootlay"))
        with open(os.path.join(work, "share", "bootlay", "layouts"), "wb") as f:
            f.write(INSTALLED_LAYOUTS)
        images, systems = make_corpus(args.mkfixture, work)
        cases = general_cases(images, systems)
        for name in sorted(images):
            cases += image_cases(name, images[name][0], images[name][1], systems)
        assert len({c[0] for c in cases}) == len(cases), "two cases of one name"
        before = run_all(work, os.path.abspath(args.before), cases, args.jobs)
        after = run_all(work, os.path.abspath(args.after), cases, args.jobs)
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)

    differ = 0
    for name, _, _, _ in cases:
        argv, b = before[name]
        lines = differences(b, after[name][1])
        if not lines:
            continue
        differ += 1
        if differ <= args.show:
            print("%s: bootlay %s" % (name, " ".join(argv)))
            print("\n".join(lines))
    statuses = {}
    for _, (_, r) in before.items():
        statuses[r[0]] = statuses.get(r[0], 0) + 1
    counts = ", ".join("%s: %d" % (s, n) for s, n in sorted(statuses.items(), key=str))
    print("%d runs of each executable over %d images; statuses before: %s" % (len(cases), len(images), counts))
    if differ:
        print("%d of them differ%s" % (differ, "" if differ <= args.show else
                                       " (the first %d shown; --show N for more)" % args.show))
        return 1
    print("no differences")
    return 0


if __name__ == "__main__":
    sys.exit(main())
