#!/usr/bin/env bash
# Runs scenarios of tests/real/scenarios.txt on one runner and checks each against the table's
# expectations and, for the runners of the shipped binaries, against the host build's run of the
# same scenario.
#
#   scenarios.sh RUNNER TABLE [NAME...]
#
#   host       the host build on the simulated notebook (tarvik-sim dos / uefi)
#   pcemu      the shipped tarvik15.com on the emulated PC (pcemu), same notebook; must agree
#              with the host run on exit status, the whole screen, standard output, the flash
#              and every port access
#   qemu       the shipped program with the EC model inside (tarvik64-simec.efi) in OVMF's shell
#              (tools/uefi-run --simec); must agree on the console text (times masked), success
#              or failure (all the shell shows of the exit code), the flash and the EC's bytes
#   qemu-real  the shipped tarvik64.efi in OVMF's shell with no EC (every EC port reads 0xFF);
#              must agree with the host run of the scenario (which names --fault ec-absent)
#   dosbox     the shipped tarvik15.com under DOSBox with no EC; must agree on the exit status
#              and standard output (DOSBox shows nothing else)
#
# A scenario runs on the runners its "runners" line names (default: host and pcemu for dos,
# host and qemu for uefi); NAMEs not for this runner are skipped. TARVIK_OUT is the directory of
# the built binaries and tools. Each scenario works in a fresh temporary directory, so runs may go
# side by side. Exit status: 0 when every scenario passed, 1 otherwise.
set -euo pipefail

runner=${1:?usage: scenarios.sh host|pcemu|qemu|qemu-real|dosbox TABLE [NAME...]}
table=${2:?usage: scenarios.sh RUNNER TABLE [NAME...]}
shift 2
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
out=${TARVIK_OUT:-$top/${TARVIK_BUILD:-build}/out}
case "$runner" in
host | pcemu | qemu | qemu-real | dosbox) ;;
*) echo "scenarios: unknown runner $runner" >&2; exit 2 ;;
esac

# What each runner needs, besides the host build's tarvik-sim for the agreement runs.
needed=("$out/tarvik-sim")
case "$runner" in
pcemu) needed+=("$out/pcemu" "$out/tarvik15.com") ;;
qemu) needed+=("$out/tarvik64-simec.efi" "$out/simec-state") ;;
qemu-real) needed+=("$out/tarvik64.efi") ;;
dosbox) needed+=("$out/tarvik15.com") ;;
esac
for f in "${needed[@]}"; do
    [ -f "$f" ] || { echo "scenarios: $f is missing (TARVIK_OUT=$out; ./dev build makes it)" >&2; exit 2; }
done

# ---- the table --------------------------------------------------------------------------

# All scenario names in table order.
scenario_names() { sed -n 's/^scenario[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p' "$table"; }

# The lines of one scenario (from its "scenario" line to the next blank line), comments dropped.
scenario_lines() {
    awk -v name="$1" '
        /^scenario[ \t]/ { inside = ($2 == name); next }
        /^[ \t]*$/ { inside = 0; next }
        /^[ \t]*#/ { next }
        inside { print }' "$table"
}

# Loads one scenario into globals.
load() {
    name=$1 program="" keys="" have_keys=0 cwd='FS0:\' runners="" flash_expect=""
    exit_expect="" fate_expect="" machine=() args=() files=() texts=() stdout_texts=() ec_expect=()
    file_expect=() command_expect=()
    local key rest
    while IFS= read -r line; do
        key=${line%%[[:space:]]*}
        rest=""
        [ "$key" = "$line" ] || rest=${line#*[[:space:]]}
        rest=${rest#"${rest%%[![:space:]]*}"}
        case "$key" in
        program) program=$rest ;;
        runners) runners=$rest ;;
        machine) read -r -a more <<<"$rest"; machine+=("${more[@]}") ;;
        args) read -r -a args <<<"$rest" ;;
        keys) keys=$rest; have_keys=1 ;;
        cwd) cwd=$rest ;;
        file) files+=("$rest") ;;
        expect-exit) exit_expect=$rest ;;
        expect-text) texts+=("$rest") ;;
        expect-stdout) stdout_texts+=("$rest") ;;
        expect-flash) flash_expect=$rest ;;
        expect-ec) ec_expect+=("$rest") ;;
        expect-file) file_expect+=("$rest") ;;
        expect-command) command_expect+=("$rest") ;;
        expect-fate) fate_expect=$rest ;;
        *) echo "scenarios: $name: unknown line '$line'" >&2; return 1 ;;
        esac
    done < <(scenario_lines "$1")
    [ -n "$program" ] || { echo "scenarios: $name: no such scenario or no program line" >&2; return 1; }
    if [ -z "$runners" ]; then
        runners="host pcemu"
        [ "$program" = dos ] || runners="host qemu"
    fi
}

# "file NAME image SIZE [OFFSET TEXT]..." : SIZE bytes of 0xFF with each TEXT at its offset.
make_files() { # directory
    local entry fname kind size
    for entry in "${files[@]}"; do
        read -r -a words <<<"$entry"
        fname=${words[0]} kind=${words[1]:-} size=${words[2]:-}
        [ "$kind" = image ] || { echo "scenarios: $name: unknown file kind '$kind'" >&2; return 1; }
        mkdir -p "$(dirname "$1/$fname")"
        head -c "$size" /dev/zero | tr '\0' '\377' >"$1/$fname"
        local i=3
        while [ $i -lt ${#words[@]} ]; do
            printf '%s' "${words[$((i + 1))]}" |
                dd of="$1/$fname" bs=1 seek=$((words[i])) conv=notrunc status=none
            i=$((i + 2))
        done
    done
}

# ---- one run ------------------------------------------------------------------------------

# The EC byte stream from a tarvik-sim trace: every 8-bit write to an EC port.
ec_stream_of_trace() {
    awk '$1 == "W" {
            p = $2
            if (p == "64" || p == "66" || p == "6c" || p == "6e") t = "C:" $3
            else if (p == "60" || p == "62" || p == "68" || p == "6a") t = "D:" $3
            else next
            printf "%s%s", (n++ ? " " : ""), t
        }' "$1"
}

# Console text as both runners can show it: no carriage returns, no terminal escapes, a '?' for
# every character past ASCII (as the firmware's serial terminal shows them), times of day masked
# (the notebook's clock and the firmware's differ), no blanks at line ends, a line end at the end.
normalize_console() {
    LC_ALL=C sed -e 's/\r//g' -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' -e 's/\x1b[()][A-Za-z0-9]//g' \
        -e 's/[\xc0-\xff][\x80-\xbf]*/?/g' \
        -e 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/hh:mm:ss/g' -e 's/[[:space:]]*$//' | awk '{ print }'
}

# Runs the scenario on runner $1 into directory $2: exit, text, stdout, flash.bin, ec.txt, and
# for DOS runs screen.dump and trace.txt.
run_on() {
    local r=$1 d=$2 status=0
    mkdir -p "$d/volume"
    make_files "$d/volume"
    local key_options=()
    [ "$have_keys" -eq 0 ] || key_options=(--keys "$keys")
    case "$r" in
    host | pcemu)
        local tool=("$out/tarvik-sim" "$program")
        local com=()
        if [ "$r" = pcemu ]; then
            tool=("$out/pcemu")
            com=("$out/tarvik15.com")
        fi
        local extra=(--cwd "$cwd")
        [ "$program" = uefi ] || extra=()
        # The emulated PC logs each DOS call, among them the EXEC of the command interpreter.
        [ "$r" != pcemu ] || [ ${#command_expect[@]} -eq 0 ] || extra+=(--trace-services)
        (cd "$d" && timeout 120 "${tool[@]}" --volume volume "${extra[@]}" "${machine[@]}" \
            "${key_options[@]}" --screen screen.dump --flash-out flash.bin --trace trace.txt \
            -- "${com[@]}" "${args[@]}" >stdout.txt 2>run.log) || status=$?
        touch "$d/trace.txt" "$d/screen.dump"
        ec_stream_of_trace "$d/trace.txt" >"$d/ec.txt"
        if [ "$program" = dos ]; then
            head -n 25 "$d/screen.dump" >"$d/text.txt"
        else
            normalize_console <"$d/screen.dump" >"$d/text.txt"
        fi
        ;;
    qemu | qemu-real)
        local simec=(--simec "${machine[@]}" --flash-out "$d/flash.bin" --ec-stream "$d/ec.txt")
        [ "$r" = qemu ] || simec=()
        timeout 200 "$top/tools/uefi-run" "${simec[@]}" --volume "$d/volume" --cwd "$cwd" \
            "${key_options[@]}" --screen "$d/serial.txt" --timeout 120 -- "${args[@]}" \
            2>"$d/run.log" || status=$?
        # The program's part of the transcript: after the runner's start line, before its
        # status line (which follows the program's last text on the same line when that text
        # has no line end).
        touch "$d/serial.txt"
        tr -d '\r' <"$d/serial.txt" | awk '
            on && /tarvik-run: status/ { sub(/tarvik-run: status.*/, ""); if ($0 != "") print; exit }
            on { print }
            /tarvik-run: start/ { on = 1 }' | normalize_console >"$d/text.txt"
        ;;
    dosbox)
        mkdir -p "$d/home"
        cp "$out/tarvik15.com" "$d/volume/TARVIK15.COM"
        {
            printf '@echo off\r\n'
            printf 'TARVIK15.COM %s > OUT.TXT\r\n' "${args[*]}"
            # A redirection is opened even when its IF fails, so each status has its own label.
            for n in $(seq 255 -1 1); do printf 'if errorlevel %d goto s%d\r\n' "$n" "$n"; done
            printf 'goto s0\r\n'
            for n in $(seq 0 255); do printf ':s%d\r\necho %d> STATUS.TXT\r\ngoto done\r\n' "$n" "$n"; done
            printf ':done\r\n'
        } >"$d/volume/RUN.BAT"
        # A batch started from the command line returns to it only through CALL.
        HOME="$d/home" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 240 dosbox \
            -c "mount c $d/volume" -c "c:" -c "call RUN.BAT" -c exit >"$d/run.log" 2>&1 || {
            echo "dosbox failed or timed out" >>"$d/run.log"
        }
        status=$(tr -d '\r' <"$d/volume/STATUS.TXT" 2>/dev/null || echo none)
        tr -d '\r' <"$d/volume/OUT.TXT" >"$d/stdout.txt" 2>/dev/null || : >"$d/stdout.txt"
        rm -f "$d/volume/TARVIK15.COM" "$d/volume/RUN.BAT" "$d/volume/OUT.TXT" "$d/volume/STATUS.TXT"
        : >"$d/text.txt"
        ;;
    esac
    echo "$status" >"$d/exit"
}

# ---- checks -------------------------------------------------------------------------------

problems=()
problem_prefix=""
problem() { problems+=("$problem_prefix$1"); }

# The table's expectations of a run in $2 on runner $1.
check_expectations() {
    local r=$1 d=$2 got t
    got=$(cat "$d/exit")
    if [ -n "$exit_expect" ]; then
        case "$r" in
        qemu | qemu-real) # the shell tells only success (0) from anything else (1)
            local want=0
            [ "$exit_expect" = 0 ] || want=1
            [ "$got" = "$want" ] || problem "exit: expected $( [ $want = 0 ] && echo success || echo failure ), uefi-run gave $got"
            ;;
        *) [ "$got" = "$exit_expect" ] || problem "exit: expected $exit_expect, got $got" ;;
        esac
    fi
    if [ "$r" != dosbox ]; then
        for t in "${texts[@]}"; do
            grep -qF -- "$t" "$d/text.txt" || problem "the screen lacks \"$t\""
        done
    fi
    if [ "$r" != qemu ] && [ "$r" != qemu-real ]; then
        for t in "${stdout_texts[@]}"; do
            grep -qF -- "$t" "$d/stdout.txt" || problem "standard output lacks \"$t\""
        done
    fi
    if [ -n "$flash_expect" ] && [ -f "$d/flash.bin" ]; then
        if [ "$flash_expect" = erased ]; then
            [ -z "$(tr -d '\377' <"$d/flash.bin" | head -c 1)" ] || problem "the flash is not erased"
        else
            cmp -s "$d/flash.bin" "$d/volume/$flash_expect" ||
                problem "the flash does not hold $flash_expect"
        fi
    fi
    local entry
    for entry in "${file_expect[@]}"; do # NAME SAME: the volume's NAME equals its SAME
        read -r -a words <<<"$entry"
        cmp -s "$d/volume/${words[0]}" "$d/volume/${words[1]}" ||
            problem "${words[0]} does not hold what ${words[1]} holds"
    done
    if [ "$r" = pcemu ]; then
        for t in "${command_expect[@]}"; do
            grep -qF -- "EXEC C:\COMMAND.COM [ /C $t]" "$d/run.log" ||
                problem "the command interpreter never ran \"$t\""
        done
    fi
    if [ -n "$fate_expect" ] && [ "$r" != dosbox ] && [ "$r" != qemu-real ]; then
        # The EC's decision, from the notebook's summary or the state file ...
        grep -qF "fate ${fate_expect//-/ }" "$d/run.log" || problem "the fate is not $fate_expect"
        # ... and in QEMU what the machine itself did.
        if [ "$r" = qemu ]; then
            case "$fate_expect" in
            running) t="the program returned" ;;
            off) t="the machine powered off under the program" ;;
            *) t="the machine was reset under the program" ;;
            esac
            grep -qF "$t" "$d/run.log" || problem "uefi-run did not report \"$t\""
        fi
    fi
    if [ -f "$d/ec.txt" ] && [ "$r" != qemu-real ]; then
        for t in "${ec_expect[@]}"; do
            grep -qF -- "$t" "$d/ec.txt" || problem "the EC never received \"$t\""
        done
    fi
}

same() { # what, host file, real file
    cmp -s "$2" "$3" && return 0
    problem "$1 differs from the host run:"
    problems+=("$({ diff "$2" "$3" || true; } | head -n 20)")
}

# The shipped binary's run ($2) against the host build's ($1).
check_agreement() {
    local h=$1 d=$2 hs rs
    hs=$(cat "$h/exit") rs=$(cat "$d/exit")
    case "$runner" in
    pcemu)
        [ "$hs" = "$rs" ] || problem "exit $rs, the host run $hs"
        same "the screen" "$h/screen.dump" "$d/screen.dump"
        same "standard output" "$h/stdout.txt" "$d/stdout.txt"
        same "the flash" "$h/flash.bin" "$d/flash.bin"
        same "the port trace" "$h/trace.txt" "$d/trace.txt"
        local entry
        for entry in "${file_expect[@]}"; do
            read -r -a words <<<"$entry"
            same "${words[0]}" "$h/volume/${words[0]}" "$d/volume/${words[0]}"
        done
        ;;
    qemu | qemu-real)
        { [ "$hs" = 0 ] && [ "$rs" = 0 ]; } || { [ "$hs" != 0 ] && [ "$rs" = 1 ]; } ||
            problem "uefi-run exit $rs, the host run's exit code $hs"
        same "the console text" "$h/text.txt" "$d/text.txt"
        if [ "$runner" = qemu ]; then
            same "the flash" "$h/flash.bin" "$d/flash.bin"
            same "the EC byte stream" "$h/ec.txt" "$d/ec.txt"
        fi
        ;;
    dosbox)
        [ "$hs" = "$rs" ] || problem "exit $rs, the host run $hs"
        same "standard output" <(tr -d '\r' <"$h/stdout.txt") "$d/stdout.txt"
        ;;
    esac
}

# ---- main ---------------------------------------------------------------------------------

if [ $# -eq 0 ]; then
    mapfile -t selected < <(scenario_names)
else
    selected=("$@")
fi
# TARVIK_SCENARIO_DIR names a directory that keeps the runs (DIR/NAME/RUNNER, and DIR/NAME/host
# beside the runs of the shipped binaries), e.g. for tools/same-output; else they go to a
# temporary directory, removed at the end unless TARVIK_SCENARIO_KEEP is set.
if [ -n "${TARVIK_SCENARIO_DIR:-}" ]; then
    work=$TARVIK_SCENARIO_DIR
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/scenarios.XXXXXX")
    keep=${TARVIK_SCENARIO_KEEP:-0}
    [ "$keep" != 0 ] || trap 'rm -rf "$work"' EXIT
fi

# Elapsed seconds since a start in nanoseconds, as text with two decimals.
seconds_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'; }

passed=0 failed=0 total_start=$(date +%s%N)
for s in "${selected[@]}"; do
    load "$s" || { failed=$((failed + 1)); continue; }
    case " $runners " in
    *" $runner "*) ;;
    *) continue ;;
    esac
    problems=()
    start=$(date +%s%N)
    run_on "$runner" "$work/$s/$runner"
    seconds=$(seconds_since "$start")
    check_expectations "$runner" "$work/$s/$runner"
    if [ "$runner" != host ]; then
        run_on host "$work/$s/host"
        problem_prefix="host run: "
        check_expectations host "$work/$s/host"
        problem_prefix=""
        check_agreement "$work/$s/host" "$work/$s/$runner"
    fi
    if [ ${#problems[@]} -eq 0 ]; then
        passed=$((passed + 1))
        printf 'scenario %s on %s: ok (%s s)\n' "$s" "$runner" "$seconds"
    else
        failed=$((failed + 1))
        printf 'scenario %s on %s: FAILED (%s s)\n' "$s" "$runner" "$seconds"
        printf '    %s\n' "${problems[@]}"
        printf '    run log: %s\n' "$(head -c 600 "$work/$s/$runner/run.log" | tr '\n' ' ')"
    fi
done
printf 'scenarios on %s: %s s in all\n' "$runner" "$(seconds_since "$total_start")"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
