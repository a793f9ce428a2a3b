#!/usr/bin/env bash
# Both programs update the simulated notebook, drawn in their own colours: tarvik64 a 256 KB
# part (every operation's progress lines and the countdown), tarvik15 in 64 KB and in 128 KB
# mode (the framed screen at two moments of the run and at its end), each with the flash
# before and after. Then the shipped binaries: tarvik15.com on the emulated PC and
# tarvik64-simec.efi in QEMU, each shown to leave the same flash as the host build.
#
# The notebook is a KX27M board running firmware 1.07.02 (64 KB); the images are 1.07.03 for
# the same project. A run's moment is shown by running it again with a port budget
# (--max-ports), which stops it there: the screen is the program's own at that access.
# The demo fails (status 1, after all runs) when a run ends with another status than the one it
# must give, or a flash is not what it must be.
# TARVIK_OUT is the directory of the built tools (./dev demo sets it).
set -euo pipefail
out=${TARVIK_OUT:?}
export TARVIK_OUT="$out"
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
sim="$out/tarvik-sim"
work=$(mktemp -d)
qemu_pid=""
cleanup() {
    if [ -n "$qemu_pid" ]; then
        kill -- -"$qemu_pid" 2>/dev/null || true
        wait "$qemu_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# ---- the images --------------------------------------------------------------------------

# put and firmware (tools/images.sh) make the images.
source "$top/tools/images.sh"
mkdir -p "$work/vol/EFI/TOOLS" "$work/dos" "$work/qemu/EFI/TOOLS"
firmware "$work/old.bin" 64 1.07.02 2026/06/10
firmware "$work/vol/EFI/TOOLS/K256.BIN" 256 1.07.03 2026/12/01
firmware "$work/dos/K64.BIN" 64 1.07.03 2026/12/01
firmware "$work/dos/K128.BIN" 128 1.07.03 2026/12/01
cp "$work/vol/EFI/TOOLS/K256.BIN" "$work/qemu/EFI/TOOLS/"
# The EC answers its version without the leading "1.", which both programs put before it.
board=(--ec-project KX27M --ec-version 07.02 --flash-in "$work/old.bin")

# QEMU takes longest: it runs meanwhile, in a process group of its own (so that an interrupted
# demo ends it), and is shown last.
set -m
(cd "$top" && exec tools/uefi-run --simec "${board[@]}" --flash-size 256 \
    --flash-out "$work/flash-qemu.bin" --volume "$work/qemu" --cwd 'FS0:\EFI\TOOLS' \
    --screen "$work/qemu-screen.txt" -- K256.BIN /c5 </dev/null >"$work/qemu.txt" 2>&1) &
qemu_pid=$!
set +m

# ---- showing them ------------------------------------------------------------------------

section() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

unexpected=0
# Tells a run's exit status against the one expected of it.
judge() { # got, expected, what it means
    if [ "$1" -eq "$2" ]; then
        echo "(exit status $1: $3)"
    else
        echo "(exit status $1, expected $2: $3)"
        unexpected=$((unexpected + 1))
    fi
}

hash16() { sha256sum | cut -c1-16; }
block() { dd if="$1" bs=65536 skip="$2" count=1 status=none; }
erased=$(head -c 65536 /dev/zero | tr '\0' '\377' | hash16)
# The flash in 64 KB blocks: the start of each block's sha256, the markers it carries, and
# with an image whether the block now holds the image's.
digest() { # title, flash file[, image file]
    local size b h what
    if [ ! -f "$2" ]; then
        echo "$1: no flash was saved"
        unexpected=$((unexpected + 1))
        return
    fi
    size=$(stat -c %s "$2")
    echo "$1, sha256 of each 64 KB block:"
    for ((b = 0; b < size / 65536; b++)); do
        h=$(block "$2" "$b" | hash16)
        if [ "$h" = "$erased" ]; then
            what="erased"
        else
            what=$(block "$2" "$b" | LC_ALL=C grep -aoE 'PRJ:[^$]{1,16}|VER:[^$]{1,30}' |
                paste -sd ' ' || true)
            what=${what:-code}
        fi
        if [ $# -ge 3 ]; then
            if [ "$h" = "$(block "$3" "$b" | hash16)" ]; then
                what="$what  = the image's block $b"
            else
                what="$what  NOT the image's block $b"
                unexpected=$((unexpected + 1))
            fi
        fi
        printf '  block %d  %s  %s\n' "$b" "$h" "$what"
    done
}

# The flash a run starts from: the old firmware, erased behind it.
before() { # KB
    local f="$work/before$1.bin"
    { cat "$work/old.bin"; head -c $((($1 - 64) * 1024)) /dev/zero | tr '\0' '\377'; } >"$f"
    echo "$f"
}

# A screen drawn by --show-screen (standard error) without its summary line and without the
# empty rows below the last one that shows anything.
screen_of() { sed '$d' "$1" | awk 'NF == 0 { blank++; next } { while (blank) { print ""; blank-- } print }'; }
# tarvik-sim's summary line, and any other long line of the tools, folded at 80 columns.
summary_of() { tail -n 1 "$1" | fold -s -w 80; }
ports_of() { sed -n 's/.*, \([0-9]*\) port accesses.*/\1/p' "$1"; }
time_of() { sed -n 's/.*virtual time \([0-9.]*\) s.*/\1/p' "$1" | grep . || echo 0; }

section "The notebook and the images"
echo "A KX27M board whose EC runs firmware 1.07.02 from the first 64 KB of its flash."
echo "Images of 1.07.03 for the same project: K256.BIN (256 KB) for tarvik64,"
echo "K64.BIN and K128.BIN for tarvik15. Each run starts from the board as it came;"
echo "the notebook's time is virtual, so a run of ten seconds takes a fraction of one."

# ---- tarvik64 ----------------------------------------------------------------------------

section "tarvik64 K256.BIN /c5 on a 256 KB part (UEFI program, simulated notebook)"
digest "The flash before" "$(before 256)"
got=0
"$sim" uefi --volume "$work/vol" --cwd 'FS0:\EFI\TOOLS' "${board[@]}" --flash-size 256 \
    --flash-out "$work/flash-uefi.bin" --show-screen -- K256.BIN /c5 >/dev/null 2>"$work/run.txt" ||
    got=$?
echo "The console, with the lines that scrolled off its top:"
screen_of "$work/run.txt"
summary_of "$work/run.txt"
judge "$got" 0 "flashed, counted down and cold-booted"
digest "The flash after" "$work/flash-uefi.bin" "$work/vol/EFI/TOOLS/K256.BIN"

# ---- tarvik15 ----------------------------------------------------------------------------

# The whole run first (its port count places the moments), then the run again up to 30% and
# 75% of those accesses, then the whole run's end screen.
dos_update() { # title, flash KB, image, arguments...
    local title=$1 kb=$2 image=$3 got=0 total n
    shift 3
    section "$title"
    digest "The flash before" "$(before "$kb")"
    "$sim" dos --volume "$work/dos" "${board[@]}" --flash-size "$kb" --show-screen \
        --flash-out "$work/flash-dos$kb.bin" --screen "$work/screen-dos$kb.txt" \
        --trace "$work/trace-dos$kb.txt" -- "$@" >/dev/null 2>"$work/run.txt" || got=$?
    total=$(ports_of "$work/run.txt")
    for percent in 30 75; do
        n=$((total * percent / 100))
        "$sim" dos --volume "$work/dos" "${board[@]}" --flash-size "$kb" --show-screen \
            --max-ports "$n" -- "$@" >/dev/null 2>"$work/moment.txt" || true
        printf 'After %d of its %d port accesses, at %.2f s of virtual time:\n' "$n" "$total" \
            "$(time_of "$work/moment.txt")"
        screen_of "$work/moment.txt"
    done
    echo "At the end:"
    screen_of "$work/run.txt"
    summary_of "$work/run.txt"
    judge "$got" 0 "flashed, counted down and switched off"
    digest "The flash after" "$work/flash-dos$kb.bin" "$work/dos/$image"
}
dos_update "tarvik15 K64.BIN in 64 KB mode (DOS program, simulated notebook)" 64 K64.BIN K64.BIN
dos_update "tarvik15 K128.BIN /f2 in 128 KB mode, on a 128 KB part" 128 K128.BIN K128.BIN /f2

# ---- the shipped binaries ----------------------------------------------------------------

section "The shipped binaries against the same notebook"
got=0
"$out/pcemu" --volume "$work/dos" "${board[@]}" --flash-size 128 \
    --flash-out "$work/flash-com.bin" --screen "$work/screen-com.txt" \
    --trace "$work/trace-com.txt" -- "$out/tarvik15.com" K128.BIN /f2 >/dev/null 2>"$work/run.txt" ||
    got=$?
echo "tarvik15.com K128.BIN /f2 on the emulated PC:"
summary_of "$work/run.txt"
judge "$got" 0 "flashed, counted down and switched off"
if cmp -s "$work/flash-com.bin" "$work/flash-dos128.bin" &&
    cmp -s "$work/screen-com.txt" "$work/screen-dos128.txt" &&
    cmp -s "$work/trace-com.txt" "$work/trace-dos128.txt"; then
    echo "  flash sha256 $(hash16 <"$work/flash-com.bin"), the host build's; the same screen, and the"
    echo "  same $(wc -l <"$work/trace-com.txt") port accesses in the same order"
else
    echo "  the real binary and the host build differ (flash, screen or port accesses)"
    unexpected=$((unexpected + 1))
fi

echo "tarvik64-simec.efi K256.BIN /c5 in QEMU with OVMF's shell, the EC model inside:"
got=0
wait "$qemu_pid" || got=$?
qemu_pid=""
if [ "$got" -eq 0 ]; then
    { grep '^uefi-run: ' "$work/qemu.txt" || true; } | fold -s -w 78 | sed 's/^/  /'
else
    tail -n 5 "$work/qemu.txt" | fold -s -w 78 | sed 's/^/  /'
fi
judge "$got" 0 "flashed, counted down and cold-booted"
if [ -f "$work/flash-qemu.bin" ] && cmp -s "$work/flash-qemu.bin" "$work/flash-uefi.bin"; then
    echo "  flash sha256 $(hash16 <"$work/flash-qemu.bin"), the host build's"
else
    echo "  the flash QEMU left differs from the host build's"
    unexpected=$((unexpected + 1))
fi

if [ "$unexpected" -ne 0 ]; then
    echo "demo: $unexpected run(s) or flash(es) were not what they must be" >&2
    exit 1
fi
