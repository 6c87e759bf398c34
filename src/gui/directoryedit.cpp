#include "directoryedit.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include <limits>

DirectoryEdit::DirectoryEdit(QWidget *parent)
    : QWidget(parent), edit_(new QLineEdit(this)), browseButton_(new QToolButton(this))
{
    // A path has no length limit; QLineEdit would otherwise cut it at 32767 characters.
    edit_->setMaxLength(std::numeric_limits<int>::max());
    setFocusProxy(edit_);

    browseButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browseButton_->setToolTip(tr("Choose the folder"));
    // Like a speed button: clicked with the mouse, never a stop for the Tab key.
    browseButton_->setFocusPolicy(Qt::NoFocus);
    connect(browseButton_, &QToolButton::clicked, this, &DirectoryEdit::browse);
}

QString DirectoryEdit::text() const
{
    return edit_->text();
}

void DirectoryEdit::setText(const QString &text)
{
    edit_->setText(text);
}

QSize DirectoryEdit::sizeHint() const
{
    const QSize editHint = edit_->sizeHint();
    return {editHint.width() + kButtonWidth, editHint.height()};
}

void DirectoryEdit::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int editWidth = qMax(0, width() - kButtonWidth);
    edit_->setGeometry(0, 0, editWidth, height());
    browseButton_->setGeometry(editWidth, 0, kButtonWidth, height());
}

void DirectoryEdit::browse()
{
    // The dialog's default filter leaves out QDir::Hidden, so hidden folders are not offered.
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Image directory"), text(), QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        setText(folder);
}
