#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace digitprep {

struct FreeWorkingMemory
{
    void operator()(std::uint8_t *bytes) const noexcept { std::free(bytes); }
};

// Memory for the large buffers a decode writes into, the plane and the read block.
using WorkingMemory = std::unique_ptr<std::uint8_t[], FreeWorkingMemory>;

// bytes uninitialised bytes. From a few hundred kilobytes on, the block is rounded up to whole
// 2 MiB pages and offered to the kernel for huge pages: every fresh page costs a fault when it
// is first written, and a 36 MB plane takes 18 of those instead of 9,000. Throws std::bad_alloc.
WorkingMemory allocateWorkingMemory(std::size_t bytes);

// Working memory that only grows: kept across decodes, so a buffer reused from digit to digit is
// paged in once.
class WorkingBuffer
{
public:
    // At least bytes bytes; the contents are unspecified. The old memory is freed before a larger
    // block is allocated, so the two are never held at once, and a failed allocation (it throws
    // std::bad_alloc) leaves the buffer empty.
    std::uint8_t *reserve(std::size_t bytes);

    std::uint8_t *data() const { return memory_.get(); }

    // Frees the memory; the next reserve() allocates afresh.
    void release();

private:
    std::size_t capacity_ = 0;
    WorkingMemory memory_;
};

} // namespace digitprep
