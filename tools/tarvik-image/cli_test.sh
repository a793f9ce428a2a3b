#!/usr/bin/env bash
# tarvik-image's command line: its exit statuses and errors, and that what it says of an image
# is what tarvik15 and tarvik64 then do with it under tarvik-sim.
# Usage: cli_test.sh TARVIK_IMAGE TARVIK_SIM
set -u
tool=$1
sim=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

expect_status() { # status, description, command...
    local want=$1 what=$2
    shift 2
    "$@" >out.txt 2>err.txt
    local got=$?
    [ "$got" -eq "$want" ] || fail "$what: status $got, expected $want ($(head -c 300 err.txt))"
}

# An image the default simulated notebook (EC NB15A, chip 0x87) takes: markers, a signature
# both programs recognise at 0x40, firmware bytes in the first kilobyte.
make_image() { # file, size
    python3 - "$1" "$2" <<'EOF'
import sys
size = int(sys.argv[2])
image = bytearray(b"\xff" * size)
def put(at, data):
    image[at:at + len(data)] = data
put(0, b"\x02\x00\x10\x00")
put(0x40, bytes([0xA5, 0xA5, 0x00, 0x85, 0x00, 0x5A, 0x00, 0x00, 0x00]))
put(0x100, b"PRJ:NB15A$")
put(0x200, b"VER:1.07.01$")
put(0x280, b"DATE:2015/04/28$")
put(0x300, b"IT8587")
open(sys.argv[1], "wb").write(image)
EOF
}

expect_status 0 "--help" "$tool" --help
grep -q '^usage: tarvik-image info FILE' out.txt || fail "--help prints the usage on stdout"
expect_status 2 "no command" "$tool"
expect_status 2 "an unknown command" "$tool" show NEW.BIN
expect_status 2 "info without a file" "$tool" info
expect_status 2 "autoload without a mode" "$tool" autoload NEW.BIN
expect_status 2 "autoload with two modes" "$tool" autoload NEW.BIN --an --af
expect_status 2 "a flash size no part has" "$tool" autoload NEW.BIN --an --flash 96
expect_status 2 "compare with one file" "$tool" compare NEW.BIN

# Files that cannot be images: named, with the reason, status 3.
expect_status 3 "a missing file" "$tool" info MISSING.BIN
grep -q 'MISSING.BIN: cannot be read' err.txt || fail "the missing file is named: $(cat err.txt)"
mkdir dir.bin
expect_status 3 "a directory" "$tool" info dir.bin
grep -q 'not a regular file' err.txt || fail "a directory is no file: $(cat err.txt)"
: >empty.bin
expect_status 3 "an empty file" "$tool" info empty.bin
grep -q 'empty.bin: the file is empty' err.txt || fail "the empty file is named: $(cat err.txt)"
grep -q 'ROM file is not correct !' out.txt || fail "info still says what tarvik15 does with it"
head -c 300000 /dev/zero >huge.bin
expect_status 3 "a file larger than any flash" "$tool" info huge.bin
grep -q '300,000 bytes, more than the largest EC flash' err.txt || fail "oversized: $(cat err.txt)"
expect_status 3 "autoload of an empty file" "$tool" autoload empty.bin --an
expect_status 3 "compare with an empty read-out" "$tool" compare huge.bin empty.bin

# info: accepted by both, and the figures tarvik15 then shows.
make_image NEW.BIN 65536
expect_status 0 "info of a good image" "$tool" info NEW.BIN
sum=$(sed -n 's/^  checksum (column 16, row 5): \([0-9A-F]\{4\}\)$/\1/p' out.txt)
[ -n "$sum" ] || fail "info shows tarvik15's checksum: $(cat out.txt)"
grep -q "^  | File EC Build Date: 2015/04/28        Check Sum: $sum\$" out.txt ||
    fail "tarvik64's line carries the same checksum"
"$sim" dos --volume . --screen screen.txt -- NEW.BIN /p >/dev/null 2>&1
[ $? -eq 0 ] || fail "tarvik15 flashes the image info accepted"
sed -n 5p screen.txt | grep -q "$sum" || fail "tarvik15 shows checksum $sum: $(sed -n 5p screen.txt)"

# One byte too many for the 64 KB mode: info and tarvik15 refuse it with the same message;
# /f2 takes it.
make_image BIG.BIN 65537
expect_status 1 "info --dos --flash 64 of 65,537 bytes" "$tool" info BIG.BIN --dos --flash 64
grep -q '64 KB mode (without /f2): refuses it: "The ROM file size is over 64K."' out.txt ||
    fail "info gives tarvik15's size message"
grep -q 'size mode needed: /f2 (128 KB)' out.txt || fail "info names /f2"
"$sim" dos --volume . --screen screen.txt -- BIG.BIN /p >/dev/null 2>&1
[ $? -eq 4 ] || fail "tarvik15 refuses 65,537 bytes without /f2"
sed -n 13p screen.txt | grep -q 'The ROM file size is over 64K.' || fail "tarvik15's message"
"$sim" dos --volume . --flash-size 128 -- BIG.BIN /f2 /p >/dev/null 2>&1
[ $? -eq 0 ] || fail "tarvik15 takes 65,537 bytes with /f2"
expect_status 0 "info --dos --flash 128 of 65,537 bytes" "$tool" info BIG.BIN --dos --flash 128
expect_status 0 "info --uefi of 65,537 bytes" "$tool" info BIG.BIN --uefi

# An image the EC cannot start from once flashed: both programs take it, the tool says what
# becomes of the notebook, with a status of its own, and tarvik-sim agrees.
make_image NOPRJ.BIN 65536
printf 'XXX:' | dd of=NOPRJ.BIN bs=1 seek=$((0x100)) conv=notrunc 2>/dev/null
head -c 65536 /dev/zero | tr '\0' '\377' >ERASED.BIN
# (tarvik15 refuses an image without "VER:" such as the erased one: --uefi)
for bad in NOPRJ.BIN "ERASED.BIN --uefi"; do
    expect_status 5 "info of $bad" "$tool" info $bad
    grep -q '^EC start: once flashed, the EC cannot start from this image' out.txt ||
        fail "info of $bad says nothing of the EC's start: $(cat out.txt)"
done
"$sim" uefi --volume . -- ERASED.BIN /p /y >/dev/null 2>&1
[ $? -eq 123 ] || fail "tarvik-sim says the same of ERASED.BIN"
expect_status 0 "info of a good image says nothing of the EC's start" "$tool" info NEW.BIN
grep -q 'EC start' out.txt && fail "a good image: $(grep 'EC start' out.txt)"

# One program's report is that program's only.
expect_status 0 "info --dos" "$tool" info NEW.BIN --dos
grep -q 'tarvik64' out.txt && fail "info --dos shows tarvik64: $(grep tarvik64 out.txt)"
expect_status 0 "info --uefi" "$tool" info NEW.BIN --uefi
grep -q 'tarvik15' out.txt && fail "info --uefi shows tarvik15: $(grep tarvik15 out.txt)"
# A real 64 KB part with a two-block image: tarvik64 takes it for a 128 KB part and fails.
make_image TWO.BIN 131072
expect_status 1 "info --uefi --flash 64 of 128 KB" "$tool" info TWO.BIN --uefi --flash 64
grep -q '^verdict: tarvik64 takes it, and every attempt fails with a 64 KB flash$' out.txt ||
    fail "the verdict of a two-block image on a 64 KB part: $(tail -n 1 out.txt)"
expect_status 0 "info --uefi --flash 128 of 128 KB" "$tool" info TWO.BIN --uefi --flash 128

# The board's identity: what each program shows of it and asks, as tarvik-sim's runs do.
expect_status 0 "info with the board" "$tool" info NEW.BIN --ec-project NB15B --ec-version 1.01.04 \
    --chip-id 85
grep -q '^the board: project NB15B, version 1.01.04 (the EC answers 01.04), chip id 85$' out.txt ||
    fail "the board line: $(cat out.txt)"
grep -q '^  with this board: Old ITE Ver  : 1.01.04; asks "The Chip id of ROM file is different with system. Continue(Y/N)? n" (not with /i), then "The project name of ROM file' out.txt ||
    fail "tarvik15's questions: $(grep 'with this board' out.txt)"
grep -q '^  | M/B  EC Version: 1.01.04$' out.txt || fail "tarvik64's version line"
grep -q "^  with this board: asks \"It's difference project" out.txt || fail "tarvik64's question"
expect_status 0 "info with the image's own board" "$tool" info NEW.BIN --ec-project NB15A
[ "$(grep -c '^  with this board: .*asks nothing$' out.txt)" -eq 2 ] ||
    fail "the image's own board: no questions: $(grep 'with this board' out.txt)"
expect_status 2 "a chip id that is no byte" "$tool" info NEW.BIN --chip-id 1FF

# autoload: the programs differ for /an, so -o writes one file for each; --dos writes one.
expect_status 0 "autoload --an" "$tool" autoload NEW.BIN --an -o OUT.BIN
grep -q 'the two programs patch this image differently' out.txt || fail "/an differs: $(cat out.txt)"
[ -f OUT-tarvik15.BIN ] && [ -f OUT-tarvik64.BIN ] || fail "one file for each program"
expect_status 0 "autoload --ad" "$tool" autoload NEW.BIN --ad -o AD.BIN
[ -f AD.BIN ] || fail "/ad on a 64 KB part: one file, the same for both"
expect_status 0 "autoload --an --dos" "$tool" autoload NEW.BIN --an --dos -o DOS.BIN
# The flash tarvik15 wrote with /an is the file autoload wrote, followed by erased bytes.
"$sim" dos --volume . --flash-out flash.bin -- NEW.BIN /an /p >/dev/null 2>&1
expect_status 0 "compare the /an flash with autoload's image" "$tool" compare DOS.BIN flash.bin
expect_status 1 "compare the /an flash with the unpatched image" "$tool" compare NEW.BIN flash.bin
grep -q 'only bytes 2 and 8 of the autoload signature differ' out.txt ||
    fail "compare points at the signature: $(cat out.txt)"
expect_status 1 "autoload --ah" "$tool" autoload NEW.BIN --ah -o AH.BIN
grep -q '/ah -> Help' out.txt || fail "--ah quotes the help list"
[ -f AH.BIN ] && fail "--ah writes no file"
make_image PLAIN.BIN 65536
printf '\x00' | dd of=PLAIN.BIN bs=1 seek=64 conv=notrunc 2>/dev/null
expect_status 1 "autoload of an image without signature" "$tool" autoload PLAIN.BIN --an

# compare: the first differing address and the count per block; a short read-out.
cp flash.bin changed.bin
printf '\x00\x00\x00' | dd of=changed.bin bs=1 seek=$((0x8000)) conv=notrunc 2>/dev/null
expect_status 1 "compare a changed read-out" "$tool" compare DOS.BIN changed.bin
grep -q '^block 0 (0x00000-0x0FFFF): 3 of 65,536 image bytes differ, the first at 0x08000$' out.txt ||
    fail "block 0's difference: $(cat out.txt)"
head -c 65536 TWO.BIN >ECRom.bin
expect_status 4 "compare a 64 KB read-out of a 128 KB image" "$tool" compare TWO.BIN ECRom.bin

[ "$failures" -eq 0 ] && echo "tarvik-image command line: all checks passed"
exit $((failures > 0))
