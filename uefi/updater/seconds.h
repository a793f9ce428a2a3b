// The updater's waits count whole seconds; the firmware's stall counts microseconds.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// One second, as UefiStall counts it.
constexpr uint64_t kOneSecond = 1000000;

} // namespace tarvik64
