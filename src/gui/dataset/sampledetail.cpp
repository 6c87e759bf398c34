/*
 * Shows one sample in full: the input file read from disk at that moment, the stored grid
 * enlarged, and the facts held in its entry. showSample() and clear() write the same labels and
 * folder_, and the button opens whatever folder_ holds when it is clicked, so both keep its
 * enabled state in step with folder_.
 */
#include "sampledetail.h"

#include "digitpicture.h"

#include "output/flagcolours.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>

namespace {

// The pictures' side on screen.
constexpr int kPictureSide = 128;

} // namespace

bool openFolder(const QString &folder)
{
    // An empty path is turned down before a URL is made from it, so the desktop is not asked.
    return !folder.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

SampleDetail::SampleDetail(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    input_ = new QLabel(this);
    input_->setObjectName(QStringLiteral("inputPicture"));
    input_->setAccessibleName(tr("Input picture"));
    grid_ = new QLabel(this);
    grid_->setObjectName(QStringLiteral("gridPicture"));
    grid_->setAccessibleName(tr("Grid"));
    for (QLabel *picture : {input_, grid_}) {
        picture->setFixedSize(kPictureSide, kPictureSide);
        picture->setAlignment(Qt::AlignCenter);
        picture->setFrameShape(QFrame::StyledPanel);
    }
    file_ = new QLabel(this);
    file_->setObjectName(QStringLiteral("sampleFile"));
    file_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    file_->setTextFormat(Qt::PlainText);
    file_->setWordWrap(true);
    facts_ = new QLabel(this);
    facts_->setObjectName(QStringLiteral("sampleFacts"));
    facts_->setTextFormat(Qt::PlainText);
    openFolder_ = new QPushButton(tr("&Open the folder"), this);
    openFolder_->setObjectName(QStringLiteral("openSampleFolder"));
    openFolder_->setAutoDefault(false);
    connect(openFolder_, &QPushButton::clicked, this, [this] { openFolder(folder_); });
    layout->addWidget(input_, 0, 0, 3, 1);
    layout->addWidget(grid_, 0, 1, 3, 1);
    layout->addWidget(facts_, 0, 2);
    layout->addWidget(file_, 1, 2);
    layout->addWidget(openFolder_, 2, 2, Qt::AlignLeft);
    layout->setColumnStretch(2, 1);
    // Comes last because it writes to the labels and the button made above.
    clear();
}

void SampleDetail::clear()
{
    input_->clear();
    grid_->clear();
    file_->setText(tr("Click a sample to see it here."));
    facts_->clear();
    folder_.clear();
    openFolder_->setEnabled(false);
}

void SampleDetail::showSample(const digitprep::RunItem &item, const SampleEntry &entry)
{
    // Read afresh: the input may be large, and only the one clicked is wanted. What is no longer
    // a regular file (a FIFO put in its place) is not opened, so the window cannot block on it.
    QImageReader reader;
    // Without a file name read() yields a null picture, and the reader's error text is shown in
    // its place.
    if (QFileInfo(item.source).isFile())
        reader.setFileName(item.source);
    // Has to be set before read(), which then turns the picture as its orientation metadata asks.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    // A label holds either text or a pixmap, each replacing the other, so nothing of the sample
    // before stays.
    if (picture.isNull())
        input_->setText(tr("cannot read:\n%1").arg(reader.errorString()));
    else
        input_->setPixmap(QPixmap::fromImage(
            picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // 128 pixels over 16 cells make 8 a cell, a whole number, so the fast scaling keeps cells
    // equal and sharp where smoothing would blur their edges.
    grid_->setPixmap(QPixmap::fromImage(
        gridPicture(digitprep::unpackGrid(entry.cells))
            .scaled(kPictureSide, kPictureSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
    const QString flags = digitprep::qualityflag::words(entry.flags);
    facts_->setText(tr("Sample %1 (line %2), digit %3\nFlags: %4")
                        .arg(entry.number)
                        .arg(entry.line)
                        .arg(entry.label)
                        .arg(flags.isEmpty() ? tr("none") : flags));
    file_->setText(QDir::toNativeSeparators(item.source));
    // Taken from the path alone, so the button is enabled even when the picture could not be read.
    folder_ = QFileInfo(item.source).absolutePath();
    openFolder_->setEnabled(true);
}
