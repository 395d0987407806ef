#include "frmoptions.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace integrity {

using namespace velmora;
using common::named;
using common::StepOutcome;
using common::ticked;

namespace {

const QString kCaption = QStringLiteral("Set up Catalog for Safety");
// The file must exist, no read-only file, long file names.
constexpr int kLogFileFlags
    = platform::FileDialog::LongNames | platform::FileDialog::NoReadOnlyReturn | platform::FileDialog::FileMustExist;
// Ties the named flags to the number they must add up to: a change to one of the three constants
// that alters the sum stops the build.
static_assert(kLogFileFlags == 0x209000);

// Each box starts ticked, so OK on an untouched window asks for the changes of the three top boxes
// and of the damaged assets box. The parent owns the box and deletes it.
QCheckBox* checkBox(const QString& caption, const QString& name, QWidget* parent)
{
    auto* box = named(new QCheckBox(caption, parent), name);
    box->setChecked(true);
    return box;
}

// Where the log file dialog opens: the front catalog's folder, which the person can see on a mapped drive, else the
// first mapped drive. Only a file on a mapped drive can be handed to the host, so the process's working folder,
// which lies outside the map, is never offered.
QString logFileFolder(const common::Catalog& catalog, common::PassOverStyle& style, const platform::Files& files)
{
    QString catalogFile;
    style.step([&] { catalogFile = catalog.getByName(QStringLiteral("Path")).toString(); });
    if (!catalogFile.isEmpty()) {
        try {
            return files.toWindows(QFileInfo(catalogFile).absolutePath());
        } catch (const automation::Error&) {
            // A catalog outside the drive map: the first drive instead.
        }
    }
    const QStringList drives = files.drives();
    return drives.isEmpty() ? QString() : drives.first() + QLatin1Char('\\');
}

} // namespace

frmOptions::frmOptions(const common::Services& services, QWidget* parent)
    : ToolDialog(services, {}, parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(kCaption);

    chkSaveChangesToDiskImmediatly = checkBox(
        QStringLiteral("&Save changes immediatly to disk ?"), QStringLiteral("chkSaveChangesToDiskImmediatly"), this);
    chkKeepDeletedRecords
        = checkBox(QStringLiteral("&Keep deleted records ?"), QStringLiteral("chkKeepDeletedRecords"), this);
    chkSwitchOnLogging = checkBox(QStringLiteral("Switch on &logging ?"), QStringLiteral("chkSwitchOnLogging"), this);

    // A borderless panel, disabled at start: the two boxes in it show ticked but cannot be changed until
    // logging is unticked and ticked again.
    Picture1 = named(new QWidget(this), QStringLiteral("Picture1"));
    chkSaveLogToFile = checkBox(QStringLiteral("Save log to &file ?"), QStringLiteral("chkSaveLogToFile"), Picture1);
    chkFlushLogToFileImmediatly = checkBox(QStringLiteral("Flush log &constantly to the log file ?"),
        QStringLiteral("chkFlushLogToFileImmediatly"), Picture1);
    auto* panel = new QVBoxLayout(Picture1);
    panel->setContentsMargins(20, 0, 0, 0);
    panel->addWidget(chkSaveLogToFile);
    panel->addWidget(chkFlushLogToFileImmediatly);
    Picture1->setEnabled(false);

    chkAddDamagedFiles = checkBox(QStringLiteral("Add damaged assets automatically to the list of excluded assets ?"),
        QStringLiteral("chkAddDamagedFiles"), this);

    Label1 = named(
        new QLabel(QStringLiteral("Mark options you want to change. Unmarked options will be left untouched"), this),
        QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    cmdOk = named(new QPushButton(QStringLiteral("&OK"), this), QStringLiteral("cmdOk"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    for (QPushButton* button : { cmdOk, cmdCancel })
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w :
        { static_cast<QWidget*>(chkSaveChangesToDiskImmediatly), static_cast<QWidget*>(chkKeepDeletedRecords),
            static_cast<QWidget*>(chkSwitchOnLogging), Picture1, static_cast<QWidget*>(chkAddDamagedFiles) })
        layout->addWidget(w);
    layout->addSpacing(8);
    layout->addWidget(Label1);
    layout->addLayout(buttons);

    connect(chkSwitchOnLogging, &QCheckBox::clicked, this, &frmOptions::chkSwitchOnLogging_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmOptions::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    // A tool window stays out of the taskbar; closing it still ends the program, which Qt does not do for tool
    // windows unless told.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    setAttribute(Qt::WA_QuitOnClose, true);
    common::centreOnScreen(this);
}

// The first click unticks logging and so clears and disables both log boxes. The second ticks it
// again, enables the panel and gives both boxes back ticked. From then on the panel stays enabled
// and only the boxes switch.
void frmOptions::chkSwitchOnLogging_Click()
{
    if (ticked(chkSwitchOnLogging)) {
        Picture1->setEnabled(true);
        for (QCheckBox* box : { chkFlushLogToFileImmediatly, chkSaveLogToFile }) {
            box->setChecked(true);
            // Needed besides enabling the panel: Qt keeps a child disabled that was disabled by
            // its own call, as the other branch does.
            box->setEnabled(true);
        }
    } else {
        for (QCheckBox* box : { chkFlushLogToFileImmediatly, chkSaveLogToFile }) {
            box->setChecked(false);
            box->setEnabled(false);
        }
    }
}

void frmOptions::cmdCancel_Click()
{
    closeClicked();
}

void frmOptions::cmdOk_Click()
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.owner = this;
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session)
        return; // the prologue's message has been shown; the window stays for another try

    const common::Catalog& catalog = session->catalog;
    common::CatalogingOptions catalogingOptions;
    style.step([&] { catalogingOptions = session->application.catalogingOptions(); });

    if (ticked(chkSaveChangesToDiskImmediatly))
        style.step([&] { catalog.setSaveChangesImmediately(true); });
    if (ticked(chkKeepDeletedRecords))
        style.step([&] { catalog.setKeepDeletedRecords(true); });
    if (ticked(chkSwitchOnLogging)) {
        style.step([&] { catalog.setLoggingEnabled(true); });
        if (ticked(chkFlushLogToFileImmediatly))
            style.step([&] { catalog.setFlushLogConstantly(true); });
        if (ticked(chkSaveLogToFile)) {
            QString logFileName;
            // A name that could not be read is not taken for a missing one: asking then would replace a log
            // file the catalog may well have.
            const bool known = style.step([&] { logFileName = catalog.logFileName(); }) == StepOutcome::Done;
            if (known && logFileName.isEmpty()) {
                platform::FileDialog dialog;
                dialog.mode = platform::FileDialog::Mode::Save;
                dialog.title = QStringLiteral("Please choose a existing log file");
                dialog.defaultExt = QStringLiteral("*.*");
                dialog.flags = kLogFileFlags;
                dialog.initDir = logFileFolder(catalog, style, m_services.files);
                dialog.owner = this;
                QString chosen;
                style.step([&] { chosen = m_services.dialogs.fileDialog(dialog); });
                if (chosen.isEmpty()) {
                    // Cancelled: what was written so far stays written; the window stays open.
                    catalogingOptions = {};
                    session.reset();
                    return;
                }
                style.step([&] { catalog.setLogFileName(chosen); });
            }
            style.step([&] { catalog.setSaveLogToFile(true); });
        }
    }
    if (ticked(chkAddDamagedFiles))
        style.step([&] { catalogingOptions.setExcludeDamagedAssets(true); });

    catalogingOptions = {};
    session.reset();
    close();
}

} // namespace integrity
