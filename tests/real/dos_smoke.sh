#!/usr/bin/env bash
# Runs a .COM under DOSBox and checks what it wrote to standard output and its exit status.
#   dos_smoke.sh probe DOSPROBE.COM    the DOS platform's probe: its arguments, then "ok" for
#                                      every service group, exit status 3 (its argument count)
#   dos_smoke.sh tarvik15 TARVIK15.COM the shipped program's endings before it touches a port:
#                                      the help, word for word on standard output (status 1),
#                                      a refused parameter (status 1) and the about box
#                                      (status 0), neither of which writes standard output
#                                      (a run with no EC at all is the dos-no-ec scenario)
# DOSBox always exits with 0 itself: each status is turned into a file by "if errorlevel".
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

# One entry per program run: its arguments and its exit status; run N's expected standard
# output is $scratch/expected-N.txt.
run_arguments=()
run_status=()
add_run() { # arguments, status; the expected output on standard input
    cat >"$scratch/expected-${#run_arguments[@]}.txt"
    run_arguments+=("$1")
    run_status+=("$2")
}

case "$mode" in
probe)
    add_run "A.BIN /x" 3 < <(printf 'arg tarvik15\r\narg A.BIN\r\narg /x\r\nok screen\r\nok files\r\nok memory\r\nok time\r\nok keyboard\r\nok ports\r\nok exec\r\n')
    ;;
tarvik15)
    add_run "A.BIN /c5 /ah" 1 < <(printf '%s\r\n' "" \
        "        /ad -> Autoload Disable                  " \
        "        /an -> Autoload oN                       " \
        "        /af -> Autoload oFF                      " \
        "        /ah -> Help                               " \
        "        /cx -> wait x(0~9) second(s) to do Coldboot.  " \
        "        /e  -> Erase EC ROM only. " \
        "        /f  -> assign update Flash size 0:64K, 2: 128K" \
        "        /hx -> wait x(0~9) second(s) to do sHutdown.  " \
        "        /i  -> don't check EC ID code.           " \
        "        /k  -> sKip check the AC adapter.        " \
        "        /m  -> The signature(mirro code) area lastest updated.   " \
        "        /p  -> stay in DOS                       " \
        "        /r  -> fetch EC ROM code.                " \
        "        /s  -> update Special ROM type, as MXIC  " \
        "        /u  -> plugged HUSHPT tool. as HUSHPT.exe" \
        "")
    # Everything else goes to the screen, not to standard output.
    add_run "A.BIN /x" 1 </dev/null
    add_run "" 0 </dev/null
    ;;
*)
    echo "dos_smoke: unknown mode $mode" >&2
    exit 2
    ;;
esac

# "if errorlevel N" holds for a status of N or more: exactly N is "N and not N+1".
commands=(-c "mount c $scratch/c" -c "c:")
for i in "${!run_arguments[@]}"; do
    s=${run_status[$i]}
    commands+=(-c "PROG.COM ${run_arguments[$i]} > OUT$i.TXT")
    commands+=(-c "if errorlevel $s if not errorlevel $((s + 1)) echo $s> STATUS$i.TXT")
done
HOME="$scratch/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 dosbox \
    "${commands[@]}" -c exit >"$scratch/dosbox.log" 2>&1 || {
    echo "dos_smoke: DOSBox failed or timed out" >&2
    cat "$scratch/dosbox.log" >&2
    exit 1
}

failed=0
for i in "${!run_arguments[@]}"; do
    line="$(basename "$com") ${run_arguments[$i]}"
    s=${run_status[$i]}
    if ! cmp -s "$scratch/expected-$i.txt" "$scratch/c/OUT$i.TXT"; then
        echo "dos_smoke: $line: standard output differs; expected, then actual:" >&2
        cat -A "$scratch/expected-$i.txt" >&2
        cat -A "$scratch/c/OUT$i.TXT" >&2 || true
        failed=1
    fi
    if [ "$(cat "$scratch/c/STATUS$i.TXT" 2>/dev/null || true)" != "$(printf '%s\r' "$s")" ]; then
        echo "dos_smoke: $line: the exit status was not $s" >&2
        failed=1
    else
        echo "dos_smoke: $line: exit status $s"
    fi
done
exit $failed
