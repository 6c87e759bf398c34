#include "main.h"

#include "output/filereplace.h"

#include <QApplication>

#include <cstdio>

namespace {

// Reads "--ink-threshold N|auto" from the arguments Qt has left; any other argument is ignored,
// as the window always has. Returns the problem with a bad value, or an empty string.
QString readWindowOptions(const QStringList &arguments, digitprep::SampleSettings &settings)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != QLatin1String("--ink-threshold"))
            continue;
        if (++i == arguments.size())
            return QStringLiteral("option '--ink-threshold' needs a value");
        if (!digitprep::parseInkThreshold(arguments[i], settings.ink))
            return digitprep::inkThresholdProblem(arguments[i]);
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    digitprep::reportWritesPastFileSizeLimit();
    QApplication app(argc, argv);
    digitprep::SampleSettings settings;
    const QString problem = readWindowOptions(QCoreApplication::arguments(), settings);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "digitprep: %s\n", qPrintable(problem));
        return 2;
    }
    // Lets the desktop match the window to data/digitprep.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("digitprep"));
    TForm1 window;
    window.setSampleSettings(settings);
    window.show();
    return app.exec();
}
