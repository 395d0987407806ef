#include "module.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/pathroutines.h"
#include "common/prologue.h"

#include <QFile>

#include <cmath>
#include <sys/stat.h>

namespace filerebinder {

using namespace velmora;
using automation::Variant;
using common::StepOutcome;

namespace {

const QString kNoRecords
    = QStringLiteral("Please select one or more records to redirect the asset reference and try again!");
const QString kNotSupported
    = QStringLiteral("The asset you selected is not supported.\n\r\n\rDo you want to choose another?");
constexpr int kDialogCancelled = 32755;
constexpr int kUnsupportedAsset = 50028;
// Cancel raises an error, only an existing file can be chosen, no read-only box, long names.
constexpr int kOpenFlags
    = platform::FileDialog::FileMustExist | platform::FileDialog::HideReadOnly | platform::FileDialog::LongNames;

class Module
{
public:
    explicit Module(const common::Services& services)
        : m_services(services)
        , m_style(services.dialogs)
    {
        m_style.setSorter([this](const automation::Error& e) { return sort(e); });
    }

    void run()
    {
        common::PrologueOptions options;
        options.selection = common::SelectionRule::OneOrMoreRecords;
        options.selectionMessage = kNoRecords;
        options.callStyle = common::CallStyle::ByName;
        std::optional<common::HostSession> session
            = common::connectPrologue(m_services.connector, m_style, m_services.dialogs, options);
        if (!session)
            return;
        m_application = session->application;
        m_catalog = session->catalog;

        m_dialog.mode = platform::FileDialog::Mode::Open;
        m_dialog.flags = kOpenFlags;
        m_dialog.cancelError = true;

        m_style.step([&] { m_lastRecord = m_catalog.selectedRecords().count() - 1; });
        for (m_recordIndex = 0; m_recordIndex <= m_lastRecord; ++m_recordIndex)
            rebind();
    }

private:
    // Where the run goes after a step: on with the next one, or, after the unsupported-file question, back to
    // the dialog (Yes) or on with the next record (No).
    enum class Go { On, ChooseAgain, NextRecord };

    std::optional<StepOutcome> sort(const automation::Error& e)
    {
        if (e.number() == kDialogCancelled) {
            m_cancel = true;
            return StepOutcome::Sorted;
        }
        if (e.number() == kUnsupportedAsset) {
            platform::MessageBox box;
            box.text = kNotSupported;
            box.title = common::kMessageTitle;
            box.icon = platform::Icon::Stop;
            box.buttons = platform::Buttons::YesNo;
            box.defaultButton = 0;
            // No leaves the record: the steps after the refused one would test the file it still names.
            m_go = m_services.dialogs.messageBox(box) == platform::Answer::Yes ? Go::ChooseAgain : Go::NextRecord;
            return StepOutcome::Sorted;
        }
        return std::nullopt;
    }

    Go step(const std::function<void()>& action)
    {
        m_go = Go::On;
        m_style.step(action);
        return m_go;
    }

    void rebind()
    {
        m_cancel = false;
        m_previousAsset.clear();
        Go go = step([&] { m_record = m_catalog.selectedRecords().item(m_recordIndex); });
        if (go == Go::On)
            go = step([&] {
                m_dialog.title = QStringLiteral("Please choose the new location for '")
                    + common::FileNameOfPath(m_record.asset()) + QLatin1Char('\'');
            });
        // The dialog proposes the record's current file; after a refusal, the refused one.
        if (go == Go::On)
            go = step([&] {
                m_dialog.fileName = m_record.asset();
                m_previousAsset = m_dialog.fileName;
            });
        if (go == Go::NextRecord)
            return;

        for (;;) {
            go = step([&] { m_dialog.fileName = m_services.dialogs.fileDialog(m_dialog); });
            if (go == Go::ChooseAgain)
                continue;
            if (go == Go::NextRecord || m_cancel)
                return;

            // Only a regular file can be an asset: a named pipe, a socket or a device chosen in the dialog is refused
            // by name before the host is asked (an open of a pipe would wait for a writer). Ignore leaves the
            // record as it was. A file gone meanwhile is the host's to judge: records may point at missing files.
            bool special = false;
            go = step([&] {
                special = isSpecialFile(m_dialog.fileName);
                if (special)
                    m_services.files.requireFile(m_dialog.fileName); // raises, naming the path and what it is
                m_record.setAsset(m_dialog.fileName);
            });
            if (special)
                return;
            if (go == Go::ChooseAgain)
                continue;
            if (go == Go::NextRecord)
                return;

            // A failed test runs the step it guards.
            bool stale = true;
            go = step([&] { stale = isStale(); });
            if (go == Go::ChooseAgain)
                continue;
            if (go == Go::NextRecord)
                return;

            if (stale && step([&] { m_record.update(true); }) == Go::ChooseAgain)
                continue;
            return;
        }
    }

    // Whether the host must read the new file: always when the record now points at another file, else when the
    // file's time is not the one the record holds. The classic test was "later than" only, which leaves a record
    // pointed at an older or same-second file of another type with the old file's type, date and thumbnail (a JPEG
    // taken for an EPS separation set, say).
    bool isStale() const
    {
        const double fileTime = m_services.files.lastModified(m_dialog.fileName);
        if (!sameFile(m_previousAsset, m_dialog.fileName))
            return true;
        const Variant recorded = m_record.getByName(QStringLiteral("AssetModificationDate"));
        if (recorded.isEmpty())
            return true;
        // Both are whole seconds; compare them as seconds, not as the fractions of a day they are kept in.
        return std::llround((fileTime - recorded.toDate()) * 86400.0) != 0;
    }

    bool isSpecialFile(const QString& path) const
    {
        return m_services.files.attributesIfExists(path)
            && m_services.files.entryType(path) == platform::EntryType::Special;
    }

    // Two paths name one file when they lead to one native path (names resolve regardless of letter case) or to one
    // file on the disk (device and inode: a link, another mapping).
    bool sameFile(const QString& a, const QString& b) const
    {
        if (a == b)
            return true;
        try {
            const QString nativeA = m_services.files.toNative(a);
            const QString nativeB = m_services.files.toNative(b);
            if (nativeA == nativeB)
                return true;
            struct stat sa;
            struct stat sb;
            return ::stat(QFile::encodeName(nativeA).constData(), &sa) == 0
                && ::stat(QFile::encodeName(nativeB).constData(), &sb) == 0 && sa.st_dev == sb.st_dev
                && sa.st_ino == sb.st_ino;
        } catch (const automation::Error&) {
            return false;
        }
    }

    common::Services m_services;
    common::HandlerStyle m_style;
    common::Application m_application;
    common::Catalog m_catalog;
    common::Record m_record;
    platform::FileDialog m_dialog;
    QString m_previousAsset; // what the record pointed at when its turn began
    qint32 m_lastRecord = 0;
    qint32 m_recordIndex = 0;
    bool m_cancel = false;
    Go m_go = Go::On;
};

} // namespace

int Main(const common::Services& services)
{
    // Abort in an error report ends the program at once (AbortProgram reaches the program entry); what the
    // host accepted stays.
    Module module(services);
    module.run();
    return 0;
}

} // namespace filerebinder
