#include "stagetimes.h"

#include "run/batchrun.h"
#include "stopwatch.h"

#include <QDir>
#include <QScopeGuard>

#include <stdexcept>

namespace bench {

namespace {

// Marks the stage boundaries as the run reports its progress: a digit's work starts once its
// events have been let through, its sample is known at its first measurement line ("sx="), its
// files are written after its last ("nh=") and it ends when its picture has been saved.
class TimingHost : public digitprep::RunHost
{
public:
    explicit TimingHost(const QString &directory) : directory_(directory) {}

    StageTimes times;

    void appendLog(const QString &line) override
    {
        if (line.startsWith(QLatin1String("sx=")))
            times.sample += watch_.lap();
        else if (line.startsWith(QLatin1String("nh=")))
            watch_.lap();
    }
    void showAndReact() override { watch_.lap(); }
    void reportMissing(const QString &message) override { throw std::runtime_error(message.toStdString()); }
    void reportDataFileKept(const QString &message) override
    {
        throw std::runtime_error(message.toStdString());
    }
    QString imageDirectory() override { return directory_; }
    void digitSaved(int, const digitprep::DigitSample &) override { times.files += watch_.lap(); }

private:
    QString directory_;
    Stopwatch watch_;
};

} // namespace

StageTimes timeStages(const QString &imageDirectory, const QString &outputDirectory)
{
    const QString previous = QDir::currentPath();
    if (!QDir::setCurrent(outputDirectory))
        throw std::runtime_error("cannot change to " + outputDirectory.toStdString());
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    TimingHost host(imageDirectory);
    digitprep::RunContext context;
    digitprep::BatchRun(host, context).run();
    return host.times;
}

} // namespace bench
