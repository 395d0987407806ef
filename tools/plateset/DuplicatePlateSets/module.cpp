#include "module.h"

#include "plateset/plateset.h"

namespace duplicateplatesets {

using namespace velmora;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records to copy and try again!");
const QString kCaption = QStringLiteral("Please choose a folder to copy the file(s) to:");
const QString kCopying = QStringLiteral("Copying file: ");

// The twin of Transfer Plate Sets that only copies. It has no success flag and no messages of its own: a copy
// that fails and is ignored in the error report is simply passed over, and the run goes on with the next step.
class Module : public plateset::DestinationRun
{
public:
    using DestinationRun::DestinationRun;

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
            if (!confirmTarget())
                continue;
            showProgress(kCopying, m_fileName);
            m_style.step([&] { copyFile(asset(), m_targetPath); });
            if (m_style.guard([&] { return !plateset::IsSeparationSet(m_record.macFileType()); }))
                continue;
            // The record is never changed, so the source folder and file name give the same plates as the asset
            // path would.
            platePass(kCopying, [&](const QString& plateName) {
                m_style.step([&] { copyFile(m_sourceFolder + plateName, m_destinationFolder + plateName); });
            });
        }
        if (m_copied)
            m_style.step([&] { platform::flushFolder(m_files, m_destinationFolder); });
        unload();
    }

private:
    // Written beside the target and renamed over it, so that a failed copy never leaves half a file where the
    // target was. Nothing is deleted after a copy, so the destination folder is flushed once, at the end.
    void copyFile(const QString& source, const QString& target)
    {
        platform::durableCopy(m_files, source, target,
            { .ifTargetExists = platform::IfTargetExists::Replace,
                .ifSourceChanges = platform::IfSourceChanges::Fail,
                .syncFolder = false });
        m_copied = true;
    }

    bool m_copied = false;
};

} // namespace

int Main(const common::Services& services)
{
    Module module(services);
    module.run();
    return 0;
}

} // namespace duplicateplatesets
