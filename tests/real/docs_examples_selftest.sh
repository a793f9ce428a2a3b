#!/usr/bin/env bash
# tools/docs-examples on small docs of its own: a session and an output part that match pass,
# a changed figure fails with a diff, within=N% takes a number that moved less than N % and
# refuses one that moved more, and an update writes what the commands print.
#   docs_examples_selftest.sh TOOLS-DIR
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${1:?usage: docs_examples_selftest.sh TOOLS-DIR}
work=$(mktemp -d "${TMPDIR:-/tmp}/docs-selftest.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "docs-examples self-test: $1" >&2; failed=1; }

doc() { # file, session output, figure
    printf '%s\n' 'Text.' '<!-- docs-examples: run' 'printf "made\n" >made.txt' '-->' \
        '<!-- docs-examples: session -->' '```' '$ cat made.txt |' '      tr a-z A-Z' "$2" '```' \
        '<!-- docs-examples: output printf "took %s.%s s\n" 100 25 within=2% -->' "$3" \
        '<!-- docs-examples: end -->' 'More text.' >"$1"
}
check() { bash "$top/tools/docs-examples" --check --out "$out" "$1" >"$work/log" 2>&1; }

doc "$work/good.md" MADE 'took 100.25 s'
check "$work/good.md" || fail "a doc that matches fails: $(cat "$work/log")"
doc "$work/near.md" MADE 'took 101.90 s'
check "$work/near.md" || fail "a figure 1.6 % off fails within=2%"
doc "$work/far.md" MADE 'took 102.60 s'
check "$work/far.md" && fail "a figure 2.3 % off passes within=2%"
doc "$work/stale.md" MADE. 'took 100.25 s'
if check "$work/stale.md"; then
    fail "a session whose output changed passes"
elif ! grep -q '^-MADE\.$' "$work/log" || ! grep -q '^+MADE$' "$work/log"; then
    fail "the diff does not show the change: $(cat "$work/log")"
fi
bash "$top/tools/docs-examples" --out "$out" "$work/far.md" >/dev/null
cmp -s "$work/far.md" "$work/good.md" || fail "an update does not write what the commands print"
[ $failed -ne 0 ] || echo "docs-examples self-test: matches pass, changes fail, updates write"
exit $failed
