#include "frmmain.h"

#include "common/choosefolder.h"
#include "common/errorstyle.h"
#include "common/findquery.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"
#include "platform/pathinput.h"
#include "platform/shellmove.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

#include <vector>

namespace relocate {

using namespace velmora;
using common::named;
using common::PathPieces;
using platform::Icon;

namespace {

const QString kCaption = QStringLiteral("Relocate Directory");
const QString kValidFolder = QStringLiteral("Please specify a valid folder!");
const QString kNoRecords = QStringLiteral("No records found for the specified source folder!");
const QString kAnyway = QStringLiteral("Relocate Directory anyway?");
const QString kFinished = QStringLiteral("Finished!");
const QString kRootSource
    = QStringLiteral("Please specify a folder below the root of a drive or share as the old folder location!");
const QString kNested = QStringLiteral("The new folder location must not be the old folder location or lie inside it!");
const QString kCrLf = QStringLiteral("\r\n");
constexpr qint32 kAddOnlyNewFiles = 0;
constexpr qint32 kUpdate = 1;

// Joins two pieces of a path with exactly one separator, whatever either brings.
QString joinPath(const QString& folder, const QString& rest)
{
    if (rest.isEmpty())
        return folder;
    return folder.endsWith(u'\\') ? folder + rest : folder + u'\\' + rest;
}

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString errorText(const automation::Error& e)
{
    return e.description() + QStringLiteral(" (Error #") + QString::number(e.number()) + u')';
}

// The source's pieces: its drive (or server and share) and the folder part below them. The folder part is all of
// the text after the root; the classic splitter drops a one-letter folder straight under a drive's root, which
// would leave the records of D:\a behind while the move takes its files. False for a root itself.
bool splitSource(const QString& source, PathPieces& pieces)
{
    if (!common::SplitFolderPath(source, pieces))
        return false;
    if (pieces.folder.isEmpty() && !pieces.drive.isEmpty() && source.size() > 3)
        pieces.folder = source.mid(3);
    return !pieces.folder.isEmpty();
}

// The pointer is the hourglass from the moment it is set until the move ends, by whatever way it ends.
class Hourglass
{
public:
    explicit Hourglass(platform::Cursor& cursor)
        : m_cursor(cursor)
    {
        m_cursor.setBusy(true);
    }
    ~Hourglass() { m_cursor.setBusy(false); }
    Q_DISABLE_COPY_MOVE(Hourglass)

private:
    platform::Cursor& m_cursor;
};

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : QDialog(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    Label1[0] = named(new QLabel(QStringLiteral("&Old folder location:"), this), QStringLiteral("Label1"));
    txtSourceFolder = named(new QLineEdit(this), QStringLiteral("txtSourceFolder"));
    cmdBrowseSource = named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("cmdBrowseSource"));
    Label1[1] = named(new QLabel(QStringLiteral("&New folder location:"), this), QStringLiteral("Label1"));
    txtDestinationFolder = named(new QLineEdit(this), QStringLiteral("txtDestinationFolder"));
    cmdBrowseDestination = named(new QPushButton(QStringLiteral("..."), this), QStringLiteral("cmdBrowseDestination"));
    for (int i = 0; i < 2; ++i)
        Label1[i]->setProperty("index", i);
    Label1[0]->setBuddy(txtSourceFolder);
    Label1[1]->setBuddy(txtDestinationFolder);

    opMoveOnly = named(new QRadioButton(QStringLiteral("Mo&ve only"), this), QStringLiteral("opMoveOnly"));
    opAddNewFiles
        = named(new QRadioButton(QStringLiteral("&Add only new files"), this), QStringLiteral("opAddNewFiles"));
    opUpdateNewFolder
        = named(new QRadioButton(QStringLiteral("&Update new folder"), this), QStringLiteral("opUpdateNewFolder"));
    auto* options = new QButtonGroup(this);
    for (QRadioButton* option : { opMoveOnly, opAddNewFiles, opUpdateNewFolder })
        options->addButton(option);
    opMoveOnly->setChecked(true);

    cmdMove = named(new QPushButton(QStringLiteral("&Move"), this), QStringLiteral("cmdMove"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    // Enter in a field must not start a move: no button is the default.
    for (QPushButton* button : { cmdBrowseSource, cmdBrowseDestination, cmdMove, cmdCancel })
        button->setAutoDefault(false);
    const int browseWidth = cmdBrowseSource->fontMetrics().horizontalAdvance(QStringLiteral("...")) * 3;
    cmdBrowseSource->setFixedWidth(browseWidth);
    cmdBrowseDestination->setFixedWidth(browseWidth);
    txtSourceFolder->setMinimumWidth(420);

    auto* grid = new QGridLayout;
    grid->addWidget(Label1[0], 0, 0, 1, 2);
    grid->addWidget(txtSourceFolder, 1, 0);
    grid->addWidget(cmdBrowseSource, 1, 1);
    grid->addWidget(Label1[1], 2, 0, 1, 2);
    grid->addWidget(txtDestinationFolder, 3, 0);
    grid->addWidget(cmdBrowseDestination, 3, 1);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(opMoveOnly);
    optionRow->addWidget(opAddNewFiles);
    optionRow->addWidget(opUpdateNewFolder);
    optionRow->addStretch();
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(cmdMove);
    bottom->addStretch();
    bottom->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(optionRow);
    layout->addSpacing(6);
    layout->addLayout(bottom);

    QWidget* order[] = { txtSourceFolder, cmdBrowseSource, txtDestinationFolder, cmdBrowseDestination, opMoveOnly,
        opAddNewFiles, opUpdateNewFolder, cmdMove, cmdCancel };
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Dropped files or folders do nothing.
    setAcceptDrops(false);
    for (QLineEdit* field : { txtSourceFolder, txtDestinationFolder })
        field->setAcceptDrops(false);

    connect(cmdBrowseSource, &QPushButton::clicked, this, &frmMain::cmdBrowseSource_Click);
    connect(cmdBrowseDestination, &QPushButton::clicked, this, &frmMain::cmdBrowseDestination_Click);
    connect(cmdMove, &QPushButton::clicked, this, &frmMain::cmdMove_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    common::centreOnScreen(this);
}

frmMain::~frmMain()
{
    unload();
}

void frmMain::tell(const QString& text, Icon icon)
{
    common::notify(m_services.dialogs, text, icon, this);
}

void frmMain::browse(QLineEdit* field)
{
    // Loaded once and kept, hidden, so that the next question starts where this one ended.
    if (!m_chooser)
        m_chooser = new common::ChooseFolder(m_services.files, m_services.dialogs, this);
    m_chooser->exec();
    if (!m_chooser->m_Cancel)
        field->setText(m_chooser->currentFolder());
}

void frmMain::cmdBrowseSource_Click()
{
    browse(txtSourceFolder);
}

void frmMain::cmdBrowseDestination_Click()
{
    browse(txtDestinationFolder);
}

void frmMain::cmdCancel_Click()
{
    close();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // A move in progress finishes first; its progress window has a Cancel of its own.
    if (m_running) {
        event->ignore();
        return;
    }
    unload();
    event->accept();
}

void frmMain::reject()
{
    close();
}

void frmMain::unload()
{
    m_catalog = {};
    m_application = {};
}

bool frmMain::checkFolderField(QLineEdit* field)
{
    // A native path (as the desktop gives them) is taken in its drive form; one outside the map cannot be, and
    // the message says which of the two fields it is about.
    const platform::PathInput typed = platform::resolvePathInput(m_services.files.driveMap(), field->text(),
        field == txtSourceFolder ? QStringLiteral("The source folder") : QStringLiteral("The destination folder"));
    if (!typed.taken()) {
        tell(typed.problem, Icon::Exclamation);
        field->setFocus();
        return false;
    }
    field->setText(typed.windows);
    // The directory search also finds a file of that name; a folder is what is asked for.
    if (!field->text().isEmpty() && common::PathExists(m_services.files, field->text(), true)
        && common::IsFolder(m_services.files, field->text()))
        return true;
    tell(kValidFolder, Icon::Information);
    field->setFocus();
    return false;
}

// The folder as the drive map finds it from this process: relative text counted from the current folder, "." and
// ".." folded, the names as they are spelled on disk, under the root the text named. So the tool, the shell move
// and the host all mean the same folder.
std::optional<QString> frmMain::absoluteFolder(const QString& text) const
{
    try {
        const platform::DriveMap::Location location = m_services.files.driveMap().locate(text);
        for (const platform::DriveMap::Mapping& mapping : m_services.files.driveMap().mappings()) {
            if (mapping.root != location.root)
                continue;
            const qsizetype skip = mapping.directory == QLatin1String("/") ? 1 : mapping.directory.size() + 1;
            QString rest = location.nativePath.mid(skip);
            return mapping.root + u'\\' + rest.replace(u'/', u'\\');
        }
    } catch (const automation::Error&) {
    }
    return std::nullopt;
}

bool frmMain::refuseNested(const QString& source, const QString& destination)
{
    QString from;
    QString to;
    try {
        from = QFileInfo(m_services.files.toNative(source)).canonicalFilePath();
        to = QFileInfo(m_services.files.toNative(destination)).canonicalFilePath();
    } catch (const automation::Error&) {
        return false; // the fields were checked; the move itself refuses what it cannot reach
    }
    if (from.isEmpty() || to.isEmpty())
        return false;
    return to == from || to.startsWith(from == QLatin1String("/") ? from : from + u'/');
}

bool frmMain::present(const QString& windowsPath) const
{
    try {
        m_services.files.attributes(windowsPath);
        return true;
    } catch (const automation::Error&) {
        return false;
    }
}

void frmMain::cmdMove_Click()
{
    if (m_running)
        return;
    if (!checkFolderField(txtSourceFolder) || !checkFolderField(txtDestinationFolder))
        return;

    const std::optional<QString> source = absoluteFolder(txtSourceFolder->text());
    const std::optional<QString> destination = absoluteFolder(txtDestinationFolder->text());
    if (!source) {
        tell(kValidFolder, Icon::Information);
        txtSourceFolder->setFocus();
        return;
    }
    if (!destination) {
        tell(kValidFolder, Icon::Information);
        txtDestinationFolder->setFocus();
        return;
    }
    txtSourceFolder->setText(*source);
    txtDestinationFolder->setText(*destination);

    // A root has no folder part: the records under it could not be told from the rest of the volume.
    PathPieces pieces;
    if (!splitSource(*source, pieces)) {
        tell(kRootSource, Icon::Information);
        txtSourceFolder->setFocus();
        return;
    }
    if (refuseNested(*source, *destination)) {
        tell(kNested, Icon::Information);
        txtDestinationFolder->setFocus();
        return;
    }

    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.owner = this;
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session) {
        unload();
        m_services.cursor.setBusy(false);
        return;
    }
    m_application = session->application;
    m_catalog = session->catalog;

    m_running = true;
    cmdMove->setEnabled(false);
    move(*source, *destination);
    cmdMove->setEnabled(true);
    m_running = false;
}

std::optional<frmMain::Candidate> frmMain::candidateFor(const common::Record& found, const QString& asset,
    const PathPieces& source, const QString& folderKey, const QString& destination) const
{
    PathPieces record;
    if (!common::SplitFilePath(asset, record))
        return std::nullopt;
    // The volume ignores letter case, so a record spelled otherwise names the same file and moves with it.
    if (!sameText(record.server, source.server) || !sameText(record.share, source.share)
        || !sameText(record.drive, source.drive))
        return std::nullopt;
    if (!record.folder.startsWith(folderKey, Qt::CaseInsensitive))
        return std::nullopt;
    Candidate c;
    c.record = found;
    c.oldPath = asset;
    c.newPath = joinPath(destination, record.folder.mid(folderKey.size()) + record.fileName);
    try {
        c.nativeOld = m_services.files.toNative(asset);
    } catch (const automation::Error&) {
        return std::nullopt; // on the source's drive, so it is mapped; a path the map refuses names nothing
    }
    c.existed = QFileInfo::exists(c.nativeOld);
    return c;
}

void frmMain::move(const QString& source, const QString& destination)
{
    const Hourglass hourglass(m_services.cursor);

    PathPieces pieces;
    splitSource(source, pieces);
    const QString volume = pieces.drive.isEmpty() ? pieces.share : pieces.drive;
    const QString topFolder = pieces.folder.section(u'\\', 0, 0);
    const QString folderKey = u'\\' + pieces.folder + u'\\';

    common::FindQuery query;
    query.addCondition({}, common::FindQuery::VolumeName, common::FindQuery::Contains, volume.toLower().trimmed());
    query.addCondition(QStringLiteral("and"), common::FindQuery::FolderName, common::FindQuery::StartsWith,
        topFolder.toLower().trimmed());

    // Everything the rewrite needs is read before the disk is touched; a failure here stops the move.
    common::Records records;
    std::vector<Candidate> candidates;
    qint32 count = 0;
    try {
        common::runFind(m_catalog, query);
        records = m_catalog.records();
        count = records.count();
        for (qint32 index = 0; index < count; ++index) {
            const common::Record record = records.item(index);
            const QString asset = record.getByName(QStringLiteral("Asset")).toString();
            if (std::optional<Candidate> c = candidateFor(record, asset, pieces, folderKey, destination))
                candidates.push_back(*c);
        }
    } catch (const automation::Error& e) {
        tell(QStringLiteral("The records under %1 could not be read, so nothing was moved:").arg(source) + kCrLf
                + errorText(e),
            Icon::Stop);
        return;
    }

    if (count < 1) {
        const platform::Answer answer = m_services.dialogs.messageBox(kNoRecords + kCrLf + kAnyway,
            int(Icon::Question) | int(platform::Buttons::YesNo), common::kMessageTitle, this);
        if (answer != platform::Answer::Yes)
            return;
    }

    const platform::FolderMoveResult moved = m_services.shellMove.moveContents(source, destination, this);

    // A record follows its file only when the move put the file at the new place and the old place is empty now;
    // a record whose file was missing before the move follows the folder unless something else is at its new
    // place. The old place is the one found before the move: after it, a name in other letter case would cost a
    // search of the whole old folder for each record.
    QSet<QString> arrived;
    for (const platform::MovedEntry& entry : moved.entries)
        if (!entry.folder && entry.outcome == platform::MovedEntry::Outcome::Moved)
            arrived.insert(entry.nativeSource);
    int rewritten = 0;
    int leftBehind = 0;
    int rewriteFailures = 0;
    QString firstRewriteFailure;
    for (const Candidate& c : candidates) {
        const bool follows
            = c.existed ? arrived.contains(c.nativeOld) && !QFileInfo::exists(c.nativeOld) : !present(c.newPath);
        if (!follows) {
            ++leftBehind;
            continue;
        }
        try {
            c.record.putByName(QStringLiteral("Asset"), automation::Variant(c.newPath));
            ++rewritten;
        } catch (const automation::Error& e) {
            if (rewriteFailures++ == 0)
                firstRewriteFailure = c.oldPath + QStringLiteral(": ") + errorText(e);
        }
    }

    QString catalogingFailure;
    if (!opMoveOnly->isChecked()) {
        common::CatalogingOptions cataloging;
        std::optional<qint32> saved;
        try {
            cataloging = m_application.catalogingOptions();
            saved = cataloging.getByName(QStringLiteral("CatalogingAction")).toInt();
            const qint32 action = opAddNewFiles->isChecked() ? kAddOnlyNewFiles : kUpdate;
            cataloging.putByName(QStringLiteral("CatalogingAction"), automation::Variant(action));
            m_catalog.catalogAsset(destination);
        } catch (const automation::Error& e) {
            catalogingFailure = QStringLiteral("Cataloging %1 failed: ").arg(destination) + errorText(e);
        }
        if (saved) {
            try {
                cataloging.putByName(QStringLiteral("CatalogingAction"), automation::Variant(*saved));
            } catch (const automation::Error& e) {
                if (!catalogingFailure.isEmpty())
                    catalogingFailure += kCrLf;
                catalogingFailure
                    += QStringLiteral("The cataloging action could not be set back to %1: ").arg(*saved) + errorText(e);
            }
        }
    }

    if (moved.complete() && leftBehind == 0 && rewriteFailures == 0 && catalogingFailure.isEmpty()) {
        tell(kFinished, Icon::Information);
        return;
    }
    QStringList lines;
    if (!moved.refusal.isEmpty()) {
        lines << QStringLiteral("Nothing was moved: %1.").arg(moved.refusal);
    } else if (!moved.complete()) {
        if (moved.cancelled)
            lines << QStringLiteral("The move was cancelled.");
        lines << QStringLiteral("%1 of %2 files did not move.").arg(moved.filesLeft()).arg(moved.fileCount());
    }
    if (leftBehind > 0)
        lines << (moved.complete()
                ? QStringLiteral("%1 records were left pointing at the old folder location: their files are not at "
                                 "the new one.")
                : QStringLiteral("%1 records were therefore left pointing at the old folder location."))
                     .arg(leftBehind);
    if (rewriteFailures > 0)
        lines << QStringLiteral("%1 records could not be re-pointed to the new folder location; the first: %2")
                     .arg(rewriteFailures)
                     .arg(firstRewriteFailure);
    if (!catalogingFailure.isEmpty())
        lines << catalogingFailure;
    if (rewritten > 0)
        lines << QStringLiteral("%1 records now point at the new folder location.").arg(rewritten);
    const bool hostFailed = rewriteFailures > 0 || !catalogingFailure.isEmpty();
    tell(lines.join(kCrLf), hostFailed ? Icon::Stop : Icon::Exclamation);
}

} // namespace relocate
