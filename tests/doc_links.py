#!/usr/bin/env python3
"""Every relative link in the README and docs/ resolves.

A link's file must exist inside the source tree, and a #anchor must be a
heading of the Markdown file it points into, as GitHub makes anchors of
headings: the heading's text, lowercased, without punctuation, spaces made
hyphens, and -1, -2 ... after repeats. Links with a scheme (https:, mailto:)
are not followed. Links in code and in HTML comments are not links.

    doc_links.py SOURCE_DIR [FILE.md ...]   (default: README.md docs/*.md)
"""
import os
import re
import sys
import urllib.parse

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$")
SETEXT = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
LIST_ITEM = re.compile(r"^ {0,3}(?:[-*+]|\d+[.)])[ \t]")
INLINE_LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\[\]]*\])*)\]\(\s*(<[^>]*>|[^\s)]*)(?:\s+(?:\"[^\"]*\"|'[^']*'))?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HTML_LINK = re.compile(r"\b(?:href|src)\s*=\s*\"([^\"]*)\"")
HTML_ANCHOR = re.compile(r"\b(?:id|name)\s*=\s*\"([^\"]*)\"")
CODE_SPAN = re.compile(r"(`+)(.+?)\1", re.S)
COMMENT = re.compile(r"<!--.*?-->", re.S)
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")


def blank_comments(text):
    """HTML comments become spaces, keeping the lines where they were."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def prose_lines(text):
    """(line number, line) for each line outside code blocks, and whether
    it is the underline of a setext heading."""
    lines = blank_comments(text).split("\n")
    fence = None
    previous = ""  # the last prose line, "" after a blank line or code
    in_list = False
    for number, line in enumerate(lines, 1):
        if fence:
            if re.match(r"^ {0,3}" + re.escape(fence[0]) + "{" + str(len(fence)) + r",}[ \t]*$", line):
                fence = None
            continue
        m = FENCE.match(line)
        if m:
            fence = m.group(1)
            previous = ""
            continue
        if not line.strip():
            previous = ""
            continue
        indented = line.startswith("    ") or line.startswith("\t")
        if indented and not previous and not in_list:
            continue  # an indented code block
        if LIST_ITEM.match(line):
            in_list = True
        elif not indented and not previous:
            in_list = False
        underline = bool(previous) and not ATX.match(previous) and \
            not LIST_ITEM.match(previous) and bool(SETEXT.match(line))
        yield number, line, underline, previous
        previous = line


def without_code_spans(line):
    return CODE_SPAN.sub(" ", line)


def heading_text(raw):
    """The text GitHub renders for a heading's Markdown."""
    text = CODE_SPAN.sub(lambda m: m.group(2).strip(), raw)
    text = INLINE_LINK.sub(lambda m: m.group(1), text)
    text = re.sub(r"<[^>]+>", "", text)
    text = re.sub(r"(\*+|(?<!\w)_+|_+(?!\w))", "", text)
    return text.strip()


def slug(text):
    return re.sub(r"[^\w\- ]", "", text.lower()).replace(" ", "-")


def anchors(path):
    """The anchors a Markdown file offers: its headings, and HTML ids."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    found, seen = set(), {}
    for _, line, underline, previous in prose_lines(text):
        raw = None
        m = ATX.match(line)
        if m and not underline:
            raw = m.group(2) or ""
        elif underline:
            raw = previous.strip()
        if raw is not None:
            base = slug(heading_text(raw))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else f"{base}-{n}")
        for a in HTML_ANCHOR.findall(without_code_spans(line)):
            found.add(a)
    return found


def links(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for number, line, _, _ in prose_lines(text):
        plain = without_code_spans(line)
        for m in INLINE_LINK.finditer(plain):
            yield number, m.group(2)
        m = REFERENCE.match(plain)
        if m:
            yield number, m.group(1)
        for target in HTML_LINK.findall(plain):
            yield number, target


def check(root, path, cache):
    """Problems with the file's links, as messages."""
    problems, count = [], 0
    for number, target in links(path):
        target = target.strip("<>")
        if SCHEME.match(target):
            continue
        count += 1
        where = f"{os.path.relpath(path, root)}:{number}: ({target})"
        file_part, _, fragment = target.partition("#")
        file_part = urllib.parse.unquote(file_part)
        if not file_part:
            resolved = path
        elif file_part.startswith("/"):
            resolved = os.path.join(root, file_part.lstrip("/"))
        else:
            resolved = os.path.join(os.path.dirname(path), file_part)
        resolved = os.path.normpath(resolved)
        if os.path.commonpath([resolved, root]) != root:
            problems.append(f"{where} points outside the source tree")
            continue
        if not os.path.exists(resolved):
            problems.append(f"{where} names no file: {os.path.relpath(resolved, root)}")
            continue
        if not fragment:
            continue
        if not resolved.endswith(".md") or not os.path.isfile(resolved):
            problems.append(f"{where} has an anchor, but {os.path.relpath(resolved, root)} has no headings")
            continue
        if resolved not in cache:
            cache[resolved] = anchors(resolved)
        if urllib.parse.unquote(fragment) not in cache[resolved]:
            problems.append(f"{where}: {os.path.relpath(resolved, root)} has no heading #{fragment}")
    return problems, count


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip())
    root = os.path.realpath(sys.argv[1])
    files = [os.path.join(root, f) for f in sys.argv[2:]]
    if not files:
        files = [os.path.join(root, "README.md")]
        docs = os.path.join(root, "docs")
        if os.path.isdir(docs):
            files += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))
    problems, total, cache = [], 0, {}
    for f in files:
        if not os.path.isfile(f):
            problems.append(f"{os.path.relpath(f, root)}: no such file")
            continue
        p, n = check(root, f, cache)
        problems += p
        total += n
    for p in problems:
        print(p)
    print(f"{total} relative links in {len(files)} files, {len(problems)} broken")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
