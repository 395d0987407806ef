#pragma once

// What Transfer, Duplicate and Purge Plate Sets share. Each tool moves, copies or deletes the asset file of every
// selected record; when the record's type says the asset is the main file of a DCS separation set, also the plate
// files beside it, one per process plate, named after the main file with ".C", ".M", ".Y" and ".K".
//
// A run of each tool is one PlateSetRun: the connect prologue in handler style, then one pass over the selected
// records by index, with the Progress window naming each file as it is handled.

#include "plateset/progress.h"

#include "common/choosefolder.h"
#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"
#include "common/services.h"
#include "platform/durablecopy.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace plateset {

// The four plate suffixes, in the order plates are always handled: cyan, magenta, yellow, black.
QStringList PlateSuffixes();

// Whether a record's MacFileType says its asset is the main file of a separation set: the first three
// characters, in upper case, are "EPS". The file name plays no part.
bool IsSeparationSet(const QString& macFileType);

// Whether path names an existing file that a directory search would find: not hidden, not a system file, not a
// folder. The path is taken as it is written: "*" and "?" in it are characters, not wildcards. A missing file
// (or folder on the way) is no failure; a path that cannot be looked at at all (an unmapped drive, a folder that
// may not be read) raises.
bool FileExists(const velmora::platform::Files& files, const QString& path);

// The plate of the main file fileName in sourceFolder for one suffix: fileName + suffix when that exists, else,
// for a name ending in ".EPS" in any case, the name without those four characters + suffix when that exists,
// else empty. The name is built, not read from the disk: it keeps the main file's own letters.
QString ResolvePlateName(
    const velmora::platform::Files& files, const QString& sourceFolder, const QString& fileName, const QString& suffix);
// The same with an existence test of the caller's.
QString ResolvePlateName(const QString& sourceFolder, const QString& fileName, const QString& suffix,
    const std::function<bool(const QString&)>& exists);

// A drive path ("D:\Jobs\Cover.eps") or a network path ("\\srv\art\Cover.eps"). Anything else would be looked
// for relative to the program's own working folder.
bool IsFullPath(const QString& path);

inline const QString kCouldNotFind = QStringLiteral("Could not find file: ");

// One run of a plate-set tool, with the values Parts of every tool need: the host session, the current record,
// the path values of its asset, the last answer and the success flag.
class PlateSetRun
{
public:
    explicit PlateSetRun(const velmora::common::Services& services);
    virtual ~PlateSetRun() = default;
    PlateSetRun(const PlateSetRun&) = delete;
    PlateSetRun& operator=(const PlateSetRun&) = delete;

protected:
    using Answer = velmora::platform::Answer;
    using Icon = velmora::platform::Icon;
    using StepOutcome = velmora::common::StepOutcome;

    // The connect prologue (handler style, every member called by name); false when it stopped the program
    // after its message.
    bool connect(const QString& selectionMessage);

    // Reads SelectedRecords.Count once: the last record index.
    void readLastRecordIndex();
    // The selected record at the record index becomes the current record; after an ignored failure the previous
    // one stays current. The host's SelectedRecords collection reads the selection at every Item, so the one
    // collection serves the whole run.
    void takeRecord();

    // The current record's Asset. It is read from the host once per record and kept for the steps that follow;
    // taking a record, a Retry at the presence question and a new path set by the tool make it read again.
    QString asset();
    void forgetAsset() { m_asset.reset(); }

    // Whether the current record's asset file exists, after letting the person retry while it does not. A record
    // whose asset path is not a full path is skipped with a message that names it.
    bool CheckAssetPresent();
    // The file name and the source folder of the current record's asset path.
    void takePathValues();

    // Shows Progress (once per main file) and names the file about to be handled.
    void showProgress(const QString& prefix, const QString& name);

    // Runs one file operation whose outcome the tool checks: sets the success flag, runs the step, and tells
    // whether it succeeded (at once or after Retry) rather than being ignored in the error report.
    bool checked(const std::function<void()>& operation);

    // For each suffix in order whose plate exists beside the main file: names it in Progress and runs the
    // tool's plate operation with the plate's name. A missing plate is passed over without a word.
    void platePass(const QString& prefix, const std::function<void(const QString& plateName)>& plateOperation);

    // A message box titled "Velmora" with an OK button.
    void tell(const QString& text, Icon icon);

    const velmora::common::Services m_services;
    const velmora::platform::Files& m_files;
    velmora::common::HandlerStyle m_style;

    const QStringList m_PlateSuffixes;

    velmora::common::Application m_application;
    velmora::common::Catalog m_catalog;
    std::optional<velmora::common::Records> m_selectedRecords;
    velmora::common::Record m_record;
    qint32 m_lastRecordIndex = 0;
    qint32 m_recordIndex = 0;

    std::optional<QString> m_asset;
    QString m_fileName;
    QString m_sourceFolder;
    Answer m_answer = Answer::None;
    // Set before each checked operation; Retry in the error report sets it, Ignore clears it.
    bool m_success = false;

    std::unique_ptr<Progress> m_progress;
};

// The twins that copy into a folder the person chooses: Transfer and Duplicate Plate Sets.
class DestinationRun : public PlateSetRun
{
public:
    using PlateSetRun::PlateSetRun;
    ~DestinationRun() override;

protected:
    // Loads ChooseFolder and Progress hidden, asks for the folder under the caption and takes it as the
    // destination folder, always ending in a backslash. False when the person cancelled.
    bool chooseDestination(const QString& caption);
    // The target path of the main file, and the question when a file of that name is there already. True when
    // the record goes on. With ask false the question is left out and the record goes on (the copy itself then
    // refuses the target).
    bool confirmTarget(bool ask = true);
    // Progress first, then the chooser.
    void unload();

    std::unique_ptr<velmora::common::ChooseFolder> m_chooser;
    QString m_destinationFolder;
    QString m_targetPath;
};

// Remembers the files a run has written, so that a later record of the same run never replaces one of them: the
// source of a moved file is gone, and its copy is the only one left.
class WrittenFiles
{
public:
    explicit WrittenFiles(const velmora::platform::Files& files)
        : m_files(files)
    {
    }

    void add(const QString& path);
    void remove(const QString& path);
    bool contains(const QString& path) const;

private:
    QString key(const QString& path) const;

    const velmora::platform::Files& m_files;
    QSet<QString> m_paths;
};

} // namespace plateset
