#include "decode/workingmemory.h"

#include <new>
#include <sys/mman.h>

namespace digitprep {

namespace {

constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
// Below this a huge page would mostly hold memory nobody asked for.
constexpr std::size_t kHugePagesFrom = std::size_t(256) << 10;

} // namespace

WorkingMemory allocateWorkingMemory(std::size_t bytes)
{
    void *memory = nullptr;
    if (bytes < kHugePagesFrom) {
        memory = std::malloc(bytes > 0 ? bytes : 1);
    } else {
        const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        if (rounded < bytes)
            throw std::bad_alloc();
        memory = std::aligned_alloc(kHugePageBytes, rounded);
#ifdef MADV_HUGEPAGE
        // Only advice: where the kernel has no huge page to give, the memory stays in small ones.
        if (memory)
            ::madvise(memory, rounded, MADV_HUGEPAGE);
#endif
    }
    if (!memory)
        throw std::bad_alloc();
    return WorkingMemory(static_cast<std::uint8_t *>(memory));
}

std::uint8_t *WorkingBuffer::reserve(std::size_t bytes)
{
    if (bytes > capacity_) {
        release();
        memory_ = allocateWorkingMemory(bytes);
        capacity_ = bytes;
    }
    return memory_.get();
}

void WorkingBuffer::release()
{
    memory_.reset();
    capacity_ = 0;
}

} // namespace digitprep
