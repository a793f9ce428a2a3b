#!/usr/bin/env bash
# Rehearses an update with both programs on the simulated notebook: an EC of project KX27M,
# version 02.07, and an image built here for the same project. Both programs erase, program and
# verify the flash and then have the EC switch the machine off (tarvik15) or cold-boot it
# (tarvik64 /c5). Each run's status is printed; the demo fails (status 1, after all runs) only
# when a run ends with another status than the one it must give.
# TARVIK_OUT is the directory of the built tools (./dev demo sets it).
set -euo pipefail
out=${TARVIK_OUT:?}
sim="$out/tarvik-sim"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An image of 64 KB of erased flash with the identification texts a real image carries:
# project, version, build date, chip number and an autoload signature.
put() { # offset, bytes (printf format)
    printf "$2" | dd of="$work/vol/EFI/TOOLS/KX27M.BIN" bs=1 seek=$(($1)) conv=notrunc status=none
}
mkdir -p "$work/vol/EFI/TOOLS"
head -c 65536 /dev/zero | tr '\0' '\377' >"$work/vol/EFI/TOOLS/KX27M.BIN"
put 0x0040 '\xa5\xa5\x94\x85\x00\x5a\x00\x00\x7f'
put 0x0200 'PRJ:KX27M$'
put 0x0220 'VER:1.07.03$'
put 0x0240 'DATE:2026/12/01$'
put 0x0260 'IT8587'
cp "$work/vol/EFI/TOOLS/KX27M.BIN" "$work/vol/KX27M.BIN"

section() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

unexpected=0
# Runs a command and tells its exit status against the one expected of it.
expect_status() { # expected status, what it means, command...
    local want=$1 meaning=$2 got=0
    shift 2
    "$@" || got=$?
    if [ "$got" -eq "$want" ]; then
        echo "(exit status $got: $meaning)"
    else
        echo "(exit status $got, expected $want: $meaning)"
        unexpected=$((unexpected + 1))
    fi
}

section "tarvik64 KX27M.BIN /c5 in FS0:\\EFI\\TOOLS (UEFI program, simulated notebook)"
expect_status 0 "flashed, counted down and cold-booted" \
    "$sim" uefi --volume "$work/vol" --cwd 'FS0:\EFI\TOOLS' --ec-project KX27M --flash-size 64 \
    --flash-out "$work/flash-uefi.bin" -- KX27M.BIN /c5

section "tarvik64 KX27M.BIN on a board of another project, answered N"
expect_status 6 "the other project declined" \
    "$sim" uefi --volume "$work/vol" --cwd 'FS0:\EFI\TOOLS' --ec-project RB604 --keys n \
    -- KX27M.BIN

section "tarvik15 KX27M.BIN (DOS program): the final screen"
expect_status 0 "flashed, counted down and switched off" \
    "$sim" dos --volume "$work/vol" --ec-project KX27M --screen "$work/screen.txt" \
    --flash-out "$work/flash-dos.bin" -- KX27M.BIN
head -n 25 "$work/screen.txt"

section "tarvik15 KX27M.BIN with the EC of another project, answered N: the message line"
expect_status 4 "the other project declined, nothing written" \
    "$sim" dos --volume "$work/vol" --ec-project RB604 --keys n --screen "$work/screen.txt" \
    -- KX27M.BIN
sed -n '13p' "$work/screen.txt"

section "The shipped tarvik15.com on the emulated PC, against the same simulated notebook"
expect_status 0 "flashed, counted down and switched off" \
    "$out/pcemu" --volume "$work/vol" --ec-project KX27M --screen "$work/screen-com.txt" \
    --trace "$work/trace-com.txt" -- "$out/tarvik15.com" KX27M.BIN
"$sim" dos --volume "$work/vol" --ec-project KX27M --screen "$work/screen.txt" \
    --trace "$work/trace.txt" -- KX27M.BIN 2>/dev/null || true
if cmp -s "$work/screen.txt" "$work/screen-com.txt" && cmp -s "$work/trace.txt" "$work/trace-com.txt"; then
    echo "the real binary drew the same screen and sent the EC the same $(wc -l <"$work/trace.txt") port accesses"
else
    echo "the real binary and the host build differ" >&2
    unexpected=$((unexpected + 1))
fi

for f in flash-uefi.bin flash-dos.bin; do
    if [ -f "$work/$f" ]; then
        if cmp -s "$work/$f" "$work/vol/KX27M.BIN"; then
            echo "$f: the flash now holds the image"
        else
            echo "$f: the flash does not (yet) hold the image"
        fi
    fi
done

if [ "$unexpected" -ne 0 ]; then
    echo "demo: $unexpected run(s) ended with an unexpected exit status" >&2
    exit 1
fi
