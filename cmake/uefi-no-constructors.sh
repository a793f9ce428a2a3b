#!/bin/sh
# uefi-no-constructors.sh OBJDUMP IMAGE OBJECT...
# The UEFI entry runs no global constructors, so an object that has one (a .CRT$XC* section)
# would leave its global unset on the machine. Such a build fails here and loses its image.
objdump=$1
image=$2
shift 2
if "$objdump" -h "$@" | awk '/file format/ { file = $1 } /\.CRT\$XC/ { print file; found = 1 }
        END { exit !found }' >&2; then
    echo "$image: global constructors in the objects above, which the UEFI build never runs" >&2
    rm -f "$image"
    exit 1
fi
exit 0
