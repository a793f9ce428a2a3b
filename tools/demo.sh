#!/usr/bin/env bash
# Runs both programs on the simulated notebook. TARVIK_OUT is the directory of the built tools.
set -euo pipefail
out=${TARVIK_OUT:?}
echo "Built binaries:"
ls -l "$out" | sed 1d
