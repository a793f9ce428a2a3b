// tarvik64's reads of whole flash blocks for the read-out (/r). The EC must be in flash access
// (0xDE, 0xDC) before the first of them.
#pragma once
#include "platform/types.h"

namespace tarvik64 {

// After a read that the EC did not answer within the full poll limit, every further byte of
// the same 64 KB block waits at most this many status polls: the block is already lost, and a
// silent EC must not hold the read-out for 65,535 more full waits. An EC that merely paused
// places each byte within a few polls again and is kept in step.
constexpr uint32_t kEcLostBlockPollLimit = 64;

// How one read of a block went.
enum BlockRead : uint8_t {
    kBlockInStep,      // every byte in time and nothing beyond the block
    kBlockOutOfStep,   // every byte in time, but a byte beyond it: one came twice or unasked
    kBlockNotAnswered, // a command not taken or a byte not in time
};

// Reads one block into `out` until two reads in step agree, at most three times, with `spare`
// (a block's worth) for the read that checks; only the first read is shown. A byte the EC reads
// wrong from its flash once arrives in time and in step, so one read cannot tell it from the
// flash. A block the EC does not answer is not read again: a silent EC costs one read per block.
BlockRead RomReadBlockChecked(uint8_t block, uint8_t* out, uint8_t* spare);

} // namespace tarvik64
