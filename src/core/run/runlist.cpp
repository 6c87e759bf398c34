#include "run/runlist.h"

namespace digitprep {

QString digitSourcePath(const QString &directory, int digit, const QString &inputSuffix)
{
    return directory + QLatin1Char('/') + QString::number(digit) + inputSuffix;
}

QString digitPicturePath(const QString &directory, int digit)
{
    return directory + QLatin1String("/16x16-") + QString::number(digit) + QLatin1String(".bmp");
}

RunList RunList::ofFolders(const QStringList &folders, const QString &inputSuffix)
{
    RunList list;
    list.folders_ = folders;
    list.inputSuffix_ = inputSuffix;
    return list;
}

RunItem RunList::at(qint64 index) const
{
    RunItem item;
    item.folderIndex = index / kDigitsPerFolder;
    item.folder = folders_[qsizetype(item.folderIndex)];
    item.label = int(index % kDigitsPerFolder);
    item.source = digitSourcePath(item.folder, item.label, inputSuffix_);
    item.picture = digitPicturePath(item.folder, item.label);
    return item;
}

} // namespace digitprep
