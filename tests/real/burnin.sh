#!/usr/bin/env bash
# tarvik64's read-out and its burn-in loop, for real: tarvik64-simec.efi in OVMF's shell under
# QEMU (tools/uefi-run --simec), the EC model's flash carried in \SIMEC.BIN from boot to boot.
#   burnin.sh readout|burnin [UEFI-RUN [TARVIK64-SIMEC.EFI]]
# (defaults: tools/uefi-run and build/out/tarvik64-simec.efi of this tree)
#
#   readout  'tarvik64 X /f2 /r' on a 128 KB part: the dated file the program names on the
#            console is the only new file, and it equals the flash, which the read-out leaves
#            as it was; the EC saw 0xDE 0xDC, 0x03 0x00, 0x03 0x01 and 0xFE after the start-up
#   burnin   tools/burn-in A.BIN B.BIN: 'tarvik64 A.BIN /bi B.BIN' in FS0:\EFI\TOOLS, followed
#            through four boots: the set-up, then three passes that the shell starts from
#            \EFI\BOOT\StartUp.NSH, each an update that ends in the EC's cold boot. Each boot is
#            shown, the passes run A.BIN, B.BIN, A.BIN with the counts 1, 2, 3 in their countdown
#            lines; afterwards FlashTimes.TXT holds "3", the start-up script is the second image's,
#            and the flash holds A.BIN
#   burnin-stops  tools/burn-in without the AC adapter: the first pass does not flash, and the
#            burn-in fails naming it
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
mode=${1:?usage: burnin.sh readout|burnin|burnin-stops [UEFI-RUN [TARVIK64-SIMEC.EFI]]}
uefi_run=${2:-$top/tools/uefi-run}
simec=${3:-$top/${TARVIK_BUILD:-build}/out/tarvik64-simec.efi}
[ -f "$simec" ] || { echo "burnin: $simec is missing (build the UEFI tree first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/burnin.XXXXXX")
[ -n "${TARVIK_BURNIN_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
volume="$work/volume"
mkdir -p "$volume/EFI/BOOT" "$volume/EFI/TOOLS"
# The shell the stick would boot; the set-up writes its files beside it.
printf 'shell' >"$volume/EFI/BOOT/BOOTX64.EFI"

failed=0
fail() { echo "burnin $mode: $1" >&2; failed=1; }

# image FILE STEP VERSION: a 64 KB image the simulated board (project NB15A) takes without a
# question, whose first kilobyte counts in steps of STEP (so that the EC starts from it), with
# its version text; the rest is erased.
image() {
    LC_ALL=C awk -v step="$2" 'BEGIN { for (i = 0; i < 1024; i++) printf "%c", (i * step + 1) % 256
                                      for (i = 1024; i < 65536; i++) printf "%c", 255 }' >"$1"
    put() { printf '%s' "$2" | dd of="$1" bs=1 seek=$(($3)) conv=notrunc status=none; }
    put "$1" 'PRJ:NB15A$' 0x100
    put "$1" "VER:$3\$" 0x120
    put "$1" 'DATE:2015/04/28$' 0x140
}

# The program's console lines of one boot of the transcript, without the terminal's escapes.
boot_lines() { # transcript, boot number
    awk -v want="tarvik-run: boot $2" '
        { sub(/\r$/, "") }
        /^tarvik-run: boot / { on = index($0, want) == 1 && length($0) == length(want); next }
        on' "$1" | sed 's/\x1b\[[0-9;=?]*[A-Za-z]//g' | tr -d '\r'
}

case "$mode" in
readout)
    LC_ALL=C awk 'BEGIN { for (i = 0; i < 131072; i++) printf "%c", (i * 31 + int(i / 256)) % 256 }' \
        >"$work/flash.bin"
    status=0
    "$uefi_run" --simec --binary "$simec" --flash-size 128 --flash-in "$work/flash.bin" \
        --flash-out "$work/after.bin" --ec-stream "$work/ec.txt" --volume "$volume" \
        --cwd 'FS0:\EFI\TOOLS' --screen "$work/screen.txt" -- X /f2 /r 2>"$work/run.log" ||
        status=$?
    # The read-out ends with code 1 by design, which the shell shows as 0x3.
    [ "$status" -eq 1 ] || fail "uefi-run ended with $status: $(cat "$work/run.log")"
    named=$(tr -d '\r' <"$work/screen.txt" | sed 's/\x1b\[[0-9;=?]*[A-Za-z]//g' |
        sed -n 's/.*Waitting to write data to the input file : \\EFI\\TOOLS\\\(ECRom[0-9]\{8\}\.bin\).*/\1/p')
    made=$(cd "$volume/EFI/TOOLS" && ls)
    if [ -z "$named" ] || [ "$made" != "$named" ]; then
        fail "the console names '${named:-nothing}', the directory holds '$made'"
    elif ! cmp -s "$work/flash.bin" "$volume/EFI/TOOLS/$named"; then
        fail "$named is not the flash"
    fi
    cmp -s "$work/flash.bin" "$work/after.bin" || fail "the read-out changed the flash"
    # each block read twice: the second read checks the first
    grep -q ' C:de C:dc C:03 C:00 C:03 C:00 C:03 C:01 C:03 C:01 C:fe$' "$work/ec.txt" ||
        fail "the EC's bytes end otherwise: $(tail -c 80 "$work/ec.txt")"
    for block in 0 1; do
        tr -d '\r' <"$work/screen.txt" | grep -q "^Block $block:\*\{64\}$" ||
            fail "no progress line for block $block"
    done
    [ $failed -ne 0 ] || echo "burnin readout: $named equals the 128 KB flash"
    ;;
burnin)
    image "$work/A.BIN" 7 1.07.01
    image "$work/B.BIN" 13 1.07.02
    # The notebook's firmware before the test: the EC starts from it at the set-up's restart.
    image "$work/old.bin" 3 1.06.00
    # Shown as it runs, and kept for the checks.
    set +e
    TARVIK_OUT=$(dirname "$simec") "$top/tools/burn-in" --stick "$work/stick" \
        --flash-in "$work/old.bin" --flash-out "$work/flash.bin" -- "$work/A.BIN" "$work/B.BIN" \
        2>&1 | tee "$work/run.log"
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" -eq 0 ] || fail "burn-in ended with $status"
    grep -q '^boot 1| .*Create AutoRun File : StartUp.NSH' "$work/run.log" ||
        fail "boot 1's set-up was not shown"
    pass=0
    for expected in A B A; do
        pass=$((pass + 1))
        grep -q "^boot $((pass + 1))| .*> tarvik64 $expected.BIN /ad /c5 /v /br" "$work/run.log" ||
            fail "boot $((pass + 1)) was not shown running $expected.BIN"
        grep -q "^  pass $pass (boot $((pass + 1))), $expected.BIN: verified, counted $pass, cold boot\$" \
            "$work/run.log" || fail "pass $pass did not run $expected.BIN with the count $pass"
    done
    grep -q 'tarvik64-simec: fate cold boot' "$work/run.log" ||
        fail "the last pass did not end in a cold boot"
    [ "$(cat "$work/stick/EFI/BOOT/FlashTimes.TXT")" = 3 ] ||
        fail "FlashTimes.TXT holds '$(cat "$work/stick/EFI/BOOT/FlashTimes.TXT")'"
    cmp -s "$work/stick/EFI/BOOT/StartUp.NSH" "$work/stick/EFI/BOOT/ecBurnIn2nd.NSH" ||
        fail "StartUp.NSH is not the second image's script for the next pass"
    # Each script byte for byte, from the formats of its lines: the first four end in a line
    # feed, the last in a blank, a carriage return and a line feed.
    script() { # copy line, image
        printf '%s\n' 'FS0:'
        printf 'cd \\EFI\\BOOT\n'
        printf '%s\n' "$1"
        printf 'cd %s\n' '\EFI\TOOLS'
        printf 'tarvik64 %s /ad /c5 /v /br %c%c' "$2" $'\r' $'\n'
    }
    cmp -s "$work/stick/EFI/BOOT/ecBurnIn1st.NSH" <(script 'cp -q ecBurnIn2ND.NSH StartUp.NSH' A.BIN) ||
        fail "ecBurnIn1st.NSH holds $(od -c "$work/stick/EFI/BOOT/ecBurnIn1st.NSH" | tail -n 3)"
    cmp -s "$work/stick/EFI/BOOT/ecBurnIn2nd.NSH" <(script 'cp -q ecBurnIn1ST.NSH StartUp.NSH' B.BIN) ||
        fail "ecBurnIn2nd.NSH holds $(od -c "$work/stick/EFI/BOOT/ecBurnIn2nd.NSH" | tail -n 3)"
    cmp -s "$work/A.BIN" "$work/flash.bin" || fail "the flash does not hold A.BIN"
    [ $failed -ne 0 ] || echo "burnin: three passes A, B, A; FlashTimes.TXT 3; the flash holds A.BIN"
    ;;
burnin-stops)
    # Without the AC adapter the set-up runs (it asks nothing of it) and the first pass ends
    # with the program's message and the machine on: the loop stops there, and so must the test.
    image "$work/A.BIN" 7 1.07.01
    status=0
    TARVIK_OUT=$(dirname "$simec") "$top/tools/burn-in" --passes 2 --ac off -- "$work/A.BIN" \
        >"$work/run.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "burn-in ended with $status: $(cat "$work/run.log")"
    grep -q '^  pass 1 (boot 2), A.BIN: ran and did not verify: Not found the AC adapter' \
        "$work/run.log" || fail "the pass that did not flash is not named: $(cat "$work/run.log")"
    [ $failed -ne 0 ] || echo "burnin-stops: the pass without the AC adapter fails the burn-in"
    ;;
*)
    echo "burnin: unknown mode $mode" >&2
    exit 2
    ;;
esac
[ $failed -eq 0 ] || echo "burnin $mode: work directory $work" >&2
exit $failed
