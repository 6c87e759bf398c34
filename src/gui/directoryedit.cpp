#include "directoryedit.h"

#include "droppedpath.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

#include <limits>
#include <memory>

// The field's line edit. A paste, by keyboard, menu or middle button, of a file:// URL inserts
// the path it names; a drop of one goes to the field whole. Any other text is pasted and dropped
// as a line edit does it.
class PathLineEdit : public QLineEdit
{
public:
    explicit PathLineEdit(DirectoryEdit *field) : QLineEdit(field), field_(field) {}

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Paste) && pastePath(QClipboard::Clipboard))
            return;
        QLineEdit::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const std::unique_ptr<QMenu> menu(createStandardContextMenu());
        if (QAction *pasteAction = pasteActionOf(*menu)) {
            pasteAction->disconnect(this);
            connect(pasteAction, &QAction::triggered, this, [this] {
                if (!pastePath(QClipboard::Clipboard))
                    paste();
            });
        }
        menu->exec(event->globalPos());
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
            deselect();
            setCursorPosition(cursorPositionAt(event->position().toPoint()));
            if (pastePath(QClipboard::Selection))
                return;
        }
        QLineEdit::mouseReleaseEvent(event);
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (DirectoryEdit::takesDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            QLineEdit::dragEnterEvent(event);
    }

    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (DirectoryEdit::takesDrop(event->mimeData()))
            event->acceptProposedAction();
        else
            QLineEdit::dragMoveEvent(event);
    }

    void dropEvent(QDropEvent *event) override
    {
        if (!DirectoryEdit::takesDrop(event->mimeData())) {
            QLineEdit::dropEvent(event);
            return;
        }
        field_->takeDrop(event->mimeData());
        event->acceptProposedAction();
    }

private:
    // The line edit's own "Paste" entry: its text, in whatever language, ends with the paste
    // shortcut, which no other entry has.
    static QAction *pasteActionOf(const QMenu &menu)
    {
        const QString shortcut = QLatin1Char('\t')
                                 + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        for (QAction *action : menu.actions())
            if (action->objectName() == QLatin1String("edit-paste") || action->text().endsWith(shortcut))
                return action;
        return nullptr;
    }

    // Inserts the path of the URL the clipboard holds in mode, in place of the selection;
    // false, nothing done, when it holds none.
    bool pastePath(QClipboard::Mode mode)
    {
        if (isReadOnly())
            return false;
        const QString path = droppedLocalPath(QGuiApplication::clipboard()->mimeData(mode));
        if (path.isNull())
            return false;
        insert(path);
        return true;
    }

    DirectoryEdit *field_;
};

DirectoryEdit::DirectoryEdit(QWidget *parent)
    : QWidget(parent), edit_(new PathLineEdit(this)), browseButton_(new QToolButton(this))
{
    // A path has no length limit; QLineEdit would otherwise cut it at 32767 characters.
    edit_->setMaxLength(std::numeric_limits<int>::max());
    setFocusProxy(edit_);
    // The screen reader's words for the field are on the line edit, which holds the focus.
    edit_->setAccessibleName(tr("Image directory"));
    edit_->setAccessibleDescription(tr("The folder of the digit bitmaps 0.bmp to 9.bmp. Return begins a "
                                       "run; Alt+Down or Ctrl+O opens the folder picker."));
    connect(edit_, &QLineEdit::returnPressed, this, &DirectoryEdit::returnPressed);

    browseButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    browseButton_->setToolTip(tr("Choose the folder (Alt+Down)"));
    browseButton_->setAccessibleName(tr("Choose the folder"));
    browseButton_->setAccessibleDescription(tr("Opens the folder picker; the folder chosen replaces the "
                                               "image directory."));
    // Like a speed button: clicked with the mouse, never a stop for the Tab key; the keyboard
    // has the shortcut instead.
    browseButton_->setFocusPolicy(Qt::NoFocus);
    connect(browseButton_, &QToolButton::clicked, this, &DirectoryEdit::browse);
    auto *picker = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), this);
    picker->setContext(Qt::WidgetWithChildrenShortcut);
    connect(picker, &QShortcut::activated, this, &DirectoryEdit::browse);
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

bool DirectoryEdit::takesDrop(const QMimeData *data)
{
    return !droppedLocalPath(data).isNull();
}

void DirectoryEdit::takeDrop(const QMimeData *data)
{
    const QString path = droppedLocalPath(data);
    if (path.isNull())
        return;
    // A bitmap dropped from a folder stands for its folder: the run reads the folder's digits.
    const QFileInfo dropped(path);
    setText(dropped.isFile() ? dropped.absolutePath() : path);
    edit_->setFocus(Qt::OtherFocusReason);
}
