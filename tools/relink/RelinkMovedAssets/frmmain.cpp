/*
 * Derives an old and a new location from one sample record and the place its file is now, and
 * points the matching records of the current record set at the new location. load must succeed
 * first: it takes over the host session and splits both paths into m_old and m_new. The check
 * boxes decide how much of those pieces counts, and the old location label they produce is the
 * prefix that records are matched against. The pass then walks the record set by index, and
 * records to be removed wait in m_deletions until the walk is over.
 */
#include "frmmain.h"

#include "common/errorstyle.h"
#include "common/pathlabel.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace relink {

using namespace velmora;
using common::named;
using common::PathPieces;
using common::StepOutcome;
using common::ticked;

namespace {

const QString kCaption = QStringLiteral("Relink Moved Assets");
const QString kSelectSample = QStringLiteral("Please select one sample record from the old location and try again!");
const QString kNotResolved = QStringLiteral("The filename of the asset could not be resolved!");
const QString kAttention = QStringLiteral("Attention when using a drive letter path together with a UNC path. ");
const QString kUnexpected = QStringLiteral("This could result in unexpected new pathnames!");
const QString kCrLf = QStringLiteral("\r\n");
constexpr int kOpenFlags = platform::FileDialog::FileMustExist | platform::FileDialog::PathMustExist
    | platform::FileDialog::LongNames; // 0x201800

bool isDriveLetter(const PathPieces& pieces)
{
    return !pieces.drive.isEmpty();
}

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolDialog(services, { .whileBusy = common::WhileBusy::Refuse, .closeButtonStops = true }, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    auto* label1 = named(new QLabel(QStringLiteral("All files from this &location :"), this), QStringLiteral("Label1"));
    txtOldLocation = named(new common::PathLabel(this), QStringLiteral("txtOldLocation"));
    auto* label2
        = named(new QLabel(QStringLiteral("will be updated to this &new location :"), this), QStringLiteral("Label2"));
    txtNewLocation = named(new common::PathLabel(this), QStringLiteral("txtNewLocation"));

    chkIncludeVolume
        = named(new QCheckBox(QStringLiteral("Include &Volume"), this), QStringLiteral("chkIncludeVolume"));
    chkIncludePath = named(new QCheckBox(QStringLiteral("Include &Path"), this), QStringLiteral("chkIncludePath"));
    chkIncludeSubfolders
        = named(new QCheckBox(QStringLiteral("Include &Subfolders"), this), QStringLiteral("chkIncludeSubfolders"));
    // The boxes are ticked before their signals are connected below, so the click handlers do not
    // run while m_old and m_new are still empty.
    for (QCheckBox* box : { chkIncludeVolume, chkIncludePath, chkIncludeSubfolders })
        box->setChecked(true);

    // Qt makes radio buttons with the same parent exclude one another; the two sets of choices
    // stay independent because each has its own group box as parent.
    Frame2 = named(
        new QGroupBox(QStringLiteral("When an asset already exists at new location"), this), QStringLiteral("Frame2"));
    opChangeOnlyFilereference = named(new QRadioButton(QStringLiteral("&Change asset reference"), Frame2),
        QStringLiteral("opChangeOnlyFilereference"));
    opUpdateAsset = named(
        new QRadioButton(QStringLiteral("&Update asset at new location"), Frame2), QStringLiteral("opUpdateAsset"));
    opChangeOnlyFilereference->setChecked(true);
    auto* frame2Layout = new QVBoxLayout(Frame2);
    frame2Layout->addWidget(opChangeOnlyFilereference);
    frame2Layout->addWidget(opUpdateAsset);
    frame2Layout->addStretch();

    Frame1 = named(
        new QGroupBox(QStringLiteral("When an asset does not exist at new location"), this), QStringLiteral("Frame1"));
    opDoNotTouchRecord = named(
        new QRadioButton(QStringLiteral("L&eave record untouched"), Frame1), QStringLiteral("opDoNotTouchRecord"));
    opChangeFileReference = named(new QRadioButton(QStringLiteral("C&hange asset reference to new location"), Frame1),
        QStringLiteral("opChangeFileReference"));
    opDeleteRecord = named(new QRadioButton(QStringLiteral("Delete &record (asset is left untouched)"), Frame1),
        QStringLiteral("opDeleteRecord"));
    opDoNotTouchRecord->setChecked(true);
    auto* frame1Layout = new QVBoxLayout(Frame1);
    frame1Layout->addWidget(opDoNotTouchRecord);
    frame1Layout->addWidget(opChangeFileReference);
    frame1Layout->addWidget(opDeleteRecord);

    cmdUpdateCatalog = named(new QPushButton(QStringLiteral("Check &now"), this), QStringLiteral("cmdUpdateCatalog"));
    lblMessage = named(new QLabel(this), QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    // The counter changes once per record: its text must never resize the fixed window, or every record
    // would relayout and repaint all of it.
    lblMessage->setFixedSize(lblMessage->fontMetrics().horizontalAdvance(QStringLiteral("Update is done! 0000000")),
        lblMessage->fontMetrics().height() + 4);
    cmdCancel = named(new QPushButton(QStringLiteral("Cl&ose"), this), QStringLiteral("cmdCancel"));
    for (QPushButton* button : { cmdUpdateCatalog, cmdCancel })
        button->setAutoDefault(false);

    // The labels' access keys lead to the first control that takes the focus, as a label's does.
    label1->setBuddy(chkIncludeVolume);
    label2->setBuddy(chkIncludeVolume);

    auto* checks = new QHBoxLayout;
    checks->addWidget(chkIncludeVolume);
    checks->addWidget(chkIncludePath);
    checks->addWidget(chkIncludeSubfolders);
    auto* frames = new QHBoxLayout;
    frames->addWidget(Frame2);
    frames->addWidget(Frame1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cmdUpdateCatalog);
    bottom->addStretch();
    bottom->addWidget(lblMessage);
    bottom->addStretch();
    bottom->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label1);
    layout->addWidget(txtOldLocation);
    layout->addWidget(label2);
    layout->addWidget(txtNewLocation);
    layout->addLayout(checks);
    layout->addLayout(frames);
    layout->addLayout(bottom);

    QWidget* order[] = { chkIncludeVolume, chkIncludePath, chkIncludeSubfolders, opChangeOnlyFilereference,
        opUpdateAsset, opDoNotTouchRecord, opChangeFileReference, opDeleteRecord, cmdUpdateCatalog, cmdCancel };
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(chkIncludeVolume, &QCheckBox::toggled, this, &frmMain::chkIncludeVolume_Click);
    connect(chkIncludePath, &QCheckBox::toggled, this, &frmMain::chkIncludePath_Click);
    connect(cmdUpdateCatalog, &QPushButton::clicked, this, &frmMain::cmdUpdateCatalog_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    common::centreOnScreen(this);
}

frmMain::~frmMain() = default;

void frmMain::stop(const QString& text, platform::Icon icon)
{
    common::notify(m_services.dialogs, text, icon, this);
}

bool frmMain::load()
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.selection = common::SelectionRule::ExactlyOneRecord;
    options.selectionMessage = kSelectSample;
    std::optional<common::HostSession> session
        = common::windowLoadPrologue(this, m_services.connector, style, m_services.dialogs, options);
    if (!session)
        return false;
    holdHost(*session);

    QString sample;
    style.step([&] { sample = m_catalog.selectedRecords().item(0).getByName(QStringLiteral("Asset")).toString(); });
    if (!common::SplitFilePath(sample, m_old)) {
        stop(kNotResolved + kCrLf + sample, platform::Icon::Stop);
        close();
        return false;
    }

    platform::FileDialog dialog;
    dialog.mode = platform::FileDialog::Mode::Open;
    dialog.fileName = m_old.fileName;
    // The person looks for the moved file from where it was; a folder that moved away opens its nearest parent.
    dialog.initDir = sample.left(sample.size() - m_old.fileName.size());
    dialog.title = QStringLiteral("Where is the asset now?");
    dialog.flags = kOpenFlags;
    dialog.owner = this;
    QString chosen;
    style.step([&] { chosen = m_services.dialogs.fileDialog(dialog); });
    if (chosen.isEmpty()) {
        close();
        return false;
    }
    if (!common::SplitFilePath(chosen, m_new)) {
        stop(kNotResolved + kCrLf + chosen, platform::Icon::Stop);
        close();
        return false;
    }

    if (isDriveLetter(m_old) != isDriveLetter(m_new))
        stop(kAttention + kCrLf + kUnexpected, platform::Icon::Exclamation);

    refreshPreview();
    return true;
}

QString frmMain::locationText(const PathPieces& pieces) const
{
    const QString folder = ticked(chkIncludePath) ? pieces.folder : QString();
    if (isDriveLetter(pieces))
        return pieces.drive + folder;
    QString text = QStringLiteral("\\\\") + pieces.server;
    if (ticked(chkIncludeVolume))
        text += QLatin1Char('\\') + pieces.share;
    return text + folder;
}

// Has to run after a change to the boxes or the pieces: recordStep reads the old label back to
// match records, so a stale label would select the wrong ones.
void frmMain::refreshPreview()
{
    txtOldLocation->setText(locationText(m_old));
    txtNewLocation->setText(locationText(m_new));
}

// The path counts only together with the volume, so ticking it ticks the volume too. That fires
// chkIncludeVolume_Click, which finds its box ticked and just refreshes, so the two handlers
// cannot chase each other. Unticking the volume unticks the path in the same way.
void frmMain::chkIncludePath_Click()
{
    if (ticked(chkIncludePath))
        chkIncludeVolume->setChecked(true);
    refreshPreview();
}

void frmMain::chkIncludeVolume_Click()
{
    if (!ticked(chkIncludeVolume))
        chkIncludePath->setChecked(false);
    refreshPreview();
}

// Keeps the record's file name and swaps the pieces in front of it. With a new location of
// E:\art\, D:\pics\cover.tif becomes E:\art\cover.tif when the path is ticked, and
// E:\pics\cover.tif when it is not, because the record then keeps its own folder.
QString frmMain::newPathFor(const PathPieces& record) const
{
    QString folder = ticked(chkIncludePath) ? m_new.folder : record.folder;
    // A file in a drive's root splits with an empty folder; put back the root's separator, or "D:" and
    // "cover.tif" would make the drive-relative "D:cover.tif".
    if (folder.isEmpty())
        folder = QStringLiteral("\\");
    if (isDriveLetter(m_new))
        return m_new.drive + folder + record.fileName;
    // From a drive-letter old location the record has no share: with the volume unchecked this leaves
    // a lone "\" after the server, which is what the attention message warned about.
    const QString share = ticked(chkIncludeVolume) ? m_new.share : record.share;
    return QStringLiteral("\\\\") + m_new.server + QLatin1Char('\\') + share + folder + record.fileName;
}

// Leaves a record outside the chosen location as it is. Host errors from reading or setting the
// asset are not caught here; they end the walk in cmdUpdateCatalog_Click.
void frmMain::recordStep(const common::Record& record)
{
    const QString path = record.asset();
    const QString oldLocation = txtOldLocation->text();
    if (path.left(oldLocation.size()) != oldLocation)
        return;
    PathPieces pieces;
    if (!common::SplitFilePath(path, pieces))
        return;
    if (!ticked(chkIncludeSubfolders) && pieces.folder != m_old.folder)
        return;

    const QString newPath = newPathFor(pieces);
    // With a file at the new path the choices in Frame2 apply, and both re-point the record. The
    // asset is set before update is called, so that the update concerns the new path.
    if (common::PathExists(m_services.files, newPath, false)) {
        record.setAsset(newPath);
        if (opUpdateAsset->isChecked())
            record.update(true);
        return;
    }
    if (opDeleteRecord->isChecked()) {
        // A failure to read the ID is passed over instead of ending the whole pass: the key stays
        // empty and the record is not listed for deletion.
        common::PassOverStyle passOver;
        QString key;
        passOver.step([&] { key = QString::number(record.recordID()); });
        if (!key.isEmpty())
            m_deletions.add(key);
    } else if (opChangeFileReference->isChecked()) {
        record.setAsset(newPath);
    }
}

void frmMain::cmdUpdateCatalog_Click()
{
    m_services.cursor.setBusy(true);
    // The walk lets events through, so a second click could start a pass inside this one; the
    // disabled button prevents it. The stop flag and the list may still hold the state of an
    // earlier pass, hence the resets.
    cmdUpdateCatalog->setEnabled(false);
    m_running = true;
    m_stopRequested = false;
    m_counter = 0;
    m_deletions.clear();

    // A failing host call ends the pass; the user is told once which record it was.
    QString failure;
    auto describe = [](const automation::Error& e, const QString& where) {
        return QStringLiteral("The relink pass stopped at %1:").arg(where) + kCrLf + e.description() + kCrLf
            + QStringLiteral("Error #") + QString::number(e.number());
    };

    // The collection is a live view of the current record set: holding it for the pass reads the same
    // records as asking the catalog for it at every index, with one call less per record.
    common::Records records;
    // With -1 the walk below runs zero times, both when the record set could not be fetched and
    // when its count is 0.
    qint32 last = -1;
    try {
        records = m_catalog.records();
        last = records.count() - 1;
    } catch (const automation::Error& e) {
        failure = describe(e, QStringLiteral("the current record set"));
    }

    for (qint32 index = 0; failure.isEmpty() && index <= last && m_running && !m_stopRequested; ++index) {
        ++m_counter;
        lblMessage->setText(QStringLiteral("Checked: ") + QString::number(m_counter));
        // Lets the counter repaint and a click on Close reach requestStop. The stop flag is looked
        // at in the loop condition, so the record just counted is still dealt with before the walk
        // ends.
        QCoreApplication::processEvents();
        common::Record record;
        try {
            record = records.item(index);
            recordStep(record);
        } catch (const automation::Error& e) {
            QString where = QStringLiteral("record %1 of the record set").arg(index + 1);
            // Asking the failed record for its path may fail too; the message then makes do with
            // the position, which counts from 1.
            try {
                if (!record.isNothing())
                    where += QStringLiteral(" (%1)").arg(record.asset());
            } catch (const automation::Error&) {
            }
            failure = describe(e, where);
        }
    }

    // Deletions wait until the walk by index is over, so no index shifts under it.
    m_counter = 0;
    // Runs after a stop or a failed walk as well, for the IDs collected until then. If the record
    // set could not be fetched, the list is empty and records is not used.
    for (const QString& key : m_deletions.items()) {
        ++m_counter;
        lblMessage->setText(QStringLiteral("Deleted: ") + QString::number(m_counter));
        QCoreApplication::processEvents();
        try {
            records.itemByID(key.toInt()).deleteRecord();
        } catch (const automation::Error& e) {
            // After a failed walk this is a second failure; the one message tells both, or the user would
            // not learn that the collected deletions were cut short.
            if (!failure.isEmpty())
                failure += kCrLf + kCrLf;
            failure += describe(e, QStringLiteral("the deletion of record ID %1").arg(key));
            break;
        }
    }

    lblMessage->setText(failure.isEmpty() ? QStringLiteral("Update is done!") : QStringLiteral("Update stopped!"));
    // The cursor, the button and m_running are put back before a failure is shown, so the window
    // is no longer busy while the message is up.
    m_services.cursor.setBusy(false);
    cmdUpdateCatalog->setEnabled(true);
    m_running = false;
    if (!failure.isEmpty())
        stop(failure, platform::Icon::Stop);
}

// The same button has two meanings, which the base class sorts out: between passes it closes the
// window, during one it asks for a stop through requestStop.
void frmMain::cmdCancel_Click()
{
    closeClicked();
}

} // namespace relink
