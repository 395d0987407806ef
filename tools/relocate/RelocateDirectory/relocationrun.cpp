#include "relocationrun.h"

#include "common/errorstyle.h"
#include "common/findquery.h"
#include "common/prologue.h"
#include "platform/pathinput.h"

#include <QFileInfo>

namespace relocate {

using namespace velmora;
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

// "1 record", "2 records".
QString counted(int n, const QString& one, const QString& many)
{
    return QString::number(n) + u' ' + (n == 1 ? one : many);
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

bool within(const QString& path, const QString& folder)
{
    return path.startsWith(folder == QLatin1String("/") ? folder : folder + u'/');
}

} // namespace

RelocationRun::RelocationRun(const common::Services& services, QString sourceText, QString destinationText,
    Cataloging cataloging, QWidget* owner)
    : m_services(services)
    , m_sourceText(std::move(sourceText))
    , m_destinationText(std::move(destinationText))
    , m_cataloging(cataloging)
    , m_owner(owner)
{
}

RelocationRun::~RelocationRun() = default;

bool RelocationRun::step()
{
    switch (m_phase) {
    case Phase::Checking:
        checkFields();
        break;
    case Phase::Connecting:
        connect();
        break;
    case Phase::Reading:
        read();
        break;
    case Phase::Moving:
        move();
        break;
    case Phase::Cataloging:
        catalogNewFolder();
        break;
    case Phase::Reporting:
        report();
        break;
    case Phase::Done:
        return false;
    }
    if (m_phase == Phase::Done)
        m_hourglass.reset();
    return m_phase != Phase::Done;
}

void RelocationRun::tell(const QString& text, Icon icon)
{
    common::notify(m_services.dialogs, text, icon, m_owner);
}

void RelocationRun::refuse(const QString& text, Field field, Icon icon)
{
    tell(text, icon);
    m_refused = field;
    m_phase = Phase::Done;
}

bool RelocationRun::checkFolderField(QString& text, Field field)
{
    // A native path (as the desktop gives them) is taken in its drive form; one outside the map cannot be, and
    // the message says which of the two fields it is about.
    const platform::PathInput typed = platform::resolvePathInput(m_services.files.driveMap(), text,
        field == Field::Source ? QStringLiteral("The source folder") : QStringLiteral("The destination folder"));
    if (!typed.taken()) {
        refuse(typed.problem, field, Icon::Exclamation);
        return false;
    }
    text = typed.windows;
    // The directory search also finds a file of that name; a folder is what is asked for.
    if (!text.isEmpty() && common::PathExists(m_services.files, text, true) && common::IsFolder(m_services.files, text))
        return true;
    refuse(kValidFolder, field);
    return false;
}

// The folder as the drive map finds it from this process: relative text counted from the current folder, "." and
// ".." folded, the names as they are spelled on disk, under the root the text named. So the tool, the shell move
// and the host all mean the same folder.
std::optional<QString> RelocationRun::absoluteFolder(const QString& text) const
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

bool RelocationRun::refuseNested() const
{
    QString from;
    QString to;
    try {
        from = QFileInfo(m_services.files.toNative(m_source)).canonicalFilePath();
        to = QFileInfo(m_services.files.toNative(m_destination)).canonicalFilePath();
    } catch (const automation::Error&) {
        return false; // the fields were checked; the move itself refuses what it cannot reach
    }
    if (from.isEmpty() || to.isEmpty())
        return false;
    return to == from || within(to, from);
}

void RelocationRun::checkFields()
{
    if (!checkFolderField(m_sourceText, Field::Source) || !checkFolderField(m_destinationText, Field::Destination))
        return;
    const std::optional<QString> source = absoluteFolder(m_sourceText);
    if (!source) {
        refuse(kValidFolder, Field::Source);
        return;
    }
    const std::optional<QString> destination = absoluteFolder(m_destinationText);
    if (!destination) {
        refuse(kValidFolder, Field::Destination);
        return;
    }
    m_source = *source;
    m_destination = *destination;

    // A root has no folder part: the records under it could not be told from the rest of the volume.
    if (!splitSource(m_source, m_pieces)) {
        refuse(kRootSource, Field::Source);
        return;
    }
    if (refuseNested()) {
        refuse(kNested, Field::Destination);
        return;
    }
    m_folderKey = u'\\' + m_pieces.folder + u'\\';
    m_phase = Phase::Connecting;
}

// A catalog the host has open, whose file lies inside the source folder: moving it would leave the host writing
// into a file that is no longer there, and the copy naming paths that no longer exist. Its path as the person
// knows it (Windows text where the drive map has one).
std::optional<QString> RelocationRun::openCatalogInside() const
{
    QString folder;
    try {
        folder = QFileInfo(m_services.files.toNative(m_source)).canonicalFilePath();
    } catch (const automation::Error&) {
        return std::nullopt;
    }
    if (folder.isEmpty())
        return std::nullopt;
    try {
        const common::Catalogs catalogs = m_application.catalogs();
        const qint32 count = catalogs.count();
        for (qint32 i = 0; i < count; ++i) {
            const QString path = catalogs.item(i).getByName(QStringLiteral("Path")).toString();
            const QFileInfo info(path);
            const QString canonical = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
            if (path.isEmpty() || !within(canonical, folder))
                continue;
            try {
                return m_services.files.driveMap().toWindows(path);
            } catch (const automation::Error&) {
                return path;
            }
        }
    } catch (const automation::Error&) {
        // A host that cannot name its catalogs' files: there is nothing to compare.
    }
    return std::nullopt;
}

void RelocationRun::connect()
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.owner = m_owner;
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session) {
        m_prologueFailed = true;
        m_services.cursor.setBusy(false);
        m_phase = Phase::Done;
        return;
    }
    m_application = session->application;
    m_catalog = session->catalog;

    if (const std::optional<QString> catalog = openCatalogInside()) {
        tell(QStringLiteral("The folder %1 holds the catalog %2, which is open in Velmora, so nothing was moved. "
                            "Close the catalog and try again!")
                 .arg(m_source, *catalog),
            Icon::Exclamation);
        m_phase = Phase::Done;
        return;
    }
    m_phase = Phase::Reading;
}

std::optional<RelocationRun::Candidate> RelocationRun::candidateFor(
    const common::Record& found, const QString& asset) const
{
    PathPieces record;
    if (!common::SplitFilePath(asset, record))
        return std::nullopt;
    // The volume ignores letter case, so a record spelled otherwise names the same file and moves with it.
    if (!sameText(record.server, m_pieces.server) || !sameText(record.share, m_pieces.share)
        || !sameText(record.drive, m_pieces.drive))
        return std::nullopt;
    if (!record.folder.startsWith(m_folderKey, Qt::CaseInsensitive))
        return std::nullopt;
    Candidate c;
    c.record = found;
    c.oldPath = asset;
    c.newPath = joinPath(m_destination, record.folder.mid(m_folderKey.size()) + record.fileName);
    try {
        c.nativeOld = m_services.files.toNative(asset);
    } catch (const automation::Error&) {
        return std::nullopt; // on the source's drive, so it is mapped; a path the map refuses names nothing
    }
    c.existed = QFileInfo::exists(c.nativeOld);
    return c;
}

void RelocationRun::read()
{
    m_hourglass.emplace(m_services.cursor);

    const QString volume = m_pieces.drive.isEmpty() ? m_pieces.share : m_pieces.drive;
    const QString topFolder = m_pieces.folder.section(u'\\', 0, 0);
    common::FindQuery query;
    query.addCondition({}, common::FindQuery::VolumeName, common::FindQuery::Contains, volume.toLower().trimmed());
    query.addCondition(QStringLiteral("and"), common::FindQuery::FolderName, common::FindQuery::StartsWith,
        topFolder.toLower().trimmed());

    // Everything the rewrite needs is read before the disk is touched; a failure here stops the move.
    try {
        common::runFind(m_catalog, query);
        const common::Records records = m_catalog.records();
        m_count = records.count();
        for (qint32 index = 0; index < m_count; ++index) {
            const common::Record record = records.item(index);
            const QString asset = record.getByName(QStringLiteral("Asset")).toString();
            if (std::optional<Candidate> c = candidateFor(record, asset))
                m_candidates.push_back(std::move(*c));
        }
    } catch (const automation::Error& e) {
        tell(QStringLiteral("The records under %1 could not be read, so nothing was moved:").arg(m_source) + kCrLf
                + errorText(e),
            Icon::Stop);
        m_phase = Phase::Done;
        return;
    }
    for (std::size_t i = 0; i < m_candidates.size(); ++i)
        m_byNativeOld[m_candidates[i].nativeOld].push_back(i);

    if (m_count < 1) {
        const platform::Answer answer = m_services.dialogs.messageBox(kNoRecords + kCrLf + kAnyway,
            int(Icon::Question) | int(platform::Buttons::YesNo), common::kMessageTitle, m_owner);
        if (answer != platform::Answer::Yes) {
            m_phase = Phase::Done;
            return;
        }
    }
    m_phase = Phase::Moving;
}

bool RelocationRun::present(const QString& windowsPath) const
{
    try {
        m_services.files.attributes(windowsPath);
        return true;
    } catch (const automation::Error&) {
        return false;
    }
}

// A record follows its file when the file is at the new place and no longer at the old one, whatever moved it: this
// move's own entry for it, a link or folder that took it along, or an earlier move that stopped before the records
// followed. A record whose file was missing before the move follows the folder while its old place stays empty.
// arrived: the move has just reported the file at the new place.
void RelocationRun::follow(Candidate& c, bool existsOld, bool arrived)
{
    if (c.done || existsOld || (c.existed && !arrived && !present(c.newPath)))
        return;
    c.done = true;
    try {
        c.record.putByName(QStringLiteral("Asset"), automation::Variant(c.newPath));
        ++m_rewritten;
    } catch (const automation::Error& e) {
        if (m_rewriteFailures++ == 0)
            m_firstRewriteFailure = c.oldPath + QStringLiteral(": ") + errorText(e);
    }
}

// A batch whose sources are gone: the records of its files follow them now, so that a move that is stopped (or
// killed) leaves no record behind whose file has moved, save those of the last batch.
void RelocationRun::arrived(const QList<platform::MovedEntry>& entries)
{
    for (const platform::MovedEntry& entry : entries) {
        if (entry.outcome != platform::MovedEntry::Outcome::Moved)
            continue;
        if (entry.link) {
            // What lies behind a link moved with it, without entries of its own.
            const QString below = entry.nativeSource + u'/';
            for (Candidate& c : m_candidates)
                if (!c.done && c.nativeOld.startsWith(below))
                    follow(c, QFileInfo::exists(c.nativeOld), false);
        }
        const auto it = m_byNativeOld.constFind(entry.nativeSource);
        if (it == m_byNativeOld.cend())
            continue;
        for (const std::size_t i : *it)
            follow(m_candidates[i], QFileInfo::exists(m_candidates[i].nativeOld), true);
    }
}

void RelocationRun::move()
{
    m_moved = m_services.shellMove.moveContentsInBatches(
        m_source, m_destination, m_owner, [this](const QList<platform::MovedEntry>& entries) { arrived(entries); });

    // Each record is decided by where its file is now, not only by what the move reported: a subfolder that moved
    // in one piece, or a file an earlier move took along, has no entry of this move's.
    for (Candidate& c : m_candidates) {
        if (c.done)
            continue;
        follow(c, QFileInfo::exists(c.nativeOld), false);
        if (!c.done)
            ++m_leftBehind;
    }
    m_phase = m_cataloging == Cataloging::None ? Phase::Reporting : Phase::Cataloging;
}

void RelocationRun::catalogNewFolder()
{
    common::CatalogingOptions cataloging;
    std::optional<qint32> saved;
    try {
        cataloging = m_application.catalogingOptions();
        saved = cataloging.getByName(QStringLiteral("CatalogingAction")).toInt();
        const qint32 action = m_cataloging == Cataloging::AddOnlyNewFiles ? kAddOnlyNewFiles : kUpdate;
        cataloging.putByName(QStringLiteral("CatalogingAction"), automation::Variant(action));
        m_catalog.catalogAsset(m_destination);
    } catch (const automation::Error& e) {
        m_catalogingFailure = QStringLiteral("Cataloging %1 failed: ").arg(m_destination) + errorText(e);
    }
    if (saved) {
        try {
            cataloging.putByName(QStringLiteral("CatalogingAction"), automation::Variant(*saved));
        } catch (const automation::Error& e) {
            if (!m_catalogingFailure.isEmpty())
                m_catalogingFailure += kCrLf;
            m_catalogingFailure
                += QStringLiteral("The cataloging action could not be set back to %1: ").arg(*saved) + errorText(e);
        }
    }
    m_phase = Phase::Reporting;
}

void RelocationRun::report()
{
    m_phase = Phase::Done;
    const platform::FolderMoveResult& moved = *m_moved;
    if (moved.complete() && m_leftBehind == 0 && m_rewriteFailures == 0 && m_catalogingFailure.isEmpty()) {
        tell(kFinished, Icon::Information);
        return;
    }
    QStringList lines;
    if (!moved.refusal.isEmpty()) {
        lines << QStringLiteral("Nothing was moved: %1.").arg(moved.refusal);
    } else if (!moved.complete()) {
        if (moved.cancelled)
            lines << QStringLiteral("The move was cancelled.");
        lines << QStringLiteral("%1 of %2 did not move.")
                     .arg(moved.filesLeft())
                     .arg(counted(moved.fileCount(), QStringLiteral("file"), QStringLiteral("files")));
    }
    if (m_leftBehind > 0) {
        const QString records = counted(m_leftBehind, QStringLiteral("record was"), QStringLiteral("records were"));
        if (moved.complete())
            lines << records
                    + (m_leftBehind == 1
                            ? QStringLiteral(
                                " left pointing at the old folder location: its file is not at the new one.")
                            : QStringLiteral(
                                " left pointing at the old folder location: their files are not at the new one."));
        else
            lines << records + QStringLiteral(" therefore left pointing at the old folder location.");
    }
    if (m_rewriteFailures > 0)
        lines << (m_rewriteFailures == 1
                ? QStringLiteral("1 record could not be re-pointed to the new folder location: %1")
                      .arg(m_firstRewriteFailure)
                : QStringLiteral("%1 records could not be re-pointed to the new folder location; the first: %2")
                      .arg(m_rewriteFailures)
                      .arg(m_firstRewriteFailure));
    if (!m_catalogingFailure.isEmpty())
        lines << m_catalogingFailure;
    if (m_rewritten > 0)
        lines << counted(m_rewritten, QStringLiteral("record now points"), QStringLiteral("records now point"))
                + QStringLiteral(" at the new folder location.");
    const bool hostFailed = m_rewriteFailures > 0 || !m_catalogingFailure.isEmpty();
    tell(lines.join(kCrLf), hostFailed ? Icon::Stop : Icon::Exclamation);
}

} // namespace relocate
