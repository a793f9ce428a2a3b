# Sourced by the scripts that rehearse on the simulated notebook (tools/demo.sh,
# tools/screens/make-screens): images of a KX27M board's firmware made from nothing.

put() { # file, offset, bytes (printf format)
    printf "$3" | dd of="$1" bs=1 seek=$(($2)) conv=notrunc status=none
}
# KB of erased flash with the identification texts a real image carries (autoload signature,
# project, version, build date, chip number) and 28 KB of code in each 64 KB block that
# differs by version and block.
firmware() { # file, KB, version, build date
    local f=$1 kb=$2 b
    head -c $(($2 * 1024)) /dev/zero | tr '\0' '\377' >"$f"
    put "$f" 0x0040 '\xa5\xa5\x94\x85\x00\x5a\x00\x00\x7f'
    put "$f" 0x0200 "PRJ:KX27M\$"
    put "$f" 0x0220 "VER:$3\$"
    put "$f" 0x0240 "DATE:$4\$"
    put "$f" 0x0260 'IT8587'
    for ((b = 0; b < kb / 64; b++)); do
        { yes "KX27M $3 block $b code " || true; } | head -c 28672 |
            dd of="$f" bs=1024 seek=$((b * 64 + 4)) conv=notrunc status=none
    done
}
