/*
 * Turns the settings of a data set into a small JSON file beside its manifest. The caller derives
 * the path from the manifest's and passes it to the save, which builds the whole text in memory
 * and gives it to replaceFile. The object is put together by hand, one entry a line in a fixed
 * order.
 */
#include "output/datasetsettings.h"

#include "output/filereplace.h"
#include "sample/normalise.h"

#include <QJsonDocument>
#include <QJsonValue>

namespace digitprep {

QString dataSetSettingsPath(const QString &manifestPath)
{
    const QString extension = QStringLiteral(".csv");
    // The length check keeps a path that is nothing but ".csv" from losing its whole name: it
    // gives ".csv.settings.json", while "set.CSV" gives "set.settings.json".
    const bool hasExtension = manifestPath.endsWith(extension, Qt::CaseInsensitive)
                              && manifestPath.size() > extension.size();
    return (hasExtension ? manifestPath.chopped(extension.size()) : manifestPath)
           + QLatin1String(".settings.json");
}

QByteArray dataSetSettingsText(const QString &program, const SampleSettings &settings)
{
    const GridShape &shape = settings.shape;
    // A string of JSON as QJsonDocument writes it, quotes and escapes included.
    const QByteArray name = QJsonDocument::fromVariant(QVariantList{program}).toJson(QJsonDocument::Compact);
    QByteArray text = "{\n";
    // The program was written as an array of one string, so the first and last byte, its brackets,
    // are cut off: ["a"] leaves "a" with its quotes.
    text += "  \"program\": " + name.mid(1, name.size() - 2) + ",\n";
    text += "  \"grid\": " + QByteArray::number(shape.cells) + ",\n";
    text += QByteArray("  \"fields\": ") + (shape.grey ? "\"grey\"" : "\"binary\"") + ",\n";
    text += QByteArray("  \"normalise\": ") + (shape.normalise ? "true" : "false") + ",\n";
    if (shape.normalise)
        text += "  \"normalise_box\": " + QByteArray::number(kNormalisedBoxShare * shape.cells) + ",\n";
    text += "  \"ink_threshold\": "
            + (settings.ink.automatic ? QByteArray("\"auto\"") : QByteArray::number(settings.ink.level))
            + ",\n";
    text += "  \"black_at_most\": " + QByteArray::number(kBlackAtMost) + "\n";
    text += "}\n";
    return text;
}

void saveDataSetSettings(const QString &path, const QString &program, const SampleSettings &settings,
                         WrittenFiles &written)
{
    replaceFile(path, dataSetSettingsText(program, settings), written);
}

} // namespace digitprep
