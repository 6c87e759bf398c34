#include "run/bitmapinput.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "decode/bitmapdecoder.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include <unistd.h>

namespace digitprep {

namespace {

// Files up to this size are read whole: one read in place of the decoder's several, for the
// memory of one such file per thread.
constexpr std::int64_t kWholeFileBytes = std::int64_t(1) << 20;


} // namespace

BitmapInput::~BitmapInput()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool BitmapInput::open(const QString &path)
{
    path_ = path;
    fd_ = openInputFile(path, &fileBytes_);
    if (fd_ < 0)
        return false;
    small_ = fileBytes_ <= kWholeFileBytes;
    whole_ = false;
    if (fileBytes_ <= kReadOnOpenBytes)
        readWhole();
    return true;
}

std::int64_t BitmapInput::memoryBytes() const
{
    // The decoder reads as far as the header: from memory for a file read already.
    const std::optional<DecodeMemory> memory = whole_ ? probeDecodeMemory(buffer_) : probeDecodeMemory(fd_);
    if (!memory)
        return 0;
    // A header may promise far more than any decode is let take; it is refused as it is decoded.
    const std::int64_t file = small_ && !whole_ ? fileBytes_ : 0;
    return std::min(kMaxDecodedBytes, memory->total() + file);
}

void BitmapInput::readWhole()
{
    // One byte more is asked for, so that a file that has grown since its size was taken is read
    // on to its end.
    buffer_.resize(qsizetype(fileBytes_) + 1);
    qsizetype got = 0;
    for (;;) {
        const ssize_t read = ::read(fd_, buffer_.data() + got, std::size_t(buffer_.size() - got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            throw readError(path_, systemReason(errno));
        got += read;
        // A regular file read short at its known size has ended there.
        if (read == 0 || got == fileBytes_)
            break;
        if (got == buffer_.size())
            buffer_.resize(2 * buffer_.size());
    }
    buffer_.resize(got);
    ::close(std::exchange(fd_, -1));
    whole_ = true;
}

DigitSample BitmapInput::sample(DigitSampler &sampler)
{
    if (small_ && !whole_)
        readWhole();
    if (whole_)
        return sampler.sampleBytes(buffer_, path_);
    return sampler.sampleOpenFile(std::exchange(fd_, -1), path_);
}

} // namespace digitprep
