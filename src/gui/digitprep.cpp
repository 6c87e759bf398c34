#include "dataset/datasetwindow.h"
#include "displaycheck.h"
#include "main.h"
#include "nosettings.h"

#include "programs/processpolicy.h"
#include "programs/programanswer.h"
#include "windowoptions.h"

#include <QApplication>

#include <optional>

int main(int argc, char *argv[])
{
    digitprep::installProcessPolicy(digitprep::Program::Window);
    // Answered before the application object, which needs a display.
    const WindowOptions options = parseWindowOptions(argc, argv);
    switch (options.action) {
    case WindowOptions::Action::Help:
        return digitprep::printAnswer("digitprep", kWindowUsageText);
    case WindowOptions::Action::Version:
        return digitprep::printAnswer("digitprep", "digitprep " DIGITPREP_VERSION "\n");
    case WindowOptions::Action::BadUsage:
        return digitprep::printBadUsage("digitprep", options.problem);
    case WindowOptions::Action::Open:
        break;
    }
    keepNoSettings();
    std::optional<QApplication> app;
    {
        const DisplayCheck noDisplayIsOneLine;
        app.emplace(argc, argv);
    }
    // The command line's name too, so that both programs share the user's copy of the samples.
    QCoreApplication::setApplicationName(QStringLiteral("digitprep"));
    // Lets the desktop match the window to data/digitprep.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("digitprep"));
    if (options.dataSet) {
        DataSetWindow window(options.batch);
        window.show();
        return app->exec();
    }
    TForm1 window(nullptr, options.folder);
    window.setSampleSettings(options.settings);
    window.show();
    return app->exec();
}
