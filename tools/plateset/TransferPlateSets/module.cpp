#include "module.h"

#include "plateset/plateset.h"

#include "automation/error.h"

#include <QList>

namespace transferplatesets {

using namespace velmora;
using automation::Error;
namespace err = automation::err;
using plateset::WrittenFiles;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records to move and try again!");
const QString kCaption = QStringLiteral("Please choose a folder to move the file(s) to:");
const QString kMoving = QStringLiteral("Moving file: ");
const QString kCouldNotMove = QStringLiteral("Could not move file: ");
const QString kCouldNotDeleteSource = QStringLiteral("Could not delete source file: ");

// A move is a copy followed by a delete of the source. The copy is durable (written beside the target, flushed,
// renamed into place) and the source goes only once the copy is on the disk and the source is still what was
// copied, so a crash or a failure at any point leaves every file whole in at least one folder.
class Module : public plateset::DestinationRun
{
public:
    explicit Module(const common::Services& services)
        : DestinationRun(services)
        , m_written(services.files)
    {
    }

    void run()
    {
        if (!connect(kNoRecords))
            return;
        if (!chooseDestination(kCaption))
            return;
        readLastRecordIndex();
        for (m_recordIndex = 0; m_recordIndex <= m_lastRecordIndex; ++m_recordIndex) {
            takeRecord();
            if (!CheckAssetPresent())
                continue;
            takePathValues();
            // A file this run moved here for another record has lost its source: it is never replaced, and
            // there is no question whose Yes could not be kept.
            if (!confirmTarget(!m_written.contains(m_destinationFolder + m_fileName)))
                continue;
            showProgress(kMoving, m_fileName);
            if (!moveMainFile())
                continue;
            if (m_style.guard([&] { return !plateset::IsSeparationSet(m_record.macFileType()); }))
                continue;
            QList<CopiedPlate> copied;
            platePass(kMoving, [&](const QString& plateName) { copyPlate(plateName, copied); });
            deletePlateSources(copied);
        }
        unload();
    }

private:
    // Copies the main file, points the record at the copy, deletes the source. False when the record's remaining
    // steps are left out; its message has been shown then.
    bool moveMainFile()
    {
        const QString source = m_sourceFolder + m_fileName;
        platform::DurableCopyResult copy;
        if (!checked([&] { copy = copyFile(asset(), m_targetPath); })) {
            tell(kCouldNotMove + m_fileName, Icon::Stop);
            return false;
        }
        m_written.add(m_targetPath);

        // The record follows the file before the source is deleted, so that it never points at a file that is
        // gone. A new path the host refuses undoes the copy: the record stays with its file and its plates. A copy
        // that took the place of another file stays, though: that file is gone, and removing the copy too would
        // leave nothing of either in the destination.
        forgetAsset();
        if (!checked([&] { m_record.setAsset(m_destinationFolder + m_fileName); })) {
            if (!copy.replaced) {
                m_style.step([&] { removeCopy(m_targetPath); });
                m_written.remove(m_targetPath);
            }
            tell(kCouldNotMove + m_fileName, Icon::Stop);
            return false;
        }

        if (!checked([&] { deleteSource(source, m_targetPath, copy); })) {
            // The source stays with its plates beside it: the record goes back to it, and the copy stays too.
            m_style.step([&] { m_record.setAsset(source); });
            tell(kCouldNotDeleteSource + m_fileName, Icon::Stop);
            return false;
        }
        return true;
    }

    struct CopiedPlate
    {
        QString name;
        QString source;
        QString target;
        platform::DurableCopyResult copy;
    };

    void copyPlate(const QString& plateName, QList<CopiedPlate>& copied)
    {
        const QString source = m_sourceFolder + plateName;
        const QString target = m_destinationFolder + plateName;
        platform::DurableCopyResult copy;
        if (!checked([&] { copy = copyFile(source, target, false); })) {
            tell(kCouldNotMove + plateName, Icon::Stop);
            return;
        }
        m_written.add(target);
        copied.append({ plateName, source, target, copy });
    }

    // A plate's source may go only once the name of its copy is on the disk too: the plates of a record are
    // copied first, each flushed, then the destination folder is flushed once for all of them, and only then are
    // their sources deleted. A crash before that flush leaves each source where it was; an Abort among the
    // copies leaves the plates copied so far in both folders.
    void deletePlateSources(const QList<CopiedPlate>& copied)
    {
        if (copied.isEmpty())
            return;
        const bool flushed = checked([&] { platform::flushFolder(m_files, m_destinationFolder); });
        for (const CopiedPlate& plate : copied) {
            if (!flushed || !checked([&] { deleteSource(plate.source, plate.target, plate.copy); }))
                tell(kCouldNotDeleteSource + plate.name, Icon::Stop);
        }
    }

    // Replaces a file at the target (the person agreed, or plates are replaced without a question), except one
    // that this run has written.
    // syncFolder false: the caller flushes the destination folder before it deletes the source.
    platform::DurableCopyResult copyFile(const QString& source, const QString& target, bool syncFolder = true)
    {
        if (m_written.contains(target))
            throw Error(err::FileAlreadyExists,
                QStringLiteral("File already exists: %1 was moved there from another record in this run and is not "
                               "replaced; %2 stays where it is")
                    .arg(target, source));
        return platform::durableCopy(m_files, source, target,
            { .ifTargetExists = platform::IfTargetExists::Replace,
                .ifSourceChanges = platform::IfSourceChanges::Fail,
                .syncFolder = syncFolder });
    }

    void deleteSource(const QString& source, const QString& target, const platform::DurableCopyResult& copy)
    {
        if (!platform::sourceUnchanged(m_files, source, copy))
            throw Error(err::PathFileAccessError,
                QStringLiteral("Path/File access error: %1 is no longer the file that was copied to %2, so it is "
                               "not deleted")
                    .arg(source, target));
        m_files.deleteFile(source);
    }

    // The copy of a read-only file is read-only too; as the run's own file it may go all the same.
    void removeCopy(const QString& path)
    {
        const quint32 attributes = m_files.attributes(path);
        if (attributes & platform::attr::ReadOnly)
            m_files.setAttributes(path, attributes & ~platform::attr::ReadOnly);
        m_files.deleteFile(path);
    }

    WrittenFiles m_written;
};

} // namespace

int Main(const common::Services& services)
{
    // Abort in an error report ends the program at once (AbortProgram reaches the program entry); Progress and
    // the chooser go with the module, and what was moved stays moved.
    Module module(services);
    module.run();
    return 0;
}

} // namespace transferplatesets
