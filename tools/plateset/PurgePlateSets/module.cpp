#include "module.h"

#include "plateset/plateset.h"

namespace purgeplatesets {

using namespace velmora;

namespace {

const QString kNoRecords = QStringLiteral("Please select one or more records to delete and try again!");
const QString kConfirm = QStringLiteral("Do you really want to delete the selected record(s)?");
const QString kDeleting = QStringLiteral("Deleting file: ");
const QString kCouldNotDelete = QStringLiteral("Could not delete file: ");

// Per record: the asset file first, then the record, then the plates. Files are deleted outright; nothing goes to
// a recycle bin. The record goes only when its file went, and the plates only after the record.
class Module : public plateset::PlateSetRun
{
public:
    using PlateSetRun::PlateSetRun;

    void run()
    {
        if (!connect(kNoRecords))
            return;
        m_style.step([&] { m_progress = std::make_unique<plateset::Progress>(); });
        if (!confirmed()) {
            m_progress.reset();
            return;
        }
        readLastRecordIndex();
        for (m_recordIndex = 0; m_recordIndex <= m_lastRecordIndex; ++m_recordIndex) {
            takeRecord();
            if (!CheckAssetPresent())
                continue;
            takePathValues();
            // The type is read before anything of the record is deleted, and afresh for every record: a type
            // that cannot be read is no type, never the previous record's, so no plate pass follows it.
            QString type;
            m_style.step([&] { type = m_record.macFileType(); });
            showProgress(kDeleting, m_fileName);
            if (!checked([&] { m_files.deleteFile(asset()); })) {
                tell(kCouldNotDelete + m_fileName, Icon::Stop);
                continue;
            }
            m_style.step([&] { m_record.deleteRecord(); });
            if (!plateset::IsSeparationSet(type))
                continue;
            platePass(kDeleting, [&](const QString& plateName) {
                if (!checked([&] { m_files.deleteFile(m_sourceFolder + plateName); }))
                    tell(kCouldNotDelete + plateName, Icon::Stop);
            });
        }
        m_progress.reset();
    }

private:
    // Asked once for the whole selection, before any record is touched; No is the default, so Enter keeps all.
    bool confirmed()
    {
        Answer answer = Answer::None;
        m_style.step([&] {
            platform::MessageBox box;
            box.text = kConfirm;
            box.title = common::kMessageTitle;
            box.icon = Icon::Exclamation;
            box.buttons = platform::Buttons::YesNo;
            box.defaultButton = 1;
            answer = m_services.dialogs.messageBox(box);
        });
        return answer == Answer::Yes;
    }
};

} // namespace

int Main(const common::Services& services)
{
    // Abort in an error report ends the program at once; Progress goes with the module, and what was deleted
    // stays deleted.
    Module module(services);
    module.run();
    return 0;
}

} // namespace purgeplatesets
