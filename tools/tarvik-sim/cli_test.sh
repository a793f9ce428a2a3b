#!/usr/bin/env bash
# tarvik-sim's command line: help, refused options and their status, and that the EC answers
# what the options say; pcemu's own statuses and lines beside them. Usage: cli_test.sh TARVIK_SIM
# PCEMU
set -u
sim=$1
pcemu=$2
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
    [ "$got" -eq "$want" ] || fail "$what: status $got, expected $want ($(head -c 200 err.txt))"
}

expect_status 0 "--help" "$sim" --help
grep -q '^usage: tarvik-sim uefi|dos' out.txt || fail "--help prints the usage on stdout"
expect_status 0 "dos --help" "$sim" dos --help
grep -q -- '--fault NAME' out.txt || fail "dos --help prints the options"
grep -q '^exit status:' out.txt && grep -q '123 when' out.txt || fail "--help lists the exit statuses"
# The tool's own errors have a status no program uses (the programs' are 0 to 7).
expect_status 64 "no arguments" "$sim"
expect_status 64 "unknown option" "$sim" dos --no-such-option 1 --
expect_status 64 "a date that does not exist" "$sim" dos --date 2015-02-29T10:00:00 --
expect_status 64 "a flash size the EC does not come in" "$sim" uefi --flash-size 96 --
expect_status 64 "an unknown fault" "$sim" uefi --fault no-such-fault --
expect_status 64 "a volume fault before its volume" "$sim" uefi --fault read=1 --
head -c 131072 /dev/zero >flash128.bin
expect_status 64 "flash contents larger than the part" "$sim" uefi --flash-in flash128.bin --
grep -q 'flash128.bin' err.txt || fail "the refused flash file is named"
expect_status 64 "pcemu: an option it does not know" "$pcemu" --no-such-option 1 -- X.COM
grep -q '^pcemu: unknown option' err.txt || fail "pcemu names itself: $(cat err.txt)"
expect_status 0 "pcemu --help" "$pcemu" --help
grep -q '^exit status:' out.txt && grep -q '123 when' out.txt || fail "pcemu --help lists the exit statuses"
expect_status 125 "pcemu: a .COM that is not there" "$pcemu" -- NO-SUCH.COM
grep -q '^pcemu: tarvik15: no exit code' err.txt || fail "pcemu's summary line: $(cat err.txt)"

# image FILE PROJECT-TEXT: 64 KB the board takes, with a non-0xFF first byte unless PROJECT-TEXT
# is empty; then it is all 0xFF but for the version.
image() {
    head -c 65536 /dev/zero | tr '\0' '\377' >"$1"
    [ -z "$2" ] || printf '\002%s' "$2" | dd of="$1" conv=notrunc status=none
    printf 'VER:1.07.01$' | dd of="$1" bs=1 seek=512 conv=notrunc status=none
}
mkdir top
image top/NEW.BIN 'PRJ:NB15A$'
image top/NOPRJ.BIN 'NB15A'
image top/ERASED.BIN ''
# The program's own endings keep their codes: no AC adapter is 2, not a tool error.
(cd top && expect_status 2 "dos, no AC adapter" "$sim" dos --ac off -- NEW.BIN /p)
(cd top && expect_status 2 "uefi, no AC adapter" "$sim" uefi --ac off -- NEW.BIN /p)
# A flash the EC cannot start from: the run "succeeds", the notebook would not come back on.
for program in dos uefi; do
    yes=/y
    [ $program = uefi ] || yes=""
    expect_status 0 "$program: a good image" "$sim" $program --volume top -- NEW.BIN /p
    grep -q 'cannot start' err.txt && fail "$program: a good image said the EC cannot start"
    for bad in NOPRJ.BIN ERASED.BIN; do
        # Without "PRJ:" each program asks whether to go on: tarvik15 is answered, tarvik64 told.
        expect_status 123 "$program: $bad, which the EC cannot start from" \
            "$sim" $program --volume top --keys y -- $bad /p $yes
        grep -q '^tarvik-sim: the EC cannot start from the flash' err.txt ||
            fail "$program: $bad: no line says the EC cannot start: $(cat err.txt)"
    done
done
# The version as a technician reads it off the screen is the one the screens show again.
"$sim" dos --volume top --ec-version 1.03.01 --screen screen.txt -- NEW.BIN /p >/dev/null 2>&1
grep -q 'Old ITE Ver  : 1.03.01 ' screen.txt || fail "DOS shows --ec-version 1.03.01 otherwise"
"$sim" uefi --volume top --ec-version 1.03.01 -- NEW.BIN /p 2>/dev/null | tr -d '\r' >out.txt
grep -q '^M/B  EC Version: 1.03.01$' out.txt || fail "UEFI shows --ec-version 1.03.01 otherwise"
# One default directory whatever the volume: --volume . finds the image where no --volume does.
(cd top && expect_status 0 "uefi without --volume" "$sim" uefi -- NEW.BIN /p)
(cd top && expect_status 0 "uefi --volume ." "$sim" uefi --volume . -- NEW.BIN /p)
expect_status 0 "uefi --volume top" "$sim" uefi --volume top -- NEW.BIN /p

# --ec-project KX27M: the EC answers 0x92 with KX27M$ (read back from 0x62 in this order).
mkdir vol
"$sim" uefi --volume vol --ec-project KX27M --trace trace.txt -- NEW.BIN >out.txt 2>err.txt
grep -q 'tarvik64: exit code' err.txt || fail "the summary names the exit code: $(cat err.txt)"
grep '^R 62 ' trace.txt | awk '{print $3}' | tr '\n' ' ' | grep -q '4b 58 32 37 4d 24' ||
    fail "--ec-project KX27M is answered as KX27M\$"
grep -q '^W 66 92$' trace.txt || fail "the trace has one 'W PORT VALUE' line per write"

# --screen for DOS: 25 rows of text, then 25 rows of 80 attribute bytes in hex.
"$sim" dos --volume vol --screen screen.txt -- >/dev/null 2>&1
[ "$(wc -l <screen.txt)" -eq 50 ] || fail "the DOS screen file has 50 rows"
tail -n 25 screen.txt | grep -qvE '^[0-9a-f]{160}$' && fail "attribute rows are 160 hex digits"
head -n 1 screen.txt | grep -q '╔' || fail "the DOS screen is UTF-8 from code page 437"

# --show-screen: the DOS screen in colour on stderr before the summary, stdout as without it.
"$sim" dos --volume vol -- >plain.txt 2>/dev/null
"$sim" dos --volume vol --show-screen -- >out.txt 2>err.txt
cmp -s plain.txt out.txt || fail "--show-screen leaves standard output as it was"
[ "$(wc -l <err.txt)" -eq 26 ] || fail "--show-screen draws 25 rows, then the summary"
sed -n '26p' err.txt | grep -q '^tarvik-sim: tarvik15: exit code' || fail "the summary comes last"
head -n 1 err.txt | grep -q "^$(printf '\033')\[0;37;44m╔" ||
    fail "the about box's frame is light grey on blue, code page 437 as UTF-8"
head -n 25 err.txt | grep -v '^$' | grep -qv "$(printf '\033')\[0m\$" &&
    fail "every drawn row ends with the colours reset"

# --picture and --picture-at: SVG pictures of the screen; a moment that never came is the tool's
# error, names the file and writes nothing.
"$sim" dos --volume vol --picture end.svg --picture-at "text=USAGE : tarvik15" about.svg -- \
    >/dev/null 2>err.txt || fail "pictures of the about box: $(cat err.txt)"
head -c 200 end.svg | grep -q '<svg xmlns="http://www.w3.org/2000/svg" width="800" height="500"' ||
    fail "--picture writes an SVG of 80 x 25 cells of 10 x 20 pixels"
cmp -s end.svg about.svg || fail "the about box's moment is the screen it ends with"
"$sim" dos --volume vol --picture-at "text=Flash Completely !" never.svg -- >/dev/null 2>err.txt &&
    fail "a moment that never came is an error"
grep -q 'never.svg not written' err.txt || fail "the unmade picture is named: $(cat err.txt)"
[ -e never.svg ] && fail "no picture of a moment that never came"
for bad in "ports=0 x.svg" "time=1.2345678 x.svg" "when=3 x.svg" "text=A"; do
    # shellcheck disable=SC2086
    "$sim" uefi --picture-at $bad -- >/dev/null 2>err.txt && fail "--picture-at $bad is refused"
    grep -q -- '--picture-at' err.txt || fail "--picture-at $bad: the error names the option"
done

[ "$failures" -eq 0 ] && echo "tarvik-sim command line: all checks passed"
exit $((failures > 0))
