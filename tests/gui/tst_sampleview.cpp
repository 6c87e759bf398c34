#include "guitest.h"

#include "dataset/sampledelegate.h"
#include "dataset/samplemodel.h"

#include "quality/qualityrecord.h"

#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <random>
#include <vector>

// The view of a data set's samples: a model over packed grids and a delegate that paints them,
// which must stay as quick at 200,000 samples as at ten. Speed is measured by the work a frame
// does (the samples painted), never by a time; the times are printed for the record.
class TestSampleView : public QObject
{
    Q_OBJECT

public:
    static void initMain() { guitest::selectPlatform(); }

private Q_SLOTS:
    void filterShowsTheSamplesOfAnyFlagChecked_data();
    void filterShowsTheSamplesOfAnyFlagChecked();
    void auditedFlagsReplaceTheSamplesOwn();
    void scrollingToTheEndOf200000PaintsOnlyWhatIsInView();
};

namespace {

using digitprep::qualityflag::kBlank;
using digitprep::qualityflag::kDuplicate;
using digitprep::qualityflag::kEdges;
using digitprep::qualityflag::kSuspect;

// count samples of pseudo-random grids; sample i has flagsOf(i).
template<typename Flags>
std::vector<SampleEntry> samples(std::uint32_t count, Flags flagsOf)
{
    std::mt19937_64 random(7);
    std::vector<SampleEntry> entries(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        SampleEntry &entry = entries[index];
        for (std::uint64_t &word : entry.cells)
            word = random() & random();
        entry.item = index * 2; // a gap, as missing bitmaps leave
        entry.number = index + 1;
        entry.line = index + 1;
        entry.label = std::uint8_t(index % 10);
        entry.flags = flagsOf(index);
    }
    return entries;
}

std::uint8_t everyFewFlagged(std::uint32_t index)
{
    return index % 50 == 0 ? kEdges : index % 77 == 0 ? std::uint8_t(kDuplicate | kSuspect) : 0;
}

QList<std::uint32_t> shownNumbers(const SampleModel &model)
{
    QList<std::uint32_t> numbers;
    for (int row = 0; row < model.rowCount(); ++row)
        numbers.append(model.entry(row).number);
    return numbers;
}

} // namespace

void TestSampleView::filterShowsTheSamplesOfAnyFlagChecked_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("filterFirst");
    QTest::addColumn<QList<std::uint32_t>>("shown");
    const QList<std::uint32_t> flagged{1, 51, 78, 101, 151, 155};
    QTest::newRow("no filter: every sample") << 0 << false << QList<std::uint32_t>();
    QTest::newRow("edges") << int(kEdges) << false << QList<std::uint32_t>{1, 51, 101, 151};
    QTest::newRow("suspect, set before the samples came")
        << int(kSuspect) << true << QList<std::uint32_t>{78, 155};
    QTest::newRow("edges or suspect") << int(kEdges | kSuspect) << false << flagged;
    QTest::newRow("a flag no sample has") << int(kBlank) << true << QList<std::uint32_t>();
}

void TestSampleView::filterShowsTheSamplesOfAnyFlagChecked()
{
    QFETCH(int, filter);
    QFETCH(bool, filterFirst);
    QFETCH(QList<std::uint32_t>, shown);
    SampleModel model;
    if (filterFirst)
        model.setFilter(std::uint8_t(filter));
    const std::vector<SampleEntry> entries = samples(200, everyFewFlagged);
    // In batches, as a run hands them over.
    model.append({entries.begin(), entries.begin() + 120});
    model.append({entries.begin() + 120, entries.end()});
    model.setFilter(std::uint8_t(filter));
    if (filter == 0)
        QCOMPARE(model.rowCount(), 200);
    else
        QCOMPARE(shownNumbers(model), shown);
    QCOMPARE(model.flagged(2), 4); // edges
    QCOMPARE(model.flagged(5), 2); // suspect
}

void TestSampleView::auditedFlagsReplaceTheSamplesOwn()
{
    SampleModel model;
    model.append(samples(10, [](std::uint32_t index) { return std::uint8_t(index == 3 ? kEdges : 0); }));
    model.setFilter(kDuplicate);
    QCOMPARE(model.rowCount(), 0);
    // By item: sample 5 is item 8; an item the model has not seen is passed over.
    model.takeFlags({{4, kEdges}, {8, kDuplicate}, {9, kDuplicate}});
    QCOMPARE(shownNumbers(model), QList<std::uint32_t>{5});
    QCOMPARE(model.flagged(2), 2);
    QCOMPARE(model.flagged(4), 1);
    model.setFilter(kEdges);
    QCOMPARE(shownNumbers(model), (QList<std::uint32_t>{3, 4}));
}

void TestSampleView::scrollingToTheEndOf200000PaintsOnlyWhatIsInView()
{
    constexpr std::uint32_t kSamples = 200000;
    SampleModel model;
    SampleDelegate delegate;
    QListView view;
    view.setUniformItemSizes(true);
    view.setFlow(QListView::LeftToRight);
    view.setWrapping(true);
    view.setResizeMode(QListView::Adjust);
    view.setLayoutMode(QListView::Batched);
    view.setBatchSize(4096);
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setGridSize(delegate.sizeHint({}, {}));
    view.resize(1000, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QElapsedTimer clock;
    clock.start();
    const std::vector<SampleEntry> entries = samples(kSamples, everyFewFlagged);
    for (std::uint32_t first = 0; first < kSamples; first += 4096)
        model.append({entries.begin() + first, entries.begin() + std::min(first + 4096, kSamples)});
    QCOMPARE(model.rowCount(), int(kSamples));
    // The view lays the samples out in batches between events; it is done once the last one has
    // its place.
    const QModelIndex last = model.index(int(kSamples) - 1, 0);
    QTRY_VERIFY(view.visualRect(last).isValid());
    const qint64 filled = clock.restart();

    const QSize item = view.gridSize();
    const QSize area = view.viewport()->size();
    // Every sample wholly or partly in view, and no more.
    const qint64 inView = qint64(area.width() / item.width() + 1) * (area.height() / item.height() + 2);
    QScrollBar *bar = view.verticalScrollBar();
    const int pages = 40;
    std::vector<qint64> frames;
    delegate.takePainted();
    qint64 mostPainted = 0;
    for (int page = 0; page <= pages; ++page) {
        // From the top to the end in even steps, the last one the end itself.
        bar->setValue(int(qint64(bar->maximum()) * page / pages));
        QElapsedTimer frame;
        frame.start();
        view.viewport()->repaint();
        frames.push_back(frame.nsecsElapsed() / 1000);
        mostPainted = std::max(mostPainted, delegate.takePainted());
    }
    QVERIFY(mostPainted > 0);
    QVERIFY2(mostPainted <= inView,
             qPrintable(QStringLiteral("%1 painted in a frame, %2 in view").arg(mostPainted).arg(inView)));
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(last)));

    // Zoomed in, the same: the view's work follows the samples in view, not those in the set.
    delegate.setZoom(8);
    view.setGridSize(delegate.sizeHint({}, {}));
    QTRY_VERIFY(view.visualRect(last).isValid());
    view.scrollToBottom();
    delegate.takePainted();
    view.viewport()->repaint();
    const qint64 zoomedPainted = delegate.takePainted();
    const QSize zoomedItem = view.gridSize();
    QVERIFY(zoomedPainted > 0);
    QVERIFY(zoomedPainted
            <= qint64(area.width() / zoomedItem.width() + 1) * (area.height() / zoomedItem.height() + 2));
    QVERIFY(view.viewport()->rect().intersects(view.visualRect(last)));

    std::sort(frames.begin(), frames.end());
    qInfo("200000 samples: given to the view and laid out in %lld ms; %zu frames from the top to the end, at "
          "most %lld samples "
          "painted in one (%lld in view); frame time median %.2f ms, worst %.2f ms, against a budget of "
          "16.7 ms (60 Hz)",
          filled, frames.size(), mostPainted, inView, frames[frames.size() / 2] / 1000.0,
          frames.back() / 1000.0);
}

QTEST_MAIN(TestSampleView)
#include "tst_sampleview.moc"
