#pragma once

// Shared by the window's tests: the platform choice, a working folder per test, and a closer for
// the message boxes a run opens.

#include "imagecompare.h"
#include "rectangledigits.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace guitest {

using testsupport::firstPixelDifference;

// The digit folders, expected runs and data-file comparisons the run, command-line and window
// tests share.
using namespace testsupport;

// Offscreen unless the caller chose a platform (CI runs the tests again on xcb under Xvfb).
inline void selectPlatform()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The file dialog keeps its history in the user's Qt settings; the tests' folders must not
    // end up in the real ones.
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settings.path()));
}

// A temporary folder that is the current directory while the object lives (the run writes
// test.data there), with an image folder "images" inside it.
class Workspace
{
public:
    Workspace() : previous_(QDir::currentPath())
    {
        QDir(root_.path()).mkdir(QStringLiteral("images"));
        QDir::setCurrent(root_.path());
    }
    ~Workspace() { QDir::setCurrent(previous_); }

    bool isValid() const { return root_.isValid(); }
    QString path() const { return root_.path(); }
    QString images() const { return root_.filePath(QStringLiteral("images")); }
    QString imagePath(const QString &name) const { return images() + QLatin1Char('/') + name; }

private:
    QTemporaryDir root_;
    QString previous_;
};

inline bool copySampleDigit(const QString &directory, int digit)
{
    const QString name = QStringLiteral("%1.bmp").arg(digit);
    return QFile::copy(QStringLiteral(DIGITPREP_SAMPLE_DIR "/") + name, directory + QLatin1Char('/') + name);
}

inline bool copySampleDigits(const QString &directory)
{
    for (int digit = 0; digit <= 9; ++digit)
        if (!copySampleDigit(directory, digit))
            return false;
    return true;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Empty when the two are equal, else where they first differ.
inline QString firstDifference(const QByteArray &actual, const QByteArray &expected)
{
    const qsizetype common = qMin(actual.size(), expected.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (actual[i] != expected[i])
            return QStringLiteral("byte %1: 0x%2, expected 0x%3")
                .arg(i)
                .arg(quint8(actual[i]), 2, 16, QLatin1Char('0'))
                .arg(quint8(expected[i]), 2, 16, QLatin1Char('0'));
    }
    if (actual.size() != expected.size())
        return QStringLiteral("%1 bytes, expected %2").arg(actual.size()).arg(expected.size());
    return {};
}

struct SeenBox
{
    QString text;
    QMessageBox::Icon icon;
    int buttonCount;
    Qt::TextFormat textFormat;
    QStringList buttonTexts;
};

// Watches for modal message boxes while it lives, records each one and closes it with its OK
// button, as a user would, or with the button preferredButton names when a box has one.
class BoxCloser : public QObject
{
public:
    QList<SeenBox> boxes;
    // Called with each box before it is closed.
    std::function<void(const SeenBox &)> onBox;
    QString preferredButton;

    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, this, &BoxCloser::closeOpenBox);
        timer_.start(5);
    }

    QStringList texts() const
    {
        QStringList result;
        for (const SeenBox &box : boxes)
            result.append(box.text);
        return result;
    }

private:
    void closeOpenBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || handled_.contains(box))
            return;
        handled_.append(box);
        QStringList buttonTexts;
        QAbstractButton *preferred = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            buttonTexts.append(button->text());
            if (!preferredButton.isEmpty() && button->text() == preferredButton)
                preferred = button;
        }
        const SeenBox seen{box->text(), box->icon(), int(box->buttons().size()), box->textFormat(),
                           buttonTexts};
        boxes.append(seen);
        if (onBox)
            onBox(seen);
        if (QAbstractButton *answer = preferred ? preferred : box->button(QMessageBox::Ok))
            answer->click();
        else
            box->reject();
    }

    QTimer timer_;
    QList<QPointer<QMessageBox>> handled_;
};

} // namespace guitest
