#!/usr/bin/env bash
# man_options.sh PAGE PROGRAM [PAGE PROGRAM]...
# Each manual page describes the options and exit statuses its program's --help lists, no more
# and no fewer, so that neither changes without the other. Both sides are parsed, nothing is
# listed here.
set -euo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The names of the options --help describes: the words that begin a line indented by a few
# spaces ("  --ini FILE   ...", "  -v, --verbose   ...", "  -   ..."), without their values.
help_options() {
  awk 'match($0, /^ +-/) && RLENGTH <= 7 {
    sub(/^ +/, "")
    split($0, columns, /  +/)
    n = split(columns[1], words, /[ ,\/]+/)
    for (i = 1; i <= n; i++)
      if (words[i] ~ /^-/) { sub(/[=\[].*/, "", words[i]); print words[i] }
  }' | sort -u
}

# The numbers of the "Exit status:" paragraph ("Exit status: 0 done, 2 usage, ...").
help_statuses() {
  awk '/^Exit status:/ { on = 1 } on && /^$/ { on = 0 } on { printf "%s ", $0 }' |
    grep -oE '(:|,) +[0-9]+ ' | grep -oE '[0-9]+' | sort -u || true
}

# The tags of the page's section $1 (the line after each .TP or .TQ), as plain text.
page_tags() {
  awk -v section="$1" '
    /^\.SH/ { on = ($0 == ".SH " section || $0 == ".SH \"" section "\"") ; next }
    on && tag { print; tag = 0; next }
    on && /^\.T[PQ]/ { tag = 1 }' |
    sed -E 's/^\.[A-Z]+ *//; s/\\f[BIRP]//g; s/\\-/-/g; s/"//g'
}

page_options() {
  page_tags OPTIONS | tr ' ,/' '\n\n\n' | grep -E '^-' | sed -E 's/[=\[].*//' | sort -u || true
}

page_statuses() {
  page_tags "EXIT STATUS" | grep -oE '^[0-9]+' | sort -u || true
}

# compare WHAT PAGE PROGRAM PAGE_LIST HELP_LIST
compare() {
  local what=$1 page=$2 program=$3
  [ -n "$5" ] || [ "$what" = "exit status" ] || fail "no options parsed from $program --help"
  while read -r item; do
    [ -z "$item" ] || fail "$page lacks the $what $item that $program --help lists"
  done < <(comm -13 <(echo "$4") <(echo "$5"))
  while read -r item; do
    [ -z "$item" ] || fail "$page lists the $what $item that $program --help does not"
  done < <(comm -23 <(echo "$4") <(echo "$5"))
}

while [ $# -ge 2 ]; do
  page=$1
  program=$2
  shift 2
  name=$(basename "$program")
  help=$("$program" --help) || fail "$name --help exited with status $?"
  compare option "$(basename "$page")" "$name" "$(page_options < "$page")" \
    "$(help_options <<< "$help")"
  compare "exit status" "$(basename "$page")" "$name" "$(page_statuses < "$page")" \
    "$(help_statuses <<< "$help")"
done

[ "$failures" -eq 0 ] || exit 1
echo "the manual pages list the options and exit statuses of --help"
