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

std::int64_t planeBytesOf(std::int64_t width, std::int64_t height)
{
    return std::min(kMaxDecodedBytes / 4,
                    std::max<std::int64_t>(0, width) * std::max<std::int64_t>(0, height));
}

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
    whole_ = fileBytes_ <= kWholeFileBytes;
    if (whole_) {
        readWhole();
        ::close(fd_);
        fd_ = -1;
    }
    return true;
}

std::int64_t BitmapInput::planeBytes() const
{
    // The decoder reads as far as the header: from memory for a small file.
    const std::optional<BitmapSize> size = whole_ ? probeBitmapSize(buffer_) : probeBitmapSize(fd_);
    return size ? planeBytesOf(size->width, size->height) : 0;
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
}

DigitSample BitmapInput::sample(DigitSampler &sampler)
{
    if (whole_)
        return sampler.sampleBytes(buffer_, path_);
    return sampler.sampleOpenFile(std::exchange(fd_, -1), path_);
}

} // namespace digitprep
