#include "decode/workingmemory.h"

#include <QtTest>

#include <cstring>
#include <limits>
#include <new>

using namespace digitprep;

// Every byte asked for can be written, on both sides of the size where huge pages start, and a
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
    QTest::newRow("just under 256 KiB") << qulonglong((256 << 10) - 1);
    QTest::newRow("256 KiB") << qulonglong(256 << 10);
    QTest::newRow("one byte over 2 MiB") << qulonglong((2 << 20) + 1);
    QTest::newRow("36 MB, a 6000 x 6000 plane") << qulonglong(36000000);
}

void TestWorkingMemory::everyByteIsUsable()
{
    QFETCH(qulonglong, bytes);
    const WorkingMemory memory = allocateWorkingMemory(std::size_t(bytes));
    QVERIFY(memory);
    if (bytes > 0) {
        std::memset(memory.get(), 0x5A, std::size_t(bytes));
        QCOMPARE(memory[0], std::uint8_t(0x5A));
        QCOMPARE(memory[std::size_t(bytes) - 1], std::uint8_t(0x5A));
    }
}

void TestWorkingMemory::impossibleSizeIsRefused()
{
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc,
                             allocateWorkingMemory(std::numeric_limits<std::size_t>::max() - 100));
}

QTEST_GUILESS_MAIN(TestWorkingMemory)
#include "tst_workingmemory.moc"
