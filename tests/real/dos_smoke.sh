#!/usr/bin/env bash
# Runs a .COM under DOSBox and checks what it wrote to standard output and its exit status.
#   dos_smoke.sh probe DOSPROBE.COM    the DOS platform's probe: its arguments, then "ok" for
#                                      every service group, exit status 3 (its argument count)
#   dos_smoke.sh tarvik15 TARVIK15.COM the shipped program's help option: the option list on
#                                      standard output, exit status 1
# DOSBox always exits with 0 itself: the status is turned into a file by "if errorlevel".
set -euo pipefail

mode=${1:?usage: dos_smoke.sh probe|tarvik15 FILE.COM}
com=${2:?usage: dos_smoke.sh probe|tarvik15 FILE.COM}
if [ ! -f "$com" ]; then
    echo "dos_smoke: $com is missing (build the DOS tree first)" >&2
    exit 1
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/c" "$scratch/home"
cp "$com" "$scratch/c/PROG.COM"

case "$mode" in
probe)
    arguments="A.BIN /x"
    status=3
    printf 'arg tarvik15\r\narg A.BIN\r\narg /x\r\nok screen\r\nok files\r\nok memory\r\nok time\r\nok keyboard\r\nok ports\r\nok exec\r\n' \
        >"$scratch/expected.txt"
    ;;
tarvik15)
    arguments="A.BIN /ah"
    status=1
    ;;
*)
    echo "dos_smoke: unknown mode $mode" >&2
    exit 2
    ;;
esac

# "if errorlevel N" holds for a status of N or more: exactly N is "N and not N+1".
HOME="$scratch/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox \
    -c "mount c $scratch/c" -c "c:" \
    -c "PROG.COM $arguments > OUT.TXT" \
    -c "if errorlevel $status if not errorlevel $((status + 1)) echo $status> STATUS.TXT" \
    -c exit >"$scratch/dosbox.log" 2>&1 || {
    echo "dos_smoke: DOSBox failed or timed out" >&2
    cat "$scratch/dosbox.log" >&2
    exit 1
}

failed=0
if [ "$mode" = probe ]; then
    if ! cmp -s "$scratch/expected.txt" "$scratch/c/OUT.TXT"; then
        echo "dos_smoke: standard output differs; expected, then actual:" >&2
        cat -A "$scratch/expected.txt" >&2
        cat -A "$scratch/c/OUT.TXT" >&2 || true
        failed=1
    fi
else
    # The option list itself is the program's business; that it reached standard output
    # shows the arguments, the redirection and the exit arrived.
    if ! grep -q '/ah -> Help' "$scratch/c/OUT.TXT" 2>/dev/null; then
        echo "dos_smoke: no option list on standard output:" >&2
        cat -A "$scratch/c/OUT.TXT" >&2 || true
        failed=1
    fi
fi
if [ "$(cat "$scratch/c/STATUS.TXT" 2>/dev/null || true)" != "$(printf '%s\r' "$status")" ]; then
    echo "dos_smoke: the exit status was not $status" >&2
    failed=1
fi
if [ $failed -eq 0 ]; then
    echo "dos_smoke: $(basename "$com") $arguments: output as expected, exit status $status"
fi
exit $failed
