#include "displaycheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

struct HeldMessage
{
    QtMsgType type;
    // Qt's categories, files and functions are string literals, so the pointers stay valid.
    const char *file;
    int line;
    const char *function;
    const char *category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
QList<HeldMessage> heldMessages;

bool isSet(const char *name)
{
    return !qEnvironmentVariableIsEmpty(name);
}

// Why the platform did not start, in the words of the message that said so.
QString noDisplayReason(const QString &fatal)
{
    if (!isSet("QT_QPA_PLATFORM") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY"))
        return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    // The first of the platform's messages names the cause; those after it its consequences.
    for (const HeldMessage &held : heldMessages) {
        if (held.category && QByteArray(held.category).startsWith("qt.qpa"))
            return held.text.trimmed();
    }
    return fatal.section(QLatin1Char('\n'), 0, 0).trimmed();
}

void holdMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "digitprep: no display: %s (digitprep-batch runs without one)\n",
                     qPrintable(noDisplayReason(text)));
        std::fflush(stderr);
        std::_Exit(2);
    }
    heldMessages.append({type, context.file, context.line, context.function, context.category, text});
}

} // namespace

DisplayCheck::DisplayCheck()
{
    previousHandler = qInstallMessageHandler(holdMessage);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &held : std::exchange(heldMessages, {})) {
        const QMessageLogContext context(held.file, held.line, held.function, held.category);
        previousHandler(held.type, context, held.text);
    }
}
