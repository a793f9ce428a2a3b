#!/usr/bin/env bash
# The simulated-EC UEFI build in QEMU (tools/uefi-run --simec) with its probe: the flash the
# probe programmed and the machine's fate must come back in the state file, both when the
# program returns and when the EC switches the machine off under it.
#   simec_probe.sh return|off UEFI-RUN SIMEC-PROBE.EFI
set -euo pipefail
mode=${1:?usage: simec_probe.sh return|off UEFI-RUN SIMEC-PROBE.EFI}
uefi_run=${2:?} probe=${3:?}
[ -f "$probe" ] || { echo "simec_probe: $probe is missing (build the UEFI tree first)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/volume"
status=0
"$uefi_run" --simec --binary "$probe" --flash-out "$work/flash.bin" --ec-stream "$work/ec.txt" \
    --volume "$work/volume" --cwd 'FS0:\' --screen "$work/serial.txt" -- "$mode" \
    2>"$work/run.log" || status=$?

failed=0
fail() { echo "simec_probe $mode: $1" >&2; failed=1; }
[ "$status" -eq 0 ] || fail "uefi-run ended with $status: $(cat "$work/run.log")"
# The first kilobyte holds the pattern with "PRJ:" at 16, the rest of the 64 KB part is still
# erased.
LC_ALL=C awk 'BEGIN { for (i = 0; i < 1024; i++) printf "%c", (i >= 16 && i < 20) ? substr("PRJ:", i - 15, 1) : (i * 7 + 1) % 256
                      for (i = 1024; i < 65536; i++) printf "%c", 255 }' >"$work/expected.bin"
cmp -s "$work/expected.bin" "$work/flash.bin" || fail "the flash does not hold the probe's kilobyte"
grep -q '^C:de C:dc C:05 C:00 C:00 C:00 C:06 D:01 D:08 D:0f' "$work/ec.txt" ||
    fail "the EC's bytes do not begin as the probe sent them: $(head -c 80 "$work/ec.txt")"
case "$mode" in
return) want='fate running' ;;
off) want='fate cold boot (under the program), on again after 3 s' ;;
esac
grep -qF "$want" "$work/run.log" || fail "expected \"$want\", got: $(cat "$work/run.log")"
# The kilobyte carries the project marker: the EC starts from it again after 0xFE.
! grep -q 'ec dead' "$work/run.log" || fail "the EC died over its own firmware: $(cat "$work/run.log")"
[ $failed -ne 0 ] || echo "simec_probe $mode: flash, EC bytes and fate as expected"
exit $failed
