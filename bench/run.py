#!/usr/bin/env python3
"""Times bootlay against a plain copy of the same image.

Makes its own images with the test tree's fixture builder (mkfixture):
IMD with every record stored in full, IMD of real-world tracks, DSK and
EDSK, D88, HFE and raw sector images. Then for each size runs bootlay and the copy in alternating runs on the same files,
and prints the median and best wall-time ratios and bootlay's peak RSS (from
/usr/bin/time -f %M). Each size is timed twice: with the outputs removed
before every run, and with the outputs of the run before still there, to be
replaced (bootlay renames a new file over its output; the copy truncates and
rewrites its own). A conversion into HFE is also timed against cat of a
file the size of its output, the conversions of whole disks alone (two
names) against cat of the larger of input and output, and --list of an
HFE against cat of it into
/dev/null. Where dsktrans (libdsk) and floptool (MAME) are installed, the
same conversions are timed against them.

    python3 bench/run.py [--build build] [--dir DIR] [--runs N] [--only TEXT]

With --web build-wasm, times instead the write in the page's module in
headless Chromium (tests/web/bench.mjs; cmake --preset wasm, and npm ci in
tests/web, first).
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TRACK = 14 + 9 * 513
BOOT = 65 + 18 * 129
MIB = 1 << 20
# The second kind of image, real-world tracks ("mkfixture two-sided"): full
# and compressed records mixed, maps on some tracks, two sides; about this
# many bytes a track.
REAL_TRACK = 3094


def tracks_for(size):
    return 1 + max(2, (size - BOOT) // TRACK)


def timed(argv, stdout_path=None):
    """Wall time of the command; for "cmd > file", its close is counted too,
    since that is where ext4 writes out a file that was truncated."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        subprocess.run(argv, stdout=out, check=True)
        if stdout_path:
            out.close()
        return time.perf_counter() - start
    finally:
        if stdout_path:
            out.close()


def peak_rss_kib(argv):
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])


def remove(*paths):
    for p in paths:
        try:
            os.remove(p)
        except FileNotFoundError:
            pass


def compare(name, image, system, work, runs, bootlay, copy_kind, replace, options=()):
    # .img names no one container: the write takes it for every one. No
    # system file: options name the disk the system is read from, or the
    # disk is converted alone.
    out = os.path.join(work, "out.img")
    bootlay = [bootlay, *options]
    names = [image, out] if system is None else [image, system, out]
    copy = os.path.join(work, "copy.img")
    ours, theirs = [], []

    # "cat output": cat of a file the size of bootlay's output, for a
    # conversion whose output is much larger than its input; "cat larger":
    # of the larger of the input and the output.
    source = image
    if copy_kind in ("cat output", "cat larger"):
        timed(bootlay + names)
        if copy_kind == "cat output" or os.path.getsize(out) > os.path.getsize(image):
            source = os.path.join(work, "output-size.img")
            shutil.copy(out, source)

    def run_copy():
        if copy_kind.startswith("cat"):
            return timed(["cat", source], stdout_path=copy)
        return timed(["cp", image, copy])

    remove(out, copy)
    if replace:
        timed(bootlay + names)
        run_copy()
    for _ in range(runs):
        if not replace:
            remove(out, copy)
        ours.append(timed(bootlay + names))
        if not replace:
            remove(out, copy)
        theirs.append(run_copy())
    remove(out, copy)
    rss = peak_rss_kib(bootlay + names)
    remove(out)
    copied = f"  cat of {os.path.getsize(source):,} B" if source != image else ""
    if source != image:
        remove(source)
    med = statistics.median(ours) / statistics.median(theirs)
    best = min(ours) / min(theirs)
    name += ", replaced" if replace else ", new"
    print(f"{name:>20}  {os.path.getsize(image):>11,} B{copied}  runs {runs:>3}  "
          f"bootlay {statistics.median(ours) * 1e3:8.2f} ms  {copy_kind} "
          f"{statistics.median(theirs) * 1e3:8.2f} ms  ratio median {med:.3f} best {best:.3f}  "
          f"peak RSS {rss} KiB")
    return med, rss


def read_only(name, image, work, runs, bootlay):
    """An archive that is only read: --extract and --list timed against the
    same disk's IMD image."""
    system = os.path.join(work, "x.com")
    for form in (["--extract"], ["--list"]):
        times = []
        for _ in range(runs):
            argv = [bootlay] + form + [image] + ([system] if form == ["--extract"] else [])
            times.append(timed(argv))
            remove(system)
        argv = [bootlay] + form + [image] + ([system] if form == ["--extract"] else [])
        rss = peak_rss_kib(argv)
        remove(system)
        print(f"{name + ' ' + form[0]:>32}  {os.path.getsize(image):>11,} B  runs {runs:>3}  "
              f"median {statistics.median(times) * 1e3:8.2f} ms  best {min(times) * 1e3:8.2f} ms  "
              f"peak RSS {rss} KiB")


def alternate(name, ours, theirs, runs, label, stdout=(None, None), clean=()):
    """bootlay's command and another's in turn, each run's outputs removed
    first: the median and best ratio of bootlay's wall time to the other's,
    and bootlay's peak RSS."""
    a, b = [], []
    for _ in range(runs):
        remove(*clean)
        a.append(timed(ours, stdout_path=stdout[0]))
        remove(*clean)
        b.append(timed(theirs, stdout_path=stdout[1]))
    remove(*clean)
    rss = peak_rss_kib(ours)
    remove(*clean)
    med = statistics.median(a) / statistics.median(b)
    print(f"{name:>32}  runs {runs:>3}  bootlay {statistics.median(a) * 1e3:8.2f} ms  {label} "
          f"{statistics.median(b) * 1e3:8.2f} ms  ratio median {med:.3f} best {min(a) / min(b):.3f}  "
          f"peak RSS {rss} KiB")


def hfe_list(work, mkfixture, bootlay, runs):
    """--list of an HFE image against cat of it into /dev/null: the list
    decodes every cell of every track."""
    image = os.path.join(work, "in.hfe")
    subprocess.run([mkfixture, "hfe", image, "168"], check=True)
    alternate(f"HFE --list, {os.path.getsize(image):,} B", [bootlay, "--list", image], ["cat", image], runs,
              "cat > /dev/null")
    remove(image)


def peers(work, mkfixture, bootlay, system, runs, only):
    """The same conversions by dsktrans (libdsk) and floptool (MAME), where
    they are installed, of a disk each reads whole (80 cylinders of two
    sides of 9 x 512 at 250k, libdsk's ibm720): IMD to EDSK by both, and
    from sectors to a bitstream and back, HFE for bootlay and MAME's MFI
    for floptool (which writes no HFE)."""
    image = os.path.join(work, "peer.imd")
    hfe = os.path.join(work, "peer.hfe")
    out = os.path.join(work, "peer-out")
    ours = [bootlay, "--layout", "9x512*2@0"]
    subprocess.run([mkfixture, "pc", image, "160"], check=True)
    subprocess.run(ours + ["--to", "hfe", image, system, hfe], check=True, stdout=subprocess.DEVNULL)

    def wanted(name):
        return not only or only in name

    if shutil.which("dsktrans") and wanted("IMD to EDSK vs dsktrans"):
        alternate("IMD to EDSK vs dsktrans", ours + ["--to", "edsk", image, system, out + ".dsk"],
                  ["dsktrans", "-itype", "imd", "-otype", "edsk", "-format", "ibm720", image, out + ".edsk"],
                  runs, "dsktrans", clean=(out + ".dsk", out + ".edsk"))
    if shutil.which("floptool") and wanted("IMD to HFE vs floptool to MFI"):
        alternate("IMD to HFE vs floptool to MFI", ours + ["--to", "hfe", image, system, out + ".hfe"],
                  ["floptool", "flopconvert", "imd", "mfi", image, out + ".mfi"], runs, "floptool",
                  clean=(out + ".hfe", out + ".mfi"))
    if shutil.which("floptool") and wanted("HFE to IMD vs floptool to MFI"):
        alternate("HFE to IMD vs floptool to MFI", ours + ["--to", "imd", hfe, system, out + ".imd"],
                  ["floptool", "flopconvert", "hfe", "mfi", hfe, out + ".mfi"], runs, "floptool",
                  clean=(out + ".imd", out + ".mfi"))
    remove(image, hfe)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--build", default="build", help="the build directory (default: build)")
    ap.add_argument("--dir", help="where the images go (default: a fresh directory in --build)")
    ap.add_argument("--runs", type=int, default=0, help="runs per size (default: by size)")
    ap.add_argument("--only", help="only the images whose name holds this text, e.g. DSK")
    ap.add_argument("--web", help="time the write in the browser, with this wasm build directory")
    args = ap.parse_args()

    if args.web:
        here = os.path.dirname(os.path.abspath(__file__))
        script = os.path.join(here, "..", "tests", "web", "bench.mjs")
        sys.exit(subprocess.run(["node", script, "--web", os.path.abspath(os.path.join(args.web, "web")),
                                 "--mkfixture", os.path.abspath(os.path.join(args.build, "tests", "mkfixture")),
                                 "--runs", str(args.runs or 15)]).returncode)

    bootlay = os.path.abspath(os.path.join(args.build, "bootlay"))
    mkfixture = os.path.abspath(os.path.join(args.build, "tests", "mkfixture"))
    for exe in (bootlay, mkfixture):
        if not os.access(exe, os.X_OK):
            sys.exit(f"bench: {exe} is missing; build first (see README)")
    work = tempfile.mkdtemp(prefix="bench-", dir=args.dir or args.build)
    try:
        system = os.path.join(work, "cpm.com")
        subprocess.run([mkfixture, "system", system, "8704"], check=True)
        print(f"machine: {platform.node()}, {platform.processor() or platform.machine()}, "
              f"{os.cpu_count()} CPUs, Linux {platform.release()}; images in {work}")
        cases = [("77 tracks", 77, args.runs or 101, "cp"),
                 ("16 MiB", tracks_for(16 * MIB), args.runs or 31, "cat"),
                 ("256 MiB", tracks_for(256 * MIB), args.runs or 21, "cat"),
                 ("real, 77 tracks", 77, args.runs or 101, "cp", "two-sided"),
                 ("real, 16 MiB", 16 * MIB // REAL_TRACK, args.runs or 31, "cat", "two-sided"),
                 ("real, 256 MiB", 256 * MIB // REAL_TRACK, args.runs or 21, "cat", "two-sided"),
                 # DSK and EDSK: track blocks of two sides, the largest
                 # number each allows of the largest blocks it allows for
                 # 29 sectors.
                 ("DSK, 80 blocks", 80, args.runs or 101, "cp", "dsk"),
                 ("DSK, largest", 510, args.runs or 31, "cat", "dsk"),
                 ("EDSK, 80 blocks", 80, args.runs or 101, "cp", "edsk"),
                 ("EDSK, largest", 204, args.runs or 31, "cat", "edsk"),
                 # D88: a two-sided 80-cylinder disk, and the largest a
                 # D88 holds (164 tracks, those after the boot area of
                 # 255 x 8192); raw: 256 MiB of 9 x 512 tracks after the
                 # boot area.
                 ("D88, 160 tracks", 160, args.runs or 101, "cp", "d88"),
                 ("D88, largest", 164, args.runs or 21, "cat", "d88-largest"),
                 ("raw, 256 MiB", (256 * MIB - 18 * 128) // 4608 + 1, args.runs or 21, "cat", "raw",
                  ["--type", "raw", "--layout", "18x128,9x512,9x512:2"]),
                 # HFE: 84 cylinders of two sides, the most a floppy
                 # emulator's drive steps to, written in place; and
                 # conversions (--to) of the largest images: an EDSK of 84
                 # tracks by 2 (of 29 x 2048, more than an HFE track holds)
                 # to IMD, a real disk of 84 x 2 to HFE, raw 256 MiB to IMD.
                 ("HFE, 84 cylinders", 168, args.runs or 51, "cat", "hfe"),
                 ("EDSK 84x2 to IMD", 168, args.runs or 51, "cat", "edsk", ["--to", "imd"]),
                 ("IMD 84x2 to HFE", 168, args.runs or 51, "cat", "two-sided", ["--to", "hfe"]),
                 # The same against a copy of what it writes: an HFE is
                 # some eight times its IMD.
                 ("IMD 84x2 to HFE, output", 168, args.runs or 51, "cat output", "two-sided", ["--to", "hfe"]),
                 ("raw 256 MiB to IMD", (256 * MIB - 18 * 128) // 4608 + 1, args.runs or 11, "cat", "raw",
                  ["--type", "raw", "--layout", "18x128,9x512,9x512:2", "--to", "imd"]),
                 # Whole disks converted alone (two names, no system),
                 # against cat of the larger of input and output: a raw
                 # image of a full geometry (a PC's 1.44M) into EDSK and
                 # IMD; an EDSK whose tracks hold sectors of four sizes into
                 # HFE and D88, which keep each sector's size; data disks.
                 ("raw 80x2x18x512 to EDSK, alone", 160, args.runs or 101, "cat larger",
                  "disk raw plain 18x512", ["--type", "raw", "--geometry", "80x2x18x512", "--to", "edsk"], "alone"),
                 ("raw 80x2x18x512 to IMD, alone", 160, args.runs or 101, "cat larger",
                  "disk raw plain 18x512", ["--type", "raw", "--geometry", "80x2x18x512", "--to", "imd"], "alone"),
                 ("EDSK mixed sizes to HFE, alone", 160, args.runs or 51, "cat larger", "edsk-mixed",
                  ["--to", "hfe"], "alone"),
                 ("EDSK mixed sizes to D88, alone", 160, args.runs or 101, "cat larger", "edsk-mixed",
                  ["--to", "d88"], "alone"),
                 ("data IMD 84x2 to EDSK, alone", 168, args.runs or 101, "cat larger", "two-sided",
                  ["--to", "edsk"], "alone"),
                 ("data EDSK 84x2 to IMD, alone", 168, args.runs or 51, "cat larger", "edsk",
                  ["--to", "imd"], "alone")]
        for name, tracks, runs, kind, *maker in cases:
            if args.only and args.only not in name:
                continue
            image = os.path.join(work, "in.imd")
            made = (maker[0] if maker else "image").split()
            if made[0] == "disk":
                # mkfixture disk FILE TYPE blank|plain TRACKS SPEC
                argv = [mkfixture, "disk", image, made[1], made[2], str(tracks), made[3]]
            else:
                argv = [mkfixture, made[0], image, str(tracks)]
            subprocess.run(argv, check=True)
            options = maker[1] if len(maker) > 1 else ()
            # "alone": the disk converted with no system (two names).
            given = None if len(maker) > 2 and maker[2] == "alone" else system
            for replace in (False, True):
                compare(name, image, given, work, runs, bootlay, kind, replace, options)
            remove(image)
        # The system read from another disk's boot area (--system-from),
        # beside the write of a system file above.
        for name, tracks, runs, kind in [("77 tracks, system-from", 77, args.runs or 101, "cp"),
                                         ("256 MiB, system-from", tracks_for(256 * MIB), args.runs or 21, "cat")]:
            if args.only and args.only not in name:
                continue
            image, source = os.path.join(work, "in.imd"), os.path.join(work, "source.imd")
            subprocess.run([mkfixture, "image", image, str(tracks)], check=True)
            subprocess.run([mkfixture, "image", source, "77"], check=True)
            for replace in (False, True):
                compare(name, image, None, work, runs, bootlay, kind, replace, ["--system-from", source])
            remove(image, source)
        if not args.only or args.only in "HFE --list":
            hfe_list(work, mkfixture, bootlay, args.runs or 51)
        peers(work, mkfixture, bootlay, system, args.runs or 21, args.only)
        # TeleDisk archives are read only: the list reads the whole archive.
        for kind in ("two-sided", "teledisk", "teledisk-compressed"):
            image = os.path.join(work, "in." + ("imd" if kind == "two-sided" else "td0"))
            subprocess.run([mkfixture, kind, image, "160"], check=True)
            read_only(kind + ", 160 tracks", image, work, args.runs or 51, bootlay)
            remove(image)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
