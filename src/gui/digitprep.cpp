#include "main.h"

#include "base/processpolicy.h"
#include "windowoptions.h"

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBadUsage = 2;

// Prints an answer that needs no window (--help, --version); a failure to print it is an error.
int answer(const char *text)
{
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "digitprep: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    digitprep::installProcessPolicy(digitprep::Program::Window);
    // Answered before the application object, which needs a display.
    const WindowOptions options = parseWindowOptions(argc, argv);
    switch (options.action) {
    case WindowOptions::Action::Help:
        return answer(kWindowUsageText);
    case WindowOptions::Action::Version:
        return answer("digitprep " DIGITPREP_VERSION "\n");
    case WindowOptions::Action::BadUsage:
        std::fprintf(stderr, "digitprep: %s\nTry 'digitprep --help' for more information.\n",
                     qPrintable(options.problem));
        return kBadUsage;
    case WindowOptions::Action::Open:
        break;
    }
    QApplication app(argc, argv);
    // Lets the desktop match the window to data/digitprep.desktop and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("digitprep"));
    TForm1 window;
    window.setSampleSettings(options.settings);
    window.show();
    return app.exec();
}
