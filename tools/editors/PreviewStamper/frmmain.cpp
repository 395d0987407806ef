#include "frmmain.h"

#include "common/errorstyle.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace previewstamper {

using namespace velmora;
using common::named;

namespace {

const QString kCaption = QStringLiteral("Preview Stamper");
const QString kDescription = QStringLiteral("This script sets the thumbnails of all selected records of the topmost "
                                            "catalog to the contents of a BMP, JPEG or GIF file.");
const QString kSelectRecords = QStringLiteral("Please select records and try again!");
const QString kDone = QStringLiteral("Import is done!");
const QString kStopped = QStringLiteral("Import stopped!");
const QString kCrLf = QStringLiteral("\r\n");

// The pictures the tool takes, told by their content rather than by the file's extension.
const QList<QByteArray> kPictureFormats = { "bmp", "gif", "jpeg" };

// The longest side of the largest thumbnail the host makes. The picture is scaled to it once, on loading: every
// paste then hands over a few kilobytes instead of a camera's megapixels, and the host's own scaling down to the
// thumbnail size of the catalog gives what it would give from the full picture.
constexpr int kLargestThumbnailSide = 256;

// How often one record's paste is tried while another program keeps taking the clipboard in between.
constexpr int kPasteAttempts = 4;

// One line, description first: "Denied" with number 70 gives "Denied (Error #70)".
QString errorText(const automation::Error& error)
{
    return error.description() + QStringLiteral(" (Error #") + QString::number(error.number()) + QLatin1Char(')');
}

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolDialog(services, { .whileBusy = common::WhileBusy::StopRun, .closeButtonStops = true }, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    lblDescription = named(new QLabel(kDescription, this), QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    lblDescription->setFixedWidth(lblDescription->fontMetrics().averageCharWidth() * 52);
    lblMessage = named(new QLabel(this), QStringLiteral("lblMessage"));
    lblMessage->setAlignment(Qt::AlignCenter);
    // The counter changes once per record; a label of fixed size repaints itself alone, not the window.
    lblMessage->setFixedSize(lblDescription->width(), lblMessage->fontMetrics().height() + 6);
    cmdAssignThumbnail
        = named(new QPushButton(QStringLiteral("Assign &Thumbnail"), this), QStringLiteral("cmdAssignThumbnail"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    for (QPushButton* button : { cmdAssignThumbnail, cmdCancel })
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAssignThumbnail);
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblDescription);
    layout->addWidget(lblMessage);
    layout->addLayout(buttons);
    setTabOrder(cmdAssignThumbnail, cmdCancel);

    connect(cmdAssignThumbnail, &QPushButton::clicked, this, &frmMain::cmdAssignThumbnail_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    common::centreOnScreen(this);
}

frmMain::~frmMain() = default;

void frmMain::cmdAssignThumbnail_Click()
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.selection = common::SelectionRule::OneOrMoreRecords;
    options.selectionMessage = kSelectRecords;
    options.owner = this;
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session)
        return;
    holdHost(*session);

    CommonDialog1 = {};
    CommonDialog1.mode = platform::FileDialog::Mode::Open;
    CommonDialog1.defaultExt = QStringLiteral("*.bmp");
    CommonDialog1.filter = QStringLiteral("Bitmap File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif|JPEG File (*.jpg)|*.jpg");
    CommonDialog1.owner = this;
    m_fileName.clear();
    style.step([&] { m_fileName = m_services.dialogs.fileDialog(CommonDialog1); });

    m_services.cursor.setBusy(true);
    cmdAssignThumbnail->setEnabled(false);
    stampRunning = true;
    m_inRun = true;

    if (!m_fileName.isEmpty()) {
        assignedCount = 0;
        m_missedCount = 0;
        m_firstMiss.clear();
        // A picture that cannot be loaded would walk every record and change none of them; it stops here.
        if (loadPicture()) {
            keepPersonsClipboard();
            common::Records selected;
            // As a fresh index is: when the count cannot be read, the loop still runs for the first record.
            qint32 lastIndex = 0;
            QString countFailure;
            try {
                selected = m_catalog.selectedRecords();
                lastIndex = selected.count() - 1;
            } catch (const automation::Error& error) {
                countFailure = errorText(error);
            }
            for (qint32 index = 0; index <= lastIndex; ++index) {
                if (!stampRunning)
                    break;
                common::Record record;
                try {
                    record = selected.item(index);
                } catch (const automation::Error& error) {
                    noteFailure(index, error);
                    continue;
                }
                stampRecord(record, index);
            }
            thumbnailPicture = QImage();
            // Stopped by Close or not, with failures or without: what the person had copied comes back now.
            givePersonsClipboardBack();
            lblMessage->setText(kDone);
            if (!countFailure.isEmpty())
                common::notify(m_services.dialogs,
                    QStringLiteral("The selected records could not be counted, so only the first one was "
                                   "stamped:")
                        + kCrLf + countFailure,
                    platform::Icon::Stop, this);
            else
                reportFailures(lastIndex + 1);
        } else {
            lblMessage->setText(kStopped);
        }
    }

    m_services.cursor.setBusy(false);
    cmdAssignThumbnail->setEnabled(true);
    stampRunning = false;
    m_inRun = false;
    releaseHost();
}

bool frmMain::loadPicture()
{
    thumbnailPicture = QImage();
    QString problem;
    QString nativePath;
    try {
        nativePath = m_services.files.toNative(m_fileName);
    } catch (const automation::Error& error) {
        problem = error.description();
    }
    if (problem.isEmpty()) {
        QImageReader reader(nativePath);
        reader.setDecideFormatFromContent(true);
        if (!kPictureFormats.contains(reader.format())) {
            problem = reader.canRead() ? QStringLiteral("it is not a BMP, GIF or JPEG picture") : reader.errorString();
        } else {
            // A JPEG is decoded straight at about that size, which spares decoding all of a camera's pixels.
            const QSize full = reader.size();
            if (full.width() > kLargestThumbnailSide || full.height() > kLargestThumbnailSide) {
                reader.setScaledSize(full.scaled(kLargestThumbnailSide, kLargestThumbnailSide, Qt::KeepAspectRatio));
                reader.setQuality(100);
            }
            thumbnailPicture = reader.read();
            if (thumbnailPicture.isNull())
                problem = reader.errorString();
        }
    }
    if (problem.isEmpty())
        return true;
    common::notify(m_services.dialogs,
        QStringLiteral("The picture file could not be loaded, so no thumbnail was changed:") + kCrLf + m_fileName
            + kCrLf + problem,
        platform::Icon::Stop, this);
    return false;
}

void frmMain::stampRecord(const common::Record& record, qint32 index)
{
    if (!stampRunning)
        return;
    ++assignedCount;
    lblMessage->setText(QStringLiteral("Assigned: ") + QString::number(assignedCount));
    // The label repaints, and a click on Close is handled: it ends the run after this record.
    QCoreApplication::processEvents();
    if (thumbnailPicture.isNull())
        return;
    // The clipboard is the display's: another program may take it between the set and the host's read, and the
    // host then pastes that program's picture. Still holding it after the paste proves the host read this one.
    for (int attempt = 1; attempt <= kPasteAttempts; ++attempt) {
        try {
            // Whatever someone copied since the last set is the person's clipboard now, the one to give back.
            if (m_clipboardBorrowed && !m_services.clipboard.ownsContents())
                keepPersonsClipboard();
            m_services.clipboard.setBitmap(thumbnailPicture);
            m_clipboardBorrowed = true;
            record.pasteThumbnail();
            if (m_services.clipboard.ownsContents())
                return;
        } catch (const automation::Error& error) {
            bool taken = false;
            try {
                taken = !m_services.clipboard.ownsContents();
            } catch (const automation::Error&) {
            }
            // A failure of its own, not one of another program's picture.
            if (!taken || attempt == kPasteAttempts) {
                noteFailure(index, errorText(error));
                return;
            }
        }
    }
    noteFailure(index,
        QStringLiteral("another program took the clipboard before the host had read the picture, %1 times in a row")
            .arg(kPasteAttempts));
}

void frmMain::noteFailure(qint32 index, const automation::Error& error)
{
    noteFailure(index, errorText(error));
}

void frmMain::noteFailure(qint32 index, const QString& why)
{
    if (m_missedCount++ == 0)
        m_firstMiss = QStringLiteral("The first was record %1 of the selection: ").arg(index + 1) + why;
}

void frmMain::keepPersonsClipboard()
{
    m_keptClipboard.reset();
    try {
        m_keptClipboard = m_services.clipboard.contents();
    } catch (const automation::Error&) {
        // A clipboard that cannot be read cannot be given back; the run goes on, as its pastes fail on their own.
    }
}

void frmMain::givePersonsClipboardBack()
{
    m_clipboardBorrowed = false;
    if (!m_keptClipboard)
        return;
    try {
        // Something the person copied during the run holds the clipboard now; it stays.
        if (m_services.clipboard.ownsContents())
            m_services.clipboard.restore(*m_keptClipboard);
    } catch (const automation::Error&) {
    }
    m_keptClipboard.reset();
}

void frmMain::reportFailures(qint32 selected)
{
    if (m_missedCount == 0)
        return;
    const QString count = selected == 1 ? QStringLiteral("The selected record did not get the picture.")
        : m_missedCount == 1
        ? QStringLiteral("1 of the %1 selected records did not get the picture.").arg(selected)
        : QStringLiteral("%1 of the %2 selected records did not get the picture.").arg(m_missedCount).arg(selected);
    common::notify(m_services.dialogs, count + kCrLf + m_firstMiss, platform::Icon::Stop, this);
}

void frmMain::cmdCancel_Click()
{
    closeClicked();
}

} // namespace previewstamper
