#!/usr/bin/env bash
# The pictures in docs/screens are what the programs draw now: tools/screens/make-screens makes
# them again from the simulated notebook and each must equal its copy in docs/screens, byte for
# byte; a picture that no scene makes any more fails too. With --pcemu tarvik15's pictures come
# from the shipped tarvik15.com on the emulated PC. Usage: docs_match.sh [--pcemu] OUT TOP
# (OUT: the built tools; TOP: the source tree).
set -u
runner=()
if [ "${1:-}" = "--pcemu" ]; then
    runner=(--pcemu)
    shift
fi
out=$1
top=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! bash "$top/tools/screens/make-screens" "${runner[@]}" "$out" "$work" >"$work/log" 2>&1; then
    cat "$work/log"
    echo "FAIL: make-screens did not make every picture"
    exit 1
fi
failures=0
for made in "$work"/*.svg; do
    name=$(basename "$made")
    kept="$top/docs/screens/$name"
    if [ ! -f "$kept" ]; then
        echo "FAIL: docs/screens/$name is missing"
        failures=$((failures + 1))
    elif ! cmp -s "$made" "$kept"; then
        echo "FAIL: docs/screens/$name is not what the programs draw now; its text then and now:"
        diff <(sed -n '/<desc>/,/<\/desc>/p' "$kept") <(sed -n '/<desc>/,/<\/desc>/p' "$made") |
            head -n 20
        failures=$((failures + 1))
    fi
done
for kept in "$top"/docs/screens/*.svg; do
    [ -f "$work/$(basename "$kept")" ] || {
        echo "FAIL: docs/screens/$(basename "$kept") is made by no scene of make-screens"
        failures=$((failures + 1))
    }
done
if [ "$failures" -gt 0 ]; then
    echo "$failures pictures differ; make them again with: ./dev screens"
    exit 1
fi
echo "docs/screens: $(ls "$work"/*.svg | wc -l) pictures, each what the programs draw"
