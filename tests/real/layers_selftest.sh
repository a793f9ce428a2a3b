#!/usr/bin/env bash
# tools/check-layers must find an include that runs up, one that runs sideways and a file in no
# layer, and pass a tree whose includes all run down.
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

make_tree() {
    rm -rf "$tree"/*
    mkdir -p "$tree"/{dos/ec,dos/updater,uefi/ecflash,image,platform,sim/board,sim/run,tools/x}
    echo '#pragma once' >"$tree/platform/types.h"
    echo '#include "platform/types.h"' >"$tree/image/dos_image.h"
    printf '#include "platform/types.h"\n#include "ec_port.h"\n' >"$tree/dos/ec/ec_flash.cpp"
    echo '#pragma once' >"$tree/dos/ec/ec_port.h"
    printf '#include "dos/ec/ec_port.h"\n#include "image/dos_image.h"\n' >"$tree/dos/updater/run.cpp"
    echo '#include "platform/types.h"' >"$tree/sim/board/board.cpp"
    printf '#include "sim/board/board.h"\n#include "dos/updater/run.h"\n' >"$tree/tools/x/x.cpp"
    echo '#pragma once' >"$tree/sim/board/board.h"
    echo '#include "sim/board/board.h"' >"$tree/sim/run/run.cpp"
}

expect() { # status, what, line the output must hold
    local want=$1 what=$2 text=$3 out status
    out=$(python3 "$top/tools/check-layers" --root "$tree" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL: $what: exit $status (want $want), output:"
        echo "$out"
        failed=1
    else
        echo "ok: $what"
    fi
}

make_tree
expect 0 "a tree whose includes run down" "every include runs down the layers"

make_tree
echo '#include "dos/updater/run.h"' >>"$tree/dos/ec/ec_flash.cpp"
touch "$tree/dos/updater/run.h"
expect 1 "the EC layer includes its updater" "dos/ec/ec_flash.cpp:3: includes dos/updater/run.h"

make_tree
echo '#include "dos/ec/ec_port.h"' >>"$tree/image/dos_image.h"
expect 1 "the image format includes a program" "image/dos_image.h:2: includes dos/ec/ec_port.h"

make_tree
echo '#include "dos/ec/ec_port.h"' >>"$tree/uefi/ecflash/ops.cpp"
expect 1 "one program includes the other" "uefi/ecflash/ops.cpp:1: includes dos/ec/ec_port.h"

make_tree
echo '#include "../run/run.h"' >>"$tree/sim/board/board.cpp"
touch "$tree/sim/run/run.h"
expect 1 "the board includes the run, by a relative path" "sim/board/board.cpp:2: includes sim/run/run.h"

make_tree
echo '#include "platform/types.h"' >"$tree/sim/stray.cpp"
expect 1 "a source file in no layer" "sim/stray.cpp: in no layer"

exit "$failed"
