#include "plan/runplan.h"

#include "plan/folderlist.h"
#include "plan/missinghints.h"
#include "plan/options.h"
#include "plan/outputcheck.h"
#include "plan/runrecords.h"
#include "plan/shardpart.h"
#include "plan/shardrecord.h"

#include "base/error.h"
#include "output/datafile.h"

#include <utility>

namespace {

using digitprep::RunList;

PlanRefusal refusal(ExitStatus status, const QString &problem)
{
    return {status, problem};
}

// The files of the class tree at root, after the folders listed before it. A tree that gives
// nothing is a mistake in the command; the last data set stays.
PlanRefusal addClassTree(RunList &list, const QString &root)
{
    const qint64 before = list.bitmaps();
    try {
        list.addClassFolders(root);
    } catch (const digitprep::Error &error) {
        return refusal(kFailed, error.message());
    }
    if (list.bitmaps() == before)
        return refusal(kFailed, emptyClassTreeProblem(root, list.classSuffixes()));
    return {};
}

// The folders of the list named by source, added to directories.
PlanRefusal readList(const QString &source, QStringList &directories, RunPlan &plan)
{
    if (source != QLatin1String("-"))
        plan.folderLists.append(source);
    FolderList folderList = readFolderList(source);
    if (folderList.outcome == FolderList::Outcome::BadLine)
        return refusal(kBadUsage, folderList.problem);
    if (folderList.outcome == FolderList::Outcome::Unreadable)
        return refusal(kFailed, folderList.problem);
    directories += std::move(folderList.folders);
    return {};
}

// The folders in the order given, lists read in their place and class folders listed.
PlanRefusal listFolders(const Options &options, RunPlan &plan)
{
    plan.list = RunList(options.inputSuffixes);
    plan.list.setGroups(options.groups);
    QStringList directories;
    for (const Options::FolderSource &source : options.folders) {
        PlanRefusal refused;
        if (source.isClassRoot) {
            plan.list.addFolders(std::exchange(directories, {}));
            refused = addClassTree(plan.list, source.name);
        } else if (source.isList) {
            refused = readList(source.name, directories, plan);
        } else {
            directories.append(source.name);
        }
        if (refused.refused())
            return refused;
    }
    plan.list.addFolders(directories);
    return {};
}

// A run of nothing would delete the last data set and write none; only folder lists can give
// nothing, since an empty class tree is refused as it is listed.
PlanRefusal refuseEmptyList(const Options &options, const RunList &list)
{
    if (list.size() > 0)
        return {};
    QStringList lists;
    for (const Options::FolderSource &source : options.folders)
        if (source.isList)
            lists.append(source.name == QLatin1String("-") ? QStringLiteral("standard input") : source.name);
    return refusal(kBadUsage,
                   lists.size() == 1
                       ? QStringLiteral("no folder to run: the folder list %1 is empty").arg(lists.first())
                       : QStringLiteral("no folder to run: the folder lists %1 are empty")
                             .arg(lists.join(QStringLiteral(", "))));
}

// The class folders of the run's trees, ROOT/0 to ROOT/9 of each: nothing the run writes may go
// into one, since all a class folder holds is read.
QStringList classFolders(const Options &options)
{
    QStringList folders;
    for (const Options::FolderSource &source : options.folders)
        if (source.isClassRoot)
            for (int digit = 0; digit <= 9; ++digit)
                folders.append(digitprep::classFolderPath(source.name, digit));
    return folders;
}

// A folder given beside a class tree may lie inside one of its class folders; its pictures saved
// beside its bitmaps would then be read as samples of that class by the next run over the tree.
// Checked once a folder, as its first picture would land.
PlanRefusal picturesBesideInputsOutsideClassFolders(const Options &options, const RunList &list)
{
    const QStringList folders = classFolders(options);
    if (folders.isEmpty() || options.noPictures)
        return {};
    qint64 checkedFolder = -1;
    for (qint64 index = 0; index < list.size(); ++index) {
        const digitprep::RunItem item = list.at(index);
        if (item.picture.isEmpty() || item.folderIndex == checkedFolder)
            continue;
        checkedFolder = item.folderIndex;
        if (const QString classFolder = classFolderHolding(item.picture, folders); !classFolder.isEmpty())
            return refusal(kBadUsage, QStringLiteral("the 16 x 16 files of %1 would be saved into the class "
                                                     "folder %2 (give --pictures-to or --no-pictures)")
                                          .arg(item.folder, classFolder));
    }
    return {};
}

// Where the 16 x 16 files go: beside the bitmaps, numbered in --pictures-to, or nowhere.
PlanRefusal placePictures(const Options &options, RunList &list)
{
    const int cells = options.settings.sample.shape.cells;
    if (options.noPictures)
        list.setPictures({digitprep::PicturePlacement::Kind::Nowhere, {}, cells, {}});
    else if (!options.picturesFolder.isEmpty())
        list.setPictures({digitprep::PicturePlacement::Kind::Numbered, options.picturesFolder, cells,
                          options.shards > 0 ? QStringLiteral("p%1-").arg(options.shardPart) : QString()});
    else
        list.setPictures({digitprep::PicturePlacement::Kind::BesideInputs, {}, cells, {}});
    if (options.picturesFolder.isEmpty())
        return picturesBesideInputsOutsideClassFolders(options, list);
    if (const QString classFolder = classFolderHolding(options.picturesFolder, classFolders(options));
        !classFolder.isEmpty())
        return refusal(kBadUsage,
                       QStringLiteral("--pictures-to %1 would put the 16 x 16 files into the class folder %2")
                           .arg(options.picturesFolder, classFolder));
    return {};
}

// The file the held-out samples go to, an output like the data file.
QList<PlannedOutput> heldOutOutput(const Options &options)
{
    if (options.settings.testDataFile.isEmpty())
        return {};
    return {{QStringLiteral("--test-output"), options.settings.testDataFile}};
}

// The record a part of a sharded run writes beside its data file, which no other output may be.
QList<PlannedOutput> partRecordOutput(const Options &options)
{
    if (options.shards == 0)
        return {};
    return {{QStringLiteral("the part's record"), shardRecordPath(options.settings.dataFile)}};
}

// The data file and the records' outputs, checked against each other and the inputs.
PlanRefusal checkPlannedOutputs(const Options &options, const RunRecords &records, const RunPlan &plan)
{
    const QString &dataFile = options.settings.dataFile;
    const QStringList foldersMade = options.picturesFolder.isEmpty() ? QStringList()
                                                                     : QStringList{options.picturesFolder};
    const OutputCheck check =
        checkOutputs({dataFile == digitprep::kDataFileName ? QString() : QStringLiteral("-o"), dataFile},
                     records.outputs(plan.list) + heldOutOutput(options) + partRecordOutput(options),
                     plan.list, plan.folderLists, foldersMade, classFolders(options));
    if (check.outcome == OutputCheck::Outcome::Clash)
        return refusal(kBadUsage, check.problem);
    if (check.outcome == OutputCheck::Outcome::Unwritable)
        return refusal(kFailed, check.problem);
    return {};
}

} // namespace

PlanRefusal planRun(const Options &options, const RunRecords &records, RunPlan &plan)
{
    PlanRefusal refused = listFolders(options, plan);
    if (!refused.refused())
        refused = refuseEmptyList(options, plan.list);
    if (!refused.refused()) {
        // Once the whole list is known to be one, since every part reads it whole.
        plan.shardFingerprint = keepShard(options, plan.list);
        refused = placePictures(options, plan.list);
    }
    if (!refused.refused())
        refused = checkPlannedOutputs(options, records, plan);
    return refused;
}
