#pragma once

#include <cstdint>

namespace digitprep {

// Takes the rows of a bitmap as the decoder finishes them, each while it is still in the cache,
// so a caller can look at every pixel without reading the plane a second time.
class RowConsumer
{
public:
    // Called once per bitmap, after its headers are checked and before its first row.
    virtual void beginImage(int width, int height) = 0;

    // Row y (0 at the top) holds width channel averages. Every row is handed over exactly once,
    // in whatever order the file stores them.
    virtual void takeRow(int y, const std::uint8_t *row) = 0;

protected:
    ~RowConsumer() = default;
};

} // namespace digitprep
