#include "runtime/memory_tuning.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace trelvix::runtime {

void TuneMemoryForLongRuns() {
#ifdef __GLIBC__
  // A fixed threshold also stops the allocator from raising it as blocks are freed.
  constexpr int kOwnMappingFrom = 128 * 1024;
  mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
#endif
}

}  // namespace trelvix::runtime
