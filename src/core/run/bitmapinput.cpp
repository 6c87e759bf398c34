#include "run/bitmapinput.h"

#include "base/error.h"
#include "base/inputfile.h"
#include "decode/bitmapdecoder.h"

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace digitprep {

namespace {

// Files up to this size are read whole: one read in place of the decoder's several, for the
// memory of one such file per thread.
constexpr std::int64_t kWholeFileBytes = std::int64_t(1) << 20;

// The leading bytes that hold a BMP's or PNG's width and height.
constexpr qsizetype kSizeHeaderBytes = 26;

std::int64_t planeBytesOf(std::int64_t width, std::int64_t height)
{
    return std::min(kMaxDecodedBytes / 4,
                    std::max<std::int64_t>(0, width) * std::max<std::int64_t>(0, height));
}

// The plane's bytes by the width and height at the start of a BMP or PNG file, whose head holds
// its first length bytes; -1 for any other content.
std::int64_t planeBytesFromHead(const unsigned char *head, qsizetype length)
{
    if (length >= kSizeHeaderBytes && head[0] == 'B' && head[1] == 'M') {
        if (qFromLittleEndian<quint32>(head + 14) == 12)
            return planeBytesOf(qFromLittleEndian<quint16>(head + 18), qFromLittleEndian<quint16>(head + 20));
        return planeBytesOf(qFromLittleEndian<qint32>(head + 18),
                            std::abs(std::int64_t(qFromLittleEndian<qint32>(head + 22))));
    }
    static const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (length >= kSizeHeaderBytes && std::equal(png, png + sizeof png, head))
        return planeBytesOf(qFromBigEndian<quint32>(head + 16), qFromBigEndian<quint32>(head + 20));
    return -1;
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
    unsigned char head[kSizeHeaderBytes];
    qsizetype headBytes = 0;
    if (whole_) {
        readWhole();
        headBytes = std::min<qsizetype>(buffer_.size(), kSizeHeaderBytes);
        std::memcpy(head, buffer_.constData(), std::size_t(headBytes));
    } else {
        const ssize_t got = ::pread(fd_, head, sizeof head, 0);
        headBytes = got < 0 ? 0 : qsizetype(got);
    }
    // The common formats give their size in the first bytes, at no cost; the others are asked
    // of the decoder, which reads as far as their headers.
    planeBytes_ = planeBytesFromHead(head, headBytes);
    if (planeBytes_ < 0) {
        ::lseek(fd_, 0, SEEK_SET);
        const std::optional<BitmapSize> size = probeBitmapSize(fd_);
        planeBytes_ = size ? planeBytesOf(size->width, size->height) : 0;
    }
    if (whole_) {
        ::close(fd_);
        fd_ = -1;
    }
    return true;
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
