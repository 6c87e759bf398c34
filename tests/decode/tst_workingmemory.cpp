#include "decode/workingmemory.h"

#include <QtTest>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

using namespace digitprep;

// Every byte asked for is the caller's, on both sides of the size where huge pages start, and a
// size that cannot be rounded up to whole pages is refused rather than wrapped around.
class TestWorkingMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteIsUsable_data();
    void everyByteIsUsable();
    void impossibleSizeIsRefused();
};

void TestWorkingMemory::everyByteIsUsable_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::newRow("nothing") << qulonglong(0);
    QTest::newRow("one byte") << qulonglong(1);
    // The C library rounds a small block up to a multiple of 16 bytes less 8, so a block one
    // byte short of 1033 has no spare byte after it.
    QTest::newRow("1033 bytes, no spare byte behind") << qulonglong(1033);
    QTest::newRow("just under 256 KiB") << qulonglong((256 << 10) - 1);
    QTest::newRow("256 KiB") << qulonglong(256 << 10);
    QTest::newRow("one byte over 2 MiB") << qulonglong((2 << 20) + 1);
    // Two huge pages; rounded down instead of up, the block would be short by more than the
    // spare room an aligned block carries.
    QTest::newRow("just under 4 MiB") << qulonglong((4 << 20) - 1);
    QTest::newRow("36 MB, a 6000 x 6000 plane") << qulonglong(36000000);
}

namespace {

std::uint8_t patternAt(std::size_t index)
{
    return std::uint8_t(index * 131 + index / 251 + 7);
}

} // namespace

// A block is the caller's alone up to its last byte: blocks taken after it and filled before it
// keep their bytes while it is filled, and it keeps its own. A block cut short shares its tail
// with a neighbour or with the allocator's record of one, which then breaks a pattern here or
// stops the program when the blocks are freed, in every build; the sanitizer build also sees the
// write past the end itself.
void TestWorkingMemory::everyByteIsUsable()
{
    QFETCH(qulonglong, bytes);
    const std::size_t size = std::size_t(bytes);
    const WorkingMemory memory = allocateWorkingMemory(size);
    QVERIFY(memory);
    constexpr std::uint8_t kNeighbourByte = 0xA5;
    std::vector<WorkingMemory> neighbours;
    for (int i = 0; i < 3; ++i) {
        neighbours.push_back(allocateWorkingMemory(size));
        std::memset(neighbours.back().get(), kNeighbourByte, size);
    }
    for (std::size_t i = 0; i < size; ++i)
        memory[i] = patternAt(i);
    for (const WorkingMemory &neighbour : neighbours)
        for (std::size_t i = 0; i < size; ++i)
            if (neighbour[i] != kNeighbourByte)
                QFAIL(qPrintable(QStringLiteral("byte %1 of a block taken later was overwritten").arg(i)));
    for (std::size_t i = 0; i < size; ++i)
        if (memory[i] != patternAt(i))
            QFAIL(qPrintable(QStringLiteral("byte %1 of the block did not keep its value").arg(i)));
}

void TestWorkingMemory::impossibleSizeIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                             allocateWorkingMemory(std::numeric_limits<std::size_t>::max() - 100));
}

QTEST_GUILESS_MAIN(TestWorkingMemory)
#include "tst_workingmemory.moc"
