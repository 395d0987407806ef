#include "frmmain.h"

#include "fileapi.h"

#include "common/choosefolder.h"
#include "common/errorstyle.h"
#include "common/pathroutines.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"
#include "platform/pathinput.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cfenv>
#include <cmath>
#include <limits>

namespace dropwatch {

using namespace velmora;
using common::named;

namespace {

const QString kIdleCaption = QStringLiteral("Drop Watch - idle");
const QString kCheckingCaption = QStringLiteral("Drop Watch - checking folder");
const QString kToolTitle = QStringLiteral("Drop Watch");
const QString kInvalidFolder = QStringLiteral("Please specify a valid folder!");
const QString kCannotStop = QStringLiteral("Sorry, can not stop while checking folder");
// The outer size in 1/1440 inch.
constexpr int kWidthTwips = 6135;
constexpr int kHeightTwips = 2220;
constexpr int kTimerMs = 1000;
constexpr qint64 kEventsEveryMs = 40;

bool isSeparator(QChar c)
{
    return c == u'\\' || c == u'/';
}

bool isAbsoluteWindowsPath(const QString& path)
{
    return (path.size() >= 3 && path.at(1) == u':' && isSeparator(path.at(2)))
        || (path.size() >= 2 && isSeparator(path.at(0)) && isSeparator(path.at(1)));
}

} // namespace

double numericValue(const QString& text)
{
    static const QRegularExpression leadingNumber(
        QStringLiteral("^[ \\t\\r\\n]*([+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eEdD][+-]?[0-9]+)?)"));
    const QRegularExpressionMatch m = leadingNumber.match(text);
    if (!m.hasMatch())
        return 0;
    QString number = m.captured(1);
    number.replace(u'd', u'e').replace(u'D', u'e');
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

std::optional<qint32> wholeNumber(const QString& text)
{
    static const QRegularExpression wholeText(
        QStringLiteral("^[ \\t\\r\\n]*[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \\t\\r\\n]*$"));
    if (!wholeText.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Halves go to the even neighbour, as the classic conversion to a whole number rounds.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    if (rounded < double(std::numeric_limits<qint32>::min()) || rounded > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return static_cast<qint32>(rounded);
}

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolWindow(services, { .whileBusy = common::WhileBusy::RefuseWithNotice, .notice = kCannotStop }, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);

    Label1[0] = named(new QLabel(QStringLiteral("&Folder to check :"), this), QStringLiteral("Label1(0)"));
    txtWatchFolder = named(new QLineEdit(this), QStringLiteral("txtWatchFolder"));
    cmdBrowse = named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("cmdBrowse"));
    Label1[1]
        = named(new QLabel(QStringLiteral("&Number of secondes between checks :"), this), QStringLiteral("Label1(1)"));
    txtFrequency = named(new QLineEdit(QStringLiteral("60"), this), QStringLiteral("txtFrequency"));
    cmdStart = named(new QPushButton(QStringLiteral("&Start"), this), QStringLiteral("cmdStart"));
    cmdStop = named(new QPushButton(QStringLiteral("Sto&p"), this), QStringLiteral("cmdStop"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    Timer1 = named(new QTimer(this), QStringLiteral("Timer1"));
    Timer1->setInterval(kTimerMs);
    cmdStop->setEnabled(false);
    Label1[0]->setBuddy(txtWatchFolder);
    Label1[1]->setBuddy(txtFrequency);
    // The folder field takes a dropped folder as the window does, not the dropped text.
    txtWatchFolder->setAcceptDrops(true);
    txtWatchFolder->installEventFilter(this);
    // A folder dropped on the seconds field is one dropped on the window, not text for the field.
    txtFrequency->setAcceptDrops(false);
    cmdBrowse->setFixedWidth(cmdBrowse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    txtFrequency->setFixedWidth(txtFrequency->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 12);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 8, 6);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(2);
    layout->addWidget(Label1[0], 0, 0, 1, 2);
    layout->addWidget(txtWatchFolder, 1, 0);
    layout->addWidget(cmdBrowse, 1, 1);
    layout->addWidget(Label1[1], 2, 0, 1, 2);
    layout->addWidget(txtFrequency, 3, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addWidget(cmdStart);
    buttons->addStretch();
    buttons->addWidget(cmdStop);
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    layout->addLayout(buttons, 4, 0, 1, 2);
    layout->setRowStretch(3, 1);

    setTabOrder(txtWatchFolder, cmdBrowse);
    setTabOrder(cmdBrowse, txtFrequency);
    setTabOrder(txtFrequency, cmdStart);
    setTabOrder(cmdStart, cmdStop);
    setTabOrder(cmdStop, cmdCancel);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmMain::cmdBrowse_Click);
    connect(cmdStart, &QPushButton::clicked, this, &frmMain::cmdStart_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmMain::cmdStop_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);
    connect(Timer1, &QTimer::timeout, this, &frmMain::Timer1_Timer);

    setWindowTitle(kIdleCaption);
    resize(heldSize());
}

frmMain::~frmMain() = default;

bool frmMain::load()
{
    setWindowTitle(kIdleCaption);
    show();
    holdSize();
    common::centreOnScreen(this);
    return true;
}

QSize frmMain::heldSize() const
{
    const QScreen* s = screen();
    const qreal dpi = s ? s->logicalDotsPerInchX() : 96.0;
    return QSize(qRound(kWidthTwips * dpi / 1440.0), qRound(kHeightTwips * dpi / 1440.0));
}

void frmMain::holdSize()
{
    if (m_Holding || (windowState() & Qt::WindowMinimized))
        return;
    const QScopedValueRollback<bool> holding(m_Holding, true);
    // The size held is the outer one; the frame is known only once the window manager has put one around it.
    const QSize frame = isVisible() ? frameGeometry().size() - geometry().size() : QSize(0, 0);
    const QSize inner = heldSize() - frame;
    if (size() != inner)
        resize(inner);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    holdSize();
}

void frmMain::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        holdSize();
}

void frmMain::stop(const QString& text, platform::Icon icon, QWidget* focus)
{
    common::notify(m_services.dialogs, text, icon, this);
    if (focus)
        focus->setFocus();
}

void frmMain::cmdBrowse_Click()
{
    // Loaded once and kept hidden between questions, so each one starts where the last one ended.
    if (!m_chooser)
        m_chooser = std::make_unique<common::ChooseFolder>(m_services.files, m_services.dialogs, this);
    m_chooser->setWindowTitle(QStringLiteral("Choose Folder"));
    m_chooser->exec();
    if (!m_chooser->m_Cancel)
        txtWatchFolder->setText(m_chooser->currentFolder());
}

void frmMain::setWatching(bool watching)
{
    cmdStart->setEnabled(!watching);
    cmdStop->setEnabled(watching);
    txtFrequency->setEnabled(!watching);
    txtWatchFolder->setEnabled(!watching);
    cmdBrowse->setEnabled(!watching);
}

void frmMain::cmdStart_Click()
{
    // A native path (as the desktop gives them) is taken in its drive form; one outside the map cannot be.
    const platform::PathInput typed = platform::resolvePathInput(m_services.files.driveMap(), txtWatchFolder->text());
    if (!typed.taken()) {
        stop(typed.problem, platform::Icon::Exclamation, txtWatchFolder);
        return;
    }
    txtWatchFolder->setText(typed.windows);
    QString folder = typed.windows;
    if (!common::IsFolder(m_services.files, folder)) {
        stop(kInvalidFolder, platform::Icon::Information, txtWatchFolder);
        return;
    }
    // Watched as an absolute folder, with one separator between it and each file name.
    try {
        if (!isAbsoluteWindowsPath(folder))
            folder = m_services.files.toWindows(m_services.files.toNative(folder));
    } catch (const automation::Error& e) {
        stop(QStringLiteral("The folder %1 cannot be watched: %2").arg(folder, e.description()), platform::Icon::Stop,
            txtWatchFolder);
        return;
    }
    folder.replace(u'/', u'\\');
    while (folder.endsWith(u'\\') && !(folder.size() == 3 && folder.at(1) == u':'))
        folder.chop(1);
    if (folder.size() == 2 && folder.at(1) == u':')
        folder += u'\\';

    if (numericValue(txtFrequency->text()) == 0)
        txtFrequency->setText(QStringLiteral("60"));
    const std::optional<qint32> interval = wholeNumber(txtFrequency->text());
    if (!interval) {
        stop(QStringLiteral("The number of seconds between checks must be a whole number from %1 to %2; \"%3\" is not.")
                 .arg(std::numeric_limits<qint32>::min())
                 .arg(std::numeric_limits<qint32>::max())
                 .arg(txtFrequency->text()),
            platform::Icon::Exclamation, txtFrequency);
        return;
    }

    // Everything that can fail is tried before the window switches to watching, so a failure leaves it idle.
    const QString previousFolder = m_WatchFolder;
    m_WatchFolder = folder;
    const QHash<QString, Look> look = lookAtFolder();
    double stamp = 0;
    try {
        stamp = FileAnyDateTime(m_services.files, m_WatchFolder, 1);
    } catch (const automation::Error& e) {
        m_WatchFolder = previousFolder;
        stop(QStringLiteral("The folder %1 cannot be watched: its time stamp cannot be read (%2).")
                 .arg(folder, e.description()),
            platform::Icon::Stop, txtWatchFolder);
        return;
    }

    txtWatchFolder->setText(m_WatchFolder);
    setWatching(true);
    m_Checking = false;
    m_SecondsCount = 0;
    m_Interval = *interval;
    m_FolderStamp = stamp;
    m_PreviousStamp = stamp;
    m_LastLook = look;
    m_HeldBack = false;
    Timer1->start();
}

void frmMain::Timer1_Timer()
{
    ++m_SecondsCount;
    if (m_SecondsCount != m_Interval)
        return;
    m_SecondsCount = 0;
    // A tick that falls due while a check lets events run only counts: a second check inside the first would end
    // it early and clear m_Checking under the running scan.
    if (m_InCheck)
        return;
    const QScopedValueRollback<bool> inCheck(m_InCheck, true);

    setWindowTitle(kCheckingCaption);
    letEventsRun();
    if (m_Closed)
        return;
    try {
        if (FolderChanged())
            ScanFolder();
        setWindowTitle(kIdleCaption);
        letEventsRun();
    } catch (const automation::Error&) {
        // The stamp cannot be read (the folder went away): this check ends, watching goes on, the next one tries
        // again, and the caption tells that this one did not finish.
    }
}

void frmMain::cmdStop_Click()
{
    Timer1->stop();
    setWatching(false);
    m_Checking = false;
}

void frmMain::cmdCancel_Click()
{
    // While a scan runs, the close is refused with its notice.
    closeClicked();
}

void frmMain::unloading()
{
    m_Closed = true;
    Timer1->stop();
}

void frmMain::letEventsRun()
{
    QCoreApplication::processEvents();
}

QString frmMain::pathInFolder(const QString& name) const
{
    return m_WatchFolder.endsWith(u'\\') ? m_WatchFolder + name : m_WatchFolder + u'\\' + name;
}

bool frmMain::FolderChanged()
{
    const double stamp = FileAnyDateTime(m_services.files, m_WatchFolder, 1);
    if (stamp == m_FolderStamp)
        return false;
    m_PreviousStamp = m_FolderStamp;
    m_FolderStamp = stamp;
    return true;
}

QHash<QString, frmMain::Look> frmMain::lookAtFolder() const
{
    QHash<QString, Look> look;
    try {
        for (const platform::FileEntry& e : m_services.files.find(pathInFolder(QString()), 0))
            look.insert(e.name, Look { e.size, e.lastWriteTime });
    } catch (const automation::Error&) {
        // A folder that cannot be listed has nothing to look at.
    }
    return look;
}

void frmMain::ScanFolder()
{
    m_Checking = true;
    m_HeldBack = false;
    m_services.cursor.setBusy(true);

    std::optional<platform::FileTime> writtenBefore;
    try {
        writtenBefore = m_services.files.ownEntry(m_WatchFolder).lastWriteTime;
    } catch (const automation::Error&) {
    }

    {
        common::PassOverStyle style;
        common::PrologueOptions prologue;
        prologue.toolTitle = kToolTitle;
        prologue.owner = this;
        std::optional<common::HostSession> session
            = common::connectPrologue(m_services.connector, style, m_services.dialogs, prologue);
        if (!session) {
            // The host could not be reached (or had no catalog open): nothing was cataloged, so the files of this
            // change are still to come, and the next check scans again instead of waiting for another change.
            m_HeldBack = true;
        } else {
            common::CatalogingOptions options;
            std::optional<bool> saved;
            style.step([&] { options = session->application.catalogingOptions(); });
            style.step([&] { saved = options.addDuplicateAssets(); });
            const bool duplicatesOff = saved
                && (style.step([&] { options.setAddDuplicateAssets(false); }) == common::StepOutcome::Done || !*saved);
            if (duplicatesOff) {
                catalogSettledFiles(session->catalog, style);
                m_services.cursor.setBusy(false);
                style.step([&] { options.setAddDuplicateAssets(*saved); });
            } else {
                // Without the person's setting in hand it can neither be switched off for the scan nor given back:
                // cataloging now could add every file of the folder again. The next check tries once more.
                m_HeldBack = true;
            }
        }
        // The host objects are released here, at the end of the scan.
    }

    if (m_HeldBack) {
        m_FolderStamp = m_PreviousStamp;
    } else if (writtenBefore) {
        // Nothing came or went while we scanned, so whatever moved the access time in the meantime was a read:
        // ours where the listing could not leave it alone. Such a scan must not start the next one.
        try {
            if (m_services.files.ownEntry(m_WatchFolder).lastWriteTime == *writtenBefore)
                m_FolderStamp = FileAnyDateTime(m_services.files, m_WatchFolder, 1);
        } catch (const automation::Error&) {
        }
    }
    m_services.cursor.setBusy(false);
    m_Checking = false;
}

void frmMain::catalogSettledFiles(const common::Catalog& catalog, common::ErrorStyle& style)
{
    QList<platform::FileEntry> entries;
    if (style.step([&] { entries = m_services.files.find(pathInFolder(QString()), 0); }) != common::StepOutcome::Done)
        return;
    QHash<QString, Look> look;
    // Events run after the first file and then every few hundredths of a second: enough for the caption to repaint
    // and a Close to be answered, without a pass over the whole event queue for each of a thousand files.
    QElapsedTimer sinceEvents;
    for (const platform::FileEntry& e : entries) {
        // A named pipe, a socket or a device is no plain file: the host would wait in its open of a pipe, for every
        // client, until something wrote to it.
        if (e.type != platform::EntryType::File)
            continue;
        const Look now { e.size, e.lastWriteTime };
        look.insert(e.name, now);
        const auto before = m_LastLook.constFind(e.name);
        const bool settled
            = before != m_LastLook.cend() && *before == now && !platform::Files::isOpenForWriting(e.nativePath);
        if (!settled) {
            m_HeldBack = true;
            continue;
        }
        style.step([&] { CatalogFile(e.name, catalog); });
        if (!sinceEvents.isValid() || sinceEvents.elapsed() >= kEventsEveryMs) {
            letEventsRun();
            sinceEvents.start();
        }
    }
    m_LastLook = look;
}

void frmMain::CatalogFile(const QString& name, const common::Catalog& catalog)
{
    catalog.catalogAsset(pathInFolder(name));
}

std::optional<QString> frmMain::droppableFolder(const QMimeData* data) const
{
    if (!data || !txtWatchFolder->isEnabled() || !data->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    QString folder;
    try {
        folder = m_services.files.toWindows(urls.first().toLocalFile());
    } catch (const automation::Error&) {
        return std::nullopt; // outside every drive of the map: no Windows path names it
    }
    if (!common::IsFolder(m_services.files, folder))
        return std::nullopt;
    return folder;
}

bool frmMain::dragOver(QDropEvent* event) const
{
    const bool ok = droppableFolder(event->mimeData()).has_value();
    event->setDropAction(ok ? Qt::CopyAction : Qt::IgnoreAction);
    event->setAccepted(ok);
    return ok;
}

bool frmMain::drop(QDropEvent* event)
{
    const std::optional<QString> folder = droppableFolder(event->mimeData());
    if (folder)
        txtWatchFolder->setText(*folder);
    event->setDropAction(folder ? Qt::CopyAction : Qt::IgnoreAction);
    event->setAccepted(folder.has_value());
    return folder.has_value();
}

void frmMain::dragEnterEvent(QDragEnterEvent* event)
{
    dragOver(event);
}

void frmMain::dragMoveEvent(QDragMoveEvent* event)
{
    dragOver(event);
}

void frmMain::dropEvent(QDropEvent* event)
{
    drop(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtWatchFolder) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            dragOver(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::Drop:
            drop(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace dropwatch
