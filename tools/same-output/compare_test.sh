#!/usr/bin/env bash
# compare on two tiny snapshots: the same files give 0; a byte changed in a text, in a binary or
# inside a gzipped trace, a file only in one, or a shipped binary's size moved by more than 1 %
# give 1 and name the file; a size moved by less than 1 %, a host tool's size and a --slow
# section only in BASE give 0 with a note.
# Usage: compare_test.sh COMPARE
set -u
compare=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A snapshot in miniature: one campaign run, one scenario run, the sizes.
make_snapshot() { # dir
    mkdir -p "$1/campaign/host/dos_update-64k_none" "$1/scenarios/host/dos-help/host"
    printf 'campaign host\nscenarios host\nsizes\n' >"$1/sections.txt"
    printf 'case ok\nstatus 0\n' >"$1/campaign/host.txt"
    printf 'end returned\nexit-code 0\nrun-microseconds 2060958\n' \
        >"$1/campaign/host/dos_update-64k_none/state.txt"
    printf '      1 R 66 00\n      1 W 66 80\n      3 R 66 01\n' |
        gzip -n >"$1/campaign/host/dos_update-64k_none/trace.txt.gz"
    printf '\x00\x01\x02\xff\xff' >"$1/campaign/host/dos_update-64k_none/flash.bin"
    printf 'scenario dos-help on host: ok (N s)\n' >"$1/scenarios/host.txt"
    printf '/ah -> Help\n' >"$1/scenarios/host/dos-help/host/stdout.txt"
    mkdir -p "$1/scenarios/pcemu/dos-default-tool/pcemu"
    printf '%s\n' 'pcemu: INT 21h AX=4A00 BX=095E CX=0000 DX=1000 DS=1000 ES=1000' \
        'pcemu: INT 21h AX=3F00 BX=0005 CX=2000 DX=4000 DS=195F ES=1000' 'pcemu:   block 195F, 2048 paragraphs' \
        'pcemu: INT 10h AX=0300 BX=0000 CX=0000 DX=0000' 'pcemu: INT 21h AX=3000 BX=0000 CX=0000 DX=0000 DS=1000 ES=1000' \
        >"$1/scenarios/pcemu/dos-default-tool/pcemu/run.log"
    printf '%s\n' 'Sizes in TOP/build/out' '  64 KB: 38,368 + 131,136                    169,504 B      165.5 KB' \
        '  tarvik64 64 KB chip erase    16.344 s   max 4.000 s     ok 4.1x' >"$1/bench.txt"
    printf 'tarvik-image 371124\ntarvik15.com 20000\ntarvik64.efi 37888\n' >"$1/sizes.txt"
}

# case NAME WANTED-STATUS TEXT-THE-OUTPUT-MUST-HOLD CHANGE-TO-NEW (a shell command run in NEW)
check() {
    local name=$1 want=$2 text=$3 change=$4
    rm -rf "$work/base" "$work/new"
    make_snapshot "$work/base"
    make_snapshot "$work/new"
    (cd "$work/new" && eval "$change")
    local got=0
    "$compare" "$work/base" "$work/new" >"$work/out.txt" 2>&1 || got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name: status $got, expected $want"
        sed 's/^/    /' "$work/out.txt"
        failures=$((failures + 1))
    elif ! grep -qF -- "$text" "$work/out.txt"; then
        echo "FAIL: $name: the output lacks \"$text\""
        sed 's/^/    /' "$work/out.txt"
        failures=$((failures + 1))
    fi
}

check "identical" 0 "the same output" ":"
check "a byte of a text" 1 "DIFFERS campaign/host/dos_update-64k_none/state.txt" \
    "sed -i 's/2060958/2060959/' campaign/host/dos_update-64k_none/state.txt"
check "the first differing line shown" 1 "+ run-microseconds 2060959" \
    "sed -i 's/2060958/2060959/' campaign/host/dos_update-64k_none/state.txt"
check "a byte of a binary" 1 "first difference at byte 0x3" \
    "printf '\x00\x01\x02\xfe\xff' >campaign/host/dos_update-64k_none/flash.bin"
check "a line inside a gzipped trace" 1 "DIFFERS campaign/host/dos_update-64k_none/trace.txt" \
    "printf '      1 R 66 00\n      1 W 66 81\n      3 R 66 01\n' | gzip -n >campaign/host/dos_update-64k_none/trace.txt.gz"
check "the same trace, once gzipped" 0 "the same output" \
    "gzip -dc campaign/host/dos_update-64k_none/trace.txt.gz >campaign/host/dos_update-64k_none/trace.txt && rm campaign/host/dos_update-64k_none/trace.txt.gz"
check "a broken gzip file" 1 "trace.txt: differs (NEW's is no whole gzip file)" \
    "printf x >>campaign/host/dos_update-64k_none/trace.txt.gz"
check "a file only in NEW" 1 "scenarios/host/dos-help/host/extra.txt: only in NEW" \
    ": >scenarios/host/dos-help/host/extra.txt"
check "a file only in BASE" 1 "campaign/host.txt: only in BASE" "rm campaign/host.txt"
check "an empty file made of a full one" 1 "DIFFERS scenarios/host/dos-help/host/stdout.txt" \
    ": >scenarios/host/dos-help/host/stdout.txt"
check "a size 1.5 % larger" 1 "tarvik15.com: 20000 -> 20300 bytes (+1.50 %), more than 1 %" \
    "sed -i 's/20000/20300/' sizes.txt"
check "a size 1.5 % smaller" 1 "tarvik64.efi: 37888 -> 37320 bytes (-1.50 %), more than 1 %" \
    "sed -i 's/37888/37320/' sizes.txt"
check "a size 0.5 % larger" 0 "tarvik15.com: 20000 -> 20100 bytes (+0.50 %), within 1 %" \
    "sed -i 's/20000/20100/' sizes.txt"
check "a host tool 6 % smaller" 0 "tarvik-image: 371124 -> 348856 bytes (-6.00 %) (a host tool: information only)" \
    "sed -i 's/371124/348856/' sizes.txt"
check "a binary gone" 1 "tarvik64.efi only in BASE" "sed -i '/tarvik64.efi/d' sizes.txt"
check "a --slow section only in BASE" 0 "not compared: campaign on qemu, only in BASE" \
    "sed -i 's/^campaign host$/campaign host qemu/' ../base/sections.txt &&
     mkdir -p ../base/campaign/qemu && : >../base/campaign/qemu.txt"
# tarvik15.com's layout moves within 1 %: the addresses and leftover registers of its calls
# and its memory figure follow; what its calls ask for must not.
run_log=scenarios/pcemu/dos-default-tool/pcemu/run.log
check "the program's memory and a buffer's segment moved" 0 "1 files differ only in what follows" \
    "sed -i 's/BX=095E/BX=0968/; s/DS=195F/DS=1969/; s/block 195F/block 1969/' $run_log"
check "a leftover register of a call" 0 "1 files differ only in what follows" \
    "sed -i 's/AX=0300 BX=0000 CX=0000 DX=0000/AX=0300 BX=0000 CX=0B00 DX=0E28/' $run_log"
check "the handle a read names" 1 "DIFFERS $run_log" "sed -i 's/AX=3F00 BX=0005/AX=3F00 BX=0006/' $run_log"
check "the count a read asks for" 1 "+ pcemu: INT 21h AX=3F00 BX=0005 CX=1000 DX=...." \
    "sed -i 's/CX=2000/CX=1000/' $run_log"
check "a service the PC does not offer keeps every register" 1 "DIFFERS $run_log" \
    "sed -i 's/AX=3000 BX=0000 CX=0000 DX=0000 DS=1000/AX=3000 BX=0000 CX=0000 DX=0000 DS=1001/' $run_log"
check "the memory figure of the bench" 0 "1 files differ only in what follows" \
    "sed -i 's/38,368/38,528/; s/169,504/169,664/' bench.txt"
check "a virtual time of the bench" 1 "DIFFERS bench.txt" "sed -i 's/16.344 s/16.345 s/' bench.txt"
check "not a snapshot" 2 "not a snapshot" "rm sections.txt"

[ "$failures" -eq 0 ] && echo "compare: every case as expected"
[ "$failures" -eq 0 ]
