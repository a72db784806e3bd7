#!/usr/bin/env python3
"""Every example in the README and the man page runs as written.

The examples are the code lines that start with `bootlay` or `$ bootlay` in
the README's indented code blocks, and the `$ ` lines of the man page's
.EX blocks (a command runs on over lines while a quote is open). Each
block's are run in order, as a user would type them, through bash with
pipefail, in a fresh directory of the files they name, made by the
fixture maker (RECIPES: one recipe a name across both documents). Each must
end with status 0, or with the status EXPECTED_STATUS gives it. Where the
document shows output after a `$ ` command, up to the next `$ ` line or the
end of the block, the run's standard output and error must hold it: each
run of lines between `...` lines in order and whole, from the first line
unless the output starts with `...`, to the last unless it ends with one.

    doc_examples.py SOURCE_DIR BOOTLAY_DIR MKFIXTURE DISKDEFS
"""
import os
import shutil
import subprocess
import sys
import tempfile

# The inputs the examples name, as the text around them says they are.
RECIPES = {
    "cpm.com": ["system", "8704"],
    "data.imd": ["used", "77"],
    "blank.imd": ["blank", "77"],
    "archive.imd": ["blank", "77"],
    "disk.imd": ["image", "77"],
    "system.imd": ["image", "77"],
    "old.td0": ["teledisk", "77"],
    "files8.imd": ["files8", "77"],
    "cpc.dsk": ["disk", "dsk", "blank", "40", "9x512"],
    "blank8.img": ["disk", "raw", "blank", "77", "26x128,26x256"],
    "mixed8.imd": ["disk", "imd", "blank", "77", "26x128,26x256"],
    "blank8.imd": ["disk", "imd", "blank", "77", "26x128"],
    "archive8.imd": ["disk", "imd", "blank", "77", "26x128"],
    "disk10.imd": ["disk", "imd", "blank", "80", "10x512"],
    "disk9.imd": ["disk", "imd", "blank", "40", "9x512"],
    "simh.imd": ["disk", "imd", "blank", "77", "32x128"],
    "cpm86.imd": ["disk", "imd", "plain", "160", "18x512"],
}

# The examples shown refused, with their status. Every entry must be found.
EXPECTED_STATUS = {
    "bootlay --layout 26x128*3 files8.imd cpm.com boot8.imd": 1,
}


class Example:
    def __init__(self, where, command):
        self.where = where
        self.command = command
        self.output = None  # the lines shown after it, when it is a `$ ` line


def open_quote(text):
    return text.count("'") % 2 == 1


def block_examples(name, block, plain_commands):
    """The examples of a code block, given as (line number, text) pairs:
    `$ ` lines and what follows them; with plain_commands, lines that start
    with `bootlay` too."""
    examples, current = [], None
    for number, text in block:
        where = "%s:%d" % (name, number)
        if current is not None and open_quote(current.command):
            current.command += "\n" + text
        elif text.startswith("$ "):
            if not text[2:].startswith("bootlay"):
                sys.exit("%s: a shown command that is not bootlay's: %s" % (where, text))
            current = Example(where, text[2:])
            current.output = []
            examples.append(current)
        elif current is not None:
            current.output.append(text)
        elif plain_commands and text.startswith("bootlay"):
            examples.append(Example(where, text))
    return examples


def readme_blocks(path):
    """The README's indented code blocks, blank lines inside them kept."""
    blocks, block, blanks = [], None, []
    previous_blank = True
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line.strip():
            if block is not None:
                blanks.append((number, ""))
            previous_blank = True
            continue
        if line.startswith("    ") and (block is not None or previous_blank):
            if block is None:
                block = []
                blocks.append(block)
            block.extend(blanks)
            block.append((number, line[4:]))
        else:
            block = None
        blanks = []
        previous_blank = False
    return blocks


def man_text(line):
    return line.replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'")


def man_blocks(path):
    """The man page's .EX blocks."""
    blocks, block = [], None
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if line.startswith(".EX"):
            block = []
            blocks.append(block)
        elif line.startswith(".EE"):
            block = None
        elif block is not None:
            block.append((number, man_text(line)))
    return blocks


def holds(shown, got):
    """Whether the output shown, with `...` for lines left out, is in got."""
    got = [line.rstrip() for line in got.replace("\r", "").split("\n")]
    while got and got[-1] == "":
        got.pop()
    chunks, chunk = [], []
    for line in shown:
        if line.strip() == "...":
            chunks.append(chunk)
            chunk = []
        else:
            chunk.append(line.rstrip())
    chunks.append(chunk)
    at = 0
    for i, chunk in enumerate(chunks):
        if not chunk:
            continue
        anchored_start = i == 0
        anchored_end = i == len(chunks) - 1
        found = None
        for start in range(at, len(got) - len(chunk) + 1):
            if got[start:start + len(chunk)] == chunk:
                found = start
                break
            if anchored_start:
                break
        if found is None:
            return False
        at = found + len(chunk)
        if anchored_end and at != len(got):
            return False
    return True


def run_blocks(blocks, bootlay_dir, mkfixture, diskdefs):
    """Runs each block's examples in order, in a fresh copy of the inputs."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="bootlay-examples-") as scratch:
        inputs = os.path.join(scratch, "inputs")
        os.mkdir(inputs)
        for file, recipe in RECIPES.items():
            subprocess.run([mkfixture, recipe[0], os.path.join(inputs, file)] + recipe[1:], check=True)
        env = dict(os.environ)
        env["PATH"] = bootlay_dir + os.pathsep + env.get("PATH", "")
        env["XDG_CONFIG_HOME"] = os.path.join(scratch, "no-config")
        env["BOOTLAY_DISKDEFS"] = diskdefs
        env.pop("POSIXLY_CORRECT", None)
        for index, examples in enumerate(blocks):
            work = os.path.join(scratch, "block%d" % index)
            shutil.copytree(inputs, work)
            for example in examples:
                done = subprocess.run(["bash", "-o", "pipefail", "-c", example.command], cwd=work, env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                out = done.stdout.decode("utf-8", "replace")
                want = EXPECTED_STATUS.get(example.command, 0)
                if done.returncode != want:
                    failures.append("%s: `%s` ended with status %d, not %d:\n%s"
                                    % (example.where, example.command, done.returncode, want, out))
                elif example.output and not holds(example.output, out):
                    failures.append("%s: `%s` did not show what the document shows:\n%s"
                                    % (example.where, example.command, out))
    return failures


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, bootlay_dir, mkfixture, diskdefs = sys.argv[1:]
    bootlay_dir, mkfixture = os.path.abspath(bootlay_dir), os.path.abspath(mkfixture)
    documents = {
        "README.md": [block_examples("README.md", b, True) for b in readme_blocks(os.path.join(source, "README.md"))],
        "bootlay.1": [block_examples("bootlay.1", b, False)
                      for b in man_blocks(os.path.join(source, "man", "bootlay.1"))],
    }
    failures = []
    commands = set()
    for name, blocks in documents.items():
        blocks = [b for b in blocks if b]
        count = sum(len(b) for b in blocks)
        if count == 0:
            failures.append("%s: no examples found" % name)
        commands.update(e.command for b in blocks for e in b)
        failures += run_blocks(blocks, bootlay_dir, mkfixture, diskdefs)
        print("%s: %d examples run" % (name, count))
    for command in EXPECTED_STATUS:
        if command not in commands:
            failures.append("EXPECTED_STATUS names an example no document has: %s" % command)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
