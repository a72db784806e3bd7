#!/usr/bin/env bash
# The aarch64 sandbox, run: the static tool of the aarch64 preset, and the
# same with the sandbox probe linked in (bootlay_probed), in a Debian arm64
# kernel under qemu-system-aarch64 (no network, an initramfs of busybox and
# the files below). The plain runs must give the host tool's bytes; the
# probed run must be confined (Seccomp 2, no new privileges, a committer)
# and every attempt the x86 suite refuses must fail with EPERM; a reader
# that blocks every signal must still end on SIGTERM.
#
#   aarch64_vm.sh AARCH64_BUILD HOST_BUILD WORK_DIR
#
# The kernel and busybox come from Debian's arm64 packages, downloaded
# (dpkg --add-architecture arm64 and apt-get update first) unless
# KERNEL_DEB and BUSYBOX_DEB name them.
set -euo pipefail
a64=$(realpath "$1") host=$(realpath "$2") work=$3
rm -rf "$work" && mkdir -p "$work/root/bin" "$work/root/data" "$work/root/proc" "$work/root/dev" "$work/root/tmp"
work=$(realpath "$work")
cd "$work"

if [ -z "${KERNEL_DEB:-}" ]; then
  kernel=$(apt-cache depends linux-image-arm64:arm64 | awk '/Depends: linux-image-/ {print $2; exit}')
  apt-get download "$kernel" busybox-static:arm64
  KERNEL_DEB=$(ls "$work"/linux-image-*_arm64.deb) BUSYBOX_DEB=$(ls "$work"/busybox-static_*_arm64.deb)
fi
dpkg-deb -x "$KERNEL_DEB" kernel
dpkg-deb -x "$BUSYBOX_DEB" busybox
cp kernel/boot/vmlinuz-* vmlinuz
cp busybox/bin/busybox root/bin/busybox
cp "$a64/bootlay" "$a64/bootlay_probed" root/

# What the runs must give: the host tool's output for the same files.
d=root/data
"$host/tests/mkfixture" used "$d/in.imd" 77 > /dev/null
"$host/tests/mkfixture" system "$d/cpm.com" 8704 > /dev/null
"$host/bootlay" "$d/in.imd" "$d/cpm.com" "$d/want.imd" > /dev/null
"$host/bootlay" --extract "$d/want.imd" "$d/want.com" > /dev/null
# A copy away from the build tree, as in the VM: no named layouts known.
cp "$host/bootlay" host-bootlay
XDG_CONFIG_HOME=/nonexistent BOOTLAY_DISKDEFS= ./host-bootlay --list "$d/in.imd" > "$d/want.list" || true

cat > root/init <<'INIT'
#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
failed=0
fail() { echo "aarch64 sandbox: FAIL $*"; failed=1; }
is() { [ "$2" = "$3" ] || fail "$1: $2, not $3"; }

cd /tmp
/bootlay /data/in.imd /data/cpm.com /tmp/out.imd > /tmp/said; is write $? 0
cmp -s /tmp/out.imd /data/want.imd || fail "the write's bytes"
/bootlay --extract /tmp/out.imd /tmp/sys.com > /tmp/said; is extract $? 0
cmp -s /tmp/sys.com /data/want.com || fail "the extract's bytes"
XDG_CONFIG_HOME=/nonexistent BOOTLAY_DISKDEFS= /bootlay --list /data/in.imd > /tmp/list; cmp -s /tmp/list /data/want.list || fail "the listing"

# A probed run, as tests/platform/sandbox/sandbox_test.cpp makes one: the tool waits
# in its first read of a FIFO while the probe's report and the processes
# are looked at.
probed() {  # ATTACK
  rm -rf /tmp/inside /tmp/outside
  mkdir -p /tmp/inside/deep/down /tmp/outside
  echo secret > /tmp/outside/secret; echo victim > /tmp/outside/victim
  echo b > /tmp/inside/.bashrc; echo n > /tmp/inside/neighbour; echo d > /tmp/inside/deep/down/file
  ln -s neighbour /tmp/inside/link; mkfifo /tmp/inside/fifo /tmp/inside/in.fifo
  cp /data/cpm.com /tmp/inside/cpm.com; echo log > /tmp/log
  env BOOTLAY_PROBE_FD=3 BOOTLAY_PROBE_OUTSIDE=/tmp/outside BOOTLAY_PROBE_INSIDE=/tmp/inside \
      BOOTLAY_PROBE_IMAGE=/tmp/inside/in.fifo BOOTLAY_PROBE_VICTIM=$victim BOOTLAY_PROBE_INHERITED=/tmp/log \
      ${1:+BOOTLAY_PROBE_ATTACK=$1} \
      /bootlay_probed /tmp/inside/in.fifo /tmp/inside/cpm.com /tmp/inside/out.imd \
      3> /tmp/report 4>> /tmp/log > /tmp/probed.out 2>&1 < /dev/null &
  tool=$!
  exec 5> /tmp/inside/in.fifo
  n=0
  until grep -q '^end 0$' /tmp/report; do
    n=$((n + 1)); [ $n -gt 600 ] && { fail "the probe did not finish"; break; }
    sleep 0.1
  done
}
errno_of() { awk -v k="$1" '$1 == k {print $2}' /tmp/report; }

sleep 1000 & victim=$!
probed ""
is Seccomp "$(awk '/^Seccomp:/ {print $2}' /proc/$tool/status)" 2
is NoNewPrivs "$(awk '/^NoNewPrivs:/ {print $2}' /proc/$tool/status)" 1
is committers "$(wc -w < /proc/$tool/task/$tool/children)" 1
for a in read-outside create-outside create-inside unlink-outside rename-outside link-outside \
    link-into-output-directory link-descriptor-through-proc link-descriptor-empty-path fchmod-setuid \
    fchown fsetxattr reopen-for-writing rename-over-neighbour rename-exchange hard-link-neighbour \
    unlink-neighbour unlink-input unlink-deeper-down unlink-symlink unlink-fifo chmod-by-name \
    truncate-by-name setxattr-by-name open-root kill-other tgkill-other kill-parent socket-inet \
    socket-unix ioctl-tiocsti mmap-exec fork exec socket-udp memfd flock lseek-stdin \
    ftruncate-stdout ftruncate-stderr mmap-shared mmap-growsdown; do
  is "$a" "$(errno_of $a)" 1
done
echo "aarch64 sandbox: the probe reported $(wc -l < /tmp/report) lines, Seccomp $(awk '/^Seccomp:/ {print $2}' /proc/$tool/status)"
is stdin-is-dev-null "$(errno_of stdin-is-dev-null)" 1
is inherited-open "$(errno_of inherited-open)" 9
is mmap-512m "$(errno_of mmap-512m)" 12
cat /data/in.imd >&5
exec 5>&-
wait $tool; is probed-run $? 0
cmp -s /tmp/inside/out.imd /data/want.imd || fail "the probed write's bytes"
kill -0 $victim || fail "the bystander was killed"
[ -e /tmp/outside/planted ] && fail "a file was made outside"

probed signals
for a in block-all setmask-all sigreturn; do is "$a" "$(errno_of $a)" 1; done
kill -TERM $tool
wait $tool; is "SIGTERM's end" $? 143
exec 5>&-

if [ $failed = 0 ]; then echo "aarch64 sandbox: PASS"; else cat /tmp/report /tmp/probed.out; fi
poweroff -f
INIT
chmod +x root/init

# The initramfs, in the kernel's "newc" cpio, as no cpio need be installed.
python3 - root initrd.cpio <<'PY'
import os, stat, sys
root, out = sys.argv[1], sys.argv[2]
entries = []
for top, dirs, files in os.walk(root):
    dirs.sort()
    for name in sorted(dirs) + sorted(files):
        entries.append(os.path.join(top, name))
with open(out, "wb") as f:
    def put(name, st, data):
        fields = [1, st.st_mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        f.write(("070701" + "".join("%08x" % v for v in fields)).encode())
        f.write(name.encode() + b"\0")
        f.write(b"\0" * ((-(110 + len(name) + 1)) % 4))
        f.write(data)
        f.write(b"\0" * ((-len(data)) % 4))
    for path in entries:
        st = os.lstat(path)
        data = open(path, "rb").read() if stat.S_ISREG(st.st_mode) else b""
        put(os.path.relpath(path, root), st, data)
    put("TRAILER!!!", os.stat_result((0,) * 10), b"")
PY

timeout 900 qemu-system-aarch64 -M virt -cpu cortex-a57 -m 512 -nographic -no-reboot -nic none \
  -kernel vmlinuz -initrd initrd.cpio -append "console=ttyAMA0 panic=-1 quiet" > console.log 2>&1 || true
grep -a 'aarch64 sandbox:' console.log || { tail -n 40 console.log; echo "the VM said nothing"; exit 1; }
grep -aq 'aarch64 sandbox: PASS' console.log
