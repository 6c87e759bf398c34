#pragma once

#include "sample/digitsample.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace digitprep {

// One bitmap of a run, looked up once and then sampled through what the lookup opened. A small
// file is read whole, in one read, and decoded from memory; a large one is decoded as it is read.
// A very small file is read as it is looked up; one up to the limit of a small file is read only
// as it is sampled, so that its bytes are not held while its worker waits for room to decode it.
class BitmapInput
{
public:
    // buffer holds a small file's bytes; the caller keeps it from one bitmap to the next, so its
    // memory is allocated once.
    explicit BitmapInput(QByteArray &buffer) : buffer_(buffer) {}
    ~BitmapInput();

    BitmapInput(const BitmapInput &) = delete;
    BitmapInput &operator=(const BitmapInput &) = delete;

    // Looks up the bitmap at path as openInputFile does and, for a small file, reads it whole.
    // Returns false when there is no file of that name. Throws Error "cannot read PATH: REASON"
    // for any other failure.
    bool open(const QString &path);

    // The memory a sample of the bitmap holds at its peak, by what its header gives
    // (probeDecodeMemory): its plane, a second one while it is turned, the reader's buffers, and
    // the file's bytes when it is read whole; 0 for a header that cannot be read, whose decode
    // then fails at once and says why. Needs the bitmap open and not yet sampled.
    std::int64_t memoryBytes() const;

    // The bitmap's sample; the file is closed. Throws Error as DigitSampler does.
    DigitSample sample(DigitSampler &sampler);

    // The most bytes a file read as it is looked up holds in the buffer, and so the most a buffer
    // kept from one bitmap to the next needs.
    static constexpr std::int64_t kReadOnOpenBytes = std::int64_t(256) << 10;

private:
    void readWhole();

    QByteArray &buffer_;
    QString path_;
    int fd_ = -1;
    std::int64_t fileBytes_ = 0;
    bool whole_ = false; // the file's bytes are in buffer_
    bool small_ = false; // the file is decoded from memory
};

} // namespace digitprep
