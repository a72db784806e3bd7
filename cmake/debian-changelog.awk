# Writes CHANGELOG.md as the changelog of a native Debian package.
# "## VERSION - YYYY-MM-DD HH:MM UTC" opens a release, "- " opens one of its
# items, and an indented line continues the item; the text before the first
# release is an introduction for readers of the Markdown and is left out,
# and so is an "## Unreleased" section before the first release.
# Usage: awk -v package=NAME -v maintainer_file=FILE -v out=FILE -f this CHANGELOG.md

function fail(why) {
  printf "%s:%d: %s\n", FILENAME, FNR, why > "/dev/stderr"
  failed = 1
  exit 1
}

# Day of the week, 0 for Sunday (Sakamoto's method).
function weekday(y, m, d) {
  if (m < 3) y--
  return (y + int(y / 4) - int(y / 100) + int(y / 400) \
          + substr("032503514624", m, 1) + d) % 7
}

# Items are rewrapped, so that no line of the Debian changelog passes 78
# columns whatever the Markdown's own wrapping.
function flush_item(   n, words, i, line) {
  if (item == "") return
  gsub(/`/, "", item)
  n = split(item, words, " ")
  line = "  *"
  for (i = 1; i <= n; i++) {
    if (length(line) + 1 + length(words[i]) > 78 && line != "    ") {
      print line > out
      line = "    "
    }
    line = line (line == "    " ? "" : " ") words[i]
  }
  print line > out
  item = ""
}

function close_release() {
  flush_item()
  if (!items) fail("release " version " lists no change")
  printf "\n -- %s  %s\n", maintainer, date > out
}

BEGIN {
  if ((getline maintainer < maintainer_file) <= 0 || maintainer == "") {
    printf "%s: no maintainer\n", maintainer_file > "/dev/stderr"
    failed = 1
    exit 1
  }
  split("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec", month_name, " ")
  split("Sun Mon Tue Wed Thu Fri Sat", day_name, " ")
}

# What is not released yet is no entry of the package's changelog; it comes
# before the first release, so its items are left out with the introduction.
/^## Unreleased$/ && version == "" { next }

/^## / {
  if (version != "") { close_release(); print "" > out }
  if (!match($0, /^## [0-9]+\.[0-9]+\.[0-9]+ - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9] UTC$/))
    fail("expected \"## VERSION - YYYY-MM-DD HH:MM UTC\"")
  version = $2
  y = substr($4, 1, 4) + 0; m = substr($4, 6, 2) + 0; d = substr($4, 9, 2) + 0
  if (m < 1 || m > 12 || d < 1 || d > 31) fail("no such date: " $4)
  date = sprintf("%s, %02d %s %04d %s:00 +0000", day_name[weekday(y, m, d) + 1],
                 d, month_name[m], y, $5)
  printf "%s (%s) unstable; urgency=medium\n\n", package, version > out
  items = 0
  next
}

version == "" { next }

/^- / {
  flush_item()
  item = substr($0, 3)
  items++
  next
}

/^[ \t]+[^ \t]/ {
  if (item == "") fail("continuation line outside an item")
  item = item " " $0
  next
}

/^[ \t]*$/ { flush_item(); next }

{ fail("expected an item (\"- \") or a release heading (\"## \")") }

END {
  if (failed) exit 1
  if (version == "") { printf "%s: no release\n", FILENAME > "/dev/stderr"; exit 1 }
  close_release()
  close(out)
}
