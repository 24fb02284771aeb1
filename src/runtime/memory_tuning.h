// Process-wide settings of the C library's allocator for long conversions. Called once at the
// start of each program, before any thread starts.
#pragma once

namespace trelvix::runtime {

// Large blocks get mappings of their own. A conversion keeps a few blocks that grow for its whole
// length (the MP4 muxer's index of every packet, reallocated in steps until the trailer is
// written). With the allocator's sliding threshold those blocks move into the heap once they
// have been freed a few times, and each step leaves the old block as a hole below the new one,
// so a long film's memory grows by about twice its index. A mapping of its own grows in place
// and is returned whole.
void TuneMemoryForLongRuns();

}  // namespace trelvix::runtime
