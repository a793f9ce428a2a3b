#!/usr/bin/env bash
# Runs the real UEFI binaries in OVMF's shell under QEMU (tools/uefi-run) and compares what they
# print, line for line, with what the case expects.
#   uefi_smoke.sh CASE UEFI_RUN TARVIK64_EFI PROBE_EFI SCRATCH_DIR
# Cases:
#   tarvik64       tarvik64.efi with no EC behind its ports: the /ah list, a forced run up to
#                  the autoload patch that says nothing was written and fails, a missing image
#   platform-args  argc/argv through the shell parameters protocol
#   no-shell       an image started without any shell protocol ends with EFI_UNSUPPORTED and
#                  never reaches ShellAppMain
#   old-shell      argc/argv through the older shell interface protocol
#   exit-code      ShellAppMain's 0 / nonzero become EFI_SUCCESS / EFI_UNSUPPORTED
#   memory         memcpy, memmove in both directions, memset, memcmp
#   files          file create, write, read, information, position and delete; the shell's
#                  current directory; the clock; a port read; the runner's copy-back
#   keys           keys typed on the serial console reach the program
set -euo pipefail

case_name=$1 uefi_run=$2 tarvik64=$3 probe=$4 scratch=$5
work="$scratch/$case_name"
rm -rf "$work"
mkdir -p "$work/volume"
volume="$work/volume"
screen="$work/screen.txt"

# run EXPECTED_STATUS BINARY CWD [uefi-run options...] -- ARGS...
run() {
    local expected=$1 binary=$2 cwd=$3 status=0
    shift 3
    # The longest run, the flash run with no EC behind the ports, takes up to 48.4 s by
    # itself (docs/tarvik64.md, "Whole runs") besides the boot.
    "$uefi_run" --binary "$binary" --volume "$volume" --cwd "$cwd" --screen "$screen" \
        --timeout 120 "$@" || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "FAIL: uefi-run ended with $status, expected $expected; transcript $screen" >&2
        exit 1
    fi
}

# The program's output: the lines between the runner's start and status lines, without the
# terminal's escape sequences.
program_output() {
    sed -n '/tarvik-run: start/,/tarvik-run: status/p' "$screen" | tr -d '\r' |
        sed 's/\x1b\[[0-9;=?]*[A-Za-z]//g' | sed '1d;$d'
}

expect_output() {
    local actual="$work/actual.txt" expected="$work/expected.txt"
    program_output >"$actual"
    cat >"$expected"
    if ! diff -u "$expected" "$actual"; then
        echo "FAIL: $case_name: output differs (expected -, actual +); transcript $screen" >&2
        exit 1
    fi
}

# The same with every time of day shown as HH:MM:SS.
expect_output_at_any_time() {
    local actual="$work/actual.txt" expected="$work/expected.txt"
    program_output | sed 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/HH:MM:SS/g' >"$actual"
    cat >"$expected"
    if ! diff -u "$expected" "$actual"; then
        echo "FAIL: $case_name: output differs (expected -, actual +); transcript $screen" >&2
        exit 1
    fi
}

expect_status_line() { # the shell's %lasterror% as the runner printed it
    if ! tr -d '\r' <"$screen" | grep -qx "tarvik-run: status $1"; then
        echo "FAIL: $case_name: no status line '$1'; transcript $screen" >&2
        exit 1
    fi
}

child() {
    mkdir -p "$volume/EFI/TOOLS"
    cp "$probe" "$volume/EFI/TOOLS/CHILD.EFI"
}

case "$case_name" in
tarvik64)
    # The real program in QEMU, where no EC exists and every EC port reads 0xFF: the EC's
    # identity shows as 16 unreadable characters, the waits for the EC run out, and the AC
    # check, which counts a silent EC as no adapter, is skipped with /k. Times are shown as
    # HH:MM:SS.
    #
    # The help list, then the rejection, which is not ended by a line break.
    run 1 "$tarvik64" 'FS0:\EFI\TOOLS' -- X.BIN /ah
    expect_output <<'EOF'

        /r  -> fetch EC ROM code.                
        /u  -> plugged HUSHPT tool. as HUSHPT.exe
        /wx -> wait x(0~9) second(s) to do EC reset by watch-dog timeout only support IT8380
        /cx -> wait x(0~9) second(s) to do Coldboot.  
        /hx -> wait x(0~9) second(s) to do sHutdown.  
        /s  -> update Special ROM type, as MXIC  
        /i  -> don't check EC ID code.           
        /ad -> Autoload Disable                  
        /an -> Autoload oN                       
        /af -> Autoload oFF                      
        /p  -> stay in DOS                       
        /g  -> flash will reserv Gsensor Data ROM for IT8380 
        /v  -> for VPRO system (PS: time >= 4 Second) 
        /o  -> flash i/O port 0:60/64, 1:62/66, 2:68/6C, 3:6A/6E
        /f  -> assign update Flash size 0:64K, 2: 128K, 4:192K, 8:256K
        /y  -> force to update EC ROM, it's non check project name 
        /fx -> assign ROM size to write, 1: 64K, 2: 128K, 4: 192K, 8: 256K
        /bi -> flash burn in test, syntax: tarvik64 filename1 /b filename2
        /br -> flash burn in test, It count the file FlashTimes.NSH 
        /k  -> sKip check the AC adapter.        

EOF
    if ! tr -d '\r' <"$screen" |
        grep -q 'Please kindly to check your parameter\.tarvik-run: status 0x3$'; then
        echo "FAIL: $case_name: no rejection right after the help list; transcript $screen" >&2
        exit 1
    fi

    # An image of another project, forced with /y (and /k) and its autoload disabled: the run
    # goes through flash access with nothing behind the ports. The blank check passes on the
    # 0xFF every port reads, the verify fails where the image is not 0xFF, and after five
    # attempts and the final erase the power action's requests go unanswered: the run ends,
    # every wait bounded, with the end time and code 3 (EFI_UNSUPPORTED to the shell). The file
    # on the volume stays as it was.
    image="$work/NEW.BIN"
    head -c 65536 /dev/zero | tr '\0' '\377' >"$image"
    put() { printf "$2" | dd of="$image" bs=1 seek=$(($1)) conv=notrunc status=none; }
    put 0x40 '\245\245\000\000\000\132\000\000\000'
    put 0x100 'PRJ:KX27M$'
    put 0x120 'VER:1.05.03$'
    put 0x140 'DATE:2015/06/09$'
    mkdir -p "$volume/EFI/TOOLS"
    cp "$image" "$volume/EFI/TOOLS/NEW.BIN"
    run 1 "$tarvik64" 'FS0:\EFI\TOOLS' -- NEW.BIN /y /ad /k
    stars=$(printf '%64s' '' | tr ' ' '*')
    blank=$(for _ in $(seq 64); do printf '+\b*'; done)
    attempt="Erase ====================>
Erasing:$stars   Fine
Blank Check ==============>
Block0: $blank   Fine
 Blank Check success
Update data ==============>
Block0: $stars   Fine
 write success
Verify Check =============>
Block0: -${stars:1}   Bad
 Verfied fail"
    expect_output_at_any_time <<EOF
EC Flash Utility for UEFI Ver 1.15.06.09       Start time HH:MM:SS
M/B  EC Project: ????????????????
M/B  EC Version: 1.????????????????
File EC Project: KX27M
File EC Version: 1.05.03
File EC Build Date: 2015/06/09        Check Sum: DB87
Entry Flash ......                AutoLoad Disabled
Get Flash Part ID=========>    0xff 0xff 0xff      Rom Size(64)K
$attempt
$attempt
$attempt
$attempt
$attempt
Erase ====================>
Erasing:$stars   Fine
Down count to shutdown,  Waitting (0) second(s) .....
End time HH:MM:SS
EOF
    expect_status_line 0x3
    if ! cmp -s "$image" "$volume/EFI/TOOLS/NEW.BIN"; then
        echo "FAIL: $case_name: the image file was changed" >&2
        exit 1
    fi

    # A missing image is reported, and the run ends after the end time with a nonzero code.
    run 1 "$tarvik64" 'FS0:\EFI' -- NOFILE.BIN /k
    expect_output_at_any_time <<'EOF'
EC Flash Utility for UEFI Ver 1.15.06.09       Start time HH:MM:SS
M/B  EC Project: ????????????????
M/B  EC Version: 1.????????????????
Can not open the input file:\EFI\NOFILE.BIN

End time HH:MM:SS
EOF
    expect_status_line 0x3
    ;;
platform-args)
    run 0 "$probe" 'FS0:\' -- args "a b" '50%' 'say "hi"' /o2
    expect_output <<'EOF'
probe main argc=6
argv[0]=FS0:\uefi-probe.efi
argv[1]=args
argv[2]=a b
argv[3]=50%
argv[4]=say "hi"
argv[5]=/o2
EOF
    ;;
no-shell)
    # The child would print "probe main" first if its ShellAppMain ran.
    child
    run 0 "$probe" 'FS0:\EFI\TOOLS' -- launch '\EFI\TOOLS\CHILD.EFI' none args x
    expect_output <<'EOF'
probe main argc=6
info probe status=8000000000000005 size-known=1
child status=8000000000000003
EOF
    ;;
old-shell)
    child
    run 0 "$probe" 'FS0:\EFI\TOOLS' -- launch '\EFI\TOOLS\CHILD.EFI' oldshell args from-old
    expect_output <<'EOF'
probe main argc=6
info probe status=8000000000000005 size-known=1
probe main argc=3
argv[0]=CHILD.EFI
argv[1]=args
argv[2]=from-old
child status=0
EOF
    ;;
exit-code)
    # Seen by a parent the status is whole; the shell's %lasterror% drops its error bit.
    child
    run 0 "$probe" 'FS0:\EFI\TOOLS' -- launch '\EFI\TOOLS\CHILD.EFI' oldshell exit 6
    expect_output <<'EOF'
probe main argc=6
info probe status=8000000000000005 size-known=1
probe main argc=3
child status=8000000000000003
EOF
    run 1 "$probe" 'FS0:\EFI\TOOLS' -- exit 6
    expect_status_line 0x3
    ;;
files)
    echo old >"$volume/OLD.TXT"
    echo kept >"$volume/KEPT.TXT"
    run 0 "$probe" 'FS0:\EFI\TOOLS' -- files
    expect_output <<'EOF'
probe main argc=2
cwd=FS0:\EFI\TOOLS
volumes=1 first=0
delete old=0
write=0 written=16
info probe status=8000000000000005 size-known=1
read size=16 text=probe data 12345
position=0 part=1234
time plausible=1
port62=FF
EOF
    # What the program wrote and deleted shows in the directory; the runner's files do not.
    actual=$(cd "$volume" && find . -type f | sort | tr '\n' ' ')
    if [ "$actual" != "./EFI/PROBE.TXT ./KEPT.TXT " ]; then
        echo "FAIL: files: volume holds '$actual'" >&2
        exit 1
    fi
    if [ "$(cat "$volume/EFI/PROBE.TXT")" != "probe data 12345" ]; then
        echo "FAIL: files: PROBE.TXT holds '$(cat "$volume/EFI/PROBE.TXT")'" >&2
        exit 1
    fi
    ;;
memory)
    run 0 "$probe" 'FS0:\' -- memory
    expect_output <<'EOF'
probe main argc=2
memmove up=0101234589
memmove down=2345676789
memset=0xxx456789
memcmp less=-1 greater=1 equal=0 empty=0 high=1
EOF
    ;;
keys)
    run 0 "$probe" 'FS0:\' --keys 'yN\r\e[A' -- keys 4
    expect_output <<'EOF'
probe main argc=3
key 0 char=0079 scan=0000
key 1 char=004E scan=0000
key 2 char=000D scan=0000
key 3 char=0000 scan=0001
EOF
    ;;
*)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac
echo "PASS: $case_name"
