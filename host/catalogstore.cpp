#include "catalogstore.h"

#include "catalogschema.h"
#include "checkpointer.h"
#include "database.h"
#include "findindex.h"
#include "hosterrors.h"
#include "runcontext.h"
#include "settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

// The store itself: opening and closing the file, the catalog settings, changes and batched commits, and
// the catalog's log. Records, taxonomy and listings live in catalogrecords.cpp, catalogtaxonomy.cpp and
// cataloglistings.cpp.
namespace velmora::host {

using automation::Error;
using automation::Variant;
namespace err = automation::err;

namespace {

constexpr int kLogMemoryLines = 1000;
// How long a commit may stay in the system's cache before it is synced to the disk.
constexpr int kSyncBehindMs = 1000;
// The checkpointer is asked for a pass each time the -wal has grown by this many pages (16 MiB of 4 KiB pages).
constexpr int kCheckpointAheadPages = 4096;
// A -wal this long (256 MiB) is checkpointed on the host's thread, inside the commit that made it so long, as
// soon as the checkpointer is not at work: most of it was copied by the checkpointer's passes by then. Every
// new round of the -wal during a run of changes needs a moment without commits as long as a few syncs, so the
// limit is set high enough that ordinary runs (a 20,000-record walk) never reach it.
constexpr int kCheckpointHerePages = 65536;
// What a -wal is cut back to when it starts a new round while nobody writes (64 MiB).
constexpr qint64 kWalKeptBytes = 67108864;

QString normalized(const QString& nativePath)
{
    const QFileInfo info(nativePath);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// --- opening and closing ---

CatalogStore::CatalogStore(QString path, std::unique_ptr<Database> db)
    : m_path(std::move(path))
    , m_db(std::move(db))
    , m_checkpointHerePages(kCheckpointHerePages)
    , m_walKeptBytes(kWalKeptBytes)
{
    m_batchTimer.setSingleShot(true);
    m_batchTimer.setInterval(2000);
    connect(&m_batchTimer, &QTimer::timeout, this, [this] {
        try {
            commitBatch();
        } catch (const Error& e) {
            qWarning("velmora: %s", qPrintable(e.description()));
        }
    });
    m_syncTimer.setSingleShot(true);
    m_syncTimer.setInterval(kSyncBehindMs);
    connect(&m_syncTimer, &QTimer::timeout, this, [this] {
        try {
            syncToDisk();
        } catch (const Error& e) {
            qWarning("velmora: %s", qPrintable(e.description()));
        }
    });
    catalogschema::registerFunctions(*m_db);
    catalogschema::configure(*m_db);
    // In WAL mode a commit is one append to the -wal file. With NORMAL that append is the whole commit: once
    // write() returns, the change is in the system's cache and survives the host being killed, and the file
    // stays consistent through a power cut (the frames carry checksums), though the last commits may be lost
    // then. FULL would also sync the -wal at every commit, which costs more than the rest of a call; instead
    // syncToDisk asks for a checkpoint a second after the first unsynced commit. See host/README.md.
    m_db->exec("PRAGMA synchronous = NORMAL");
    // A checkpoint syncs both files, which costs as much as hundreds of commits. SQLite would run one inside
    // every commit that brings the -wal past its limit; the checkpointer's thread runs them instead, beside the
    // calls: a second after the first unsynced commit, and whenever the -wal has grown by a few megabytes.
    // While commits keep coming its passes never catch up with the last one, so the -wal only starts again
    // from its beginning once the writing pauses; a checkpoint on this thread is left as the backstop for a
    // -wal that has grown very large all the same. The file is cut back to its limit only at a new round that
    // begins while nobody writes (startWalAgain): a round that the backstop began in the middle of a run goes
    // on over the file at its full length, since cutting it there would stall that change for as long as the
    // file system takes to free the pages (tens of ms for 192 MiB), only for the run to grow it back.
    // A signal rather than a posted functor: the hand-off to this thread is then wholly Qt's, with nothing of the
    // checkpointer's thread left in a functor that this thread reads.
    connect(this, &CatalogStore::checkpointCaughtUp, this, &CatalogStore::startWalAgain, Qt::QueuedConnection);
    m_checkpointer = std::make_unique<Checkpointer>(m_db->path(), [this] { emit checkpointCaughtUp(); });
    m_db->onWalCommit([this](int pages) {
        if (pages >= m_checkpointHerePages) {
            try {
                (void)m_db->checkpointPassive(); // busy: the checkpointer is at it, and the next commit tries again
            } catch (const Error& e) {
                qWarning("velmora: %s", qPrintable(e.description()));
            }
        } else if (pages >= m_checkpointAskedAt + kCheckpointAheadPages) {
            m_checkpointAskedAt = pages;
            askForCheckpoint();
        } else if (pages < m_checkpointAskedAt) {
            m_checkpointAskedAt = 0; // the -wal started again
        }
    });
    setWalSizeLimit(-1);
    loadSettings();
    loadCurrentRecords();
    closeRunsLeftOpen();
    connect(&RunContext::instance(), &RunContext::ended, this, [this](quint64 key) {
        try {
            endRun(key);
        } catch (const Error& e) {
            qWarning("velmora: %s", qPrintable(e.description()));
        }
    });
}

void CatalogStore::requireSoundPath(const QString& nativePath)
{
    // The file system ends a name at NUL: "a.vcat\0x" would open or create "a.vcat", past every check
    // made on the whole text.
    if (nativePath.isEmpty() || nativePath.contains(QChar(u'\0')))
        throw Error(err::BadFileName,
            QStringLiteral("Bad catalog file name %1: %2")
                .arg(QString(nativePath).replace(QChar(u'\0'), QStringLiteral("\\0")),
                    nativePath.isEmpty() ? QStringLiteral("it is empty") : QStringLiteral("it holds a NUL character")));
    // A lone surrogate half has no spelling as bytes: the file system would be given U+FFFD in its place, and the
    // catalog would be made, or looked for, under another name than the one meant.
    if (!nativePath.isValidUtf16())
        throw notValidText(nativePath);
}

Error CatalogStore::notValidText(const QString& nativePath)
{
    // Shown with what has no spelling as \uXXXX, so that the person sees where the name went wrong.
    QString shown;
    for (qsizetype i = 0; i < nativePath.size(); ++i) {
        const QChar c = nativePath.at(i);
        if (c.isHighSurrogate() && i + 1 < nativePath.size() && nativePath.at(i + 1).isLowSurrogate()) {
            shown += c;
            shown += nativePath.at(++i);
        } else if (c.isSurrogate() || c == QChar::ReplacementCharacter) {
            shown += QStringLiteral("\\u") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        } else {
            shown += c;
        }
    }
    return Error(err::BadFileName,
        QStringLiteral("Bad catalog file name %1: it is not valid text (UTF-8), so no catalog can be made or opened "
                       "under it; choose a name of valid text")
            .arg(shown));
}

std::shared_ptr<CatalogStore> CatalogStore::create(const QString& nativePath)
{
    requireSoundPath(nativePath);
    // U+FFFD is what bytes that are not valid text (UTF-8) become on their way to us, as from a client that read
    // the name from a folder listing: a catalog made under it would be another file than the one meant. An
    // existing file of that name is still opened: it is then the file meant.
    if (nativePath.contains(QChar::ReplacementCharacter))
        throw notValidText(nativePath);
    const QFileInfo info(nativePath);
    if (info.exists() || info.isSymLink())
        throw Error(err::FileAlreadyExists,
            QStringLiteral("Cannot create the catalog %1: a file of that name exists").arg(nativePath));
    if (!info.absoluteDir().exists())
        throw Error(err::PathNotFound,
            QStringLiteral("Cannot create the catalog %1: the folder %2 does not exist")
                .arg(nativePath, info.absolutePath()));
    auto db = std::make_unique<Database>(nativePath, Database::Mode::Create);
    try {
        // The identity and the schema go to the main file in rollback-journal mode, before WAL starts, so
        // that the header check of open() sees them even if the host dies a moment later.
        db->exec("BEGIN");
        db->exec("PRAGMA application_id = 1447841091"); // kApplicationId
        db->exec("PRAGMA user_version = 2"); // kSchemaVersion
        db->exec(catalogschema::kSchemaSql);
        db->exec(catalogschema::kJournalSql);
        db->exec("COMMIT");
        static_assert(kApplicationId == 1447841091 && kSchemaVersion == 2);
        Query mode(*db, "PRAGMA journal_mode = WAL");
        if (!mode.next() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            db->fail(QStringLiteral("cannot switch to write-ahead logging"));
        mode.run();
    } catch (...) {
        db.reset();
        QFile::remove(nativePath);
        QFile::remove(nativePath + QStringLiteral("-wal"));
        QFile::remove(nativePath + QStringLiteral("-shm"));
        QFile::remove(nativePath + QStringLiteral("-journal"));
        throw;
    }
    return std::shared_ptr<CatalogStore>(new CatalogStore(normalized(nativePath), std::move(db)));
}

std::shared_ptr<CatalogStore> CatalogStore::open(const QString& nativePath)
{
    requireSoundPath(nativePath);
    const QFileInfo info(nativePath);
    if (!info.exists())
        throw Error(err::FileNotFound, QStringLiteral("Catalog not found: %1").arg(nativePath));
    if (info.isDir())
        catalogschema::notACatalog(nativePath, QStringLiteral("a folder"));
    catalogschema::checkHeader(nativePath);
    auto db = std::make_unique<Database>(nativePath, Database::Mode::ReadWrite);
    {
        Query mode(*db, "PRAGMA journal_mode = WAL");
        if (!mode.next() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            db->fail(QStringLiteral("cannot switch to write-ahead logging"));
    }
    catalogschema::migrate(*db);
    std::shared_ptr<CatalogStore> store(new CatalogStore(normalized(nativePath), std::move(db)));
    // Find's index is read beside the calls from now on, so that the first find need not read the catalog.
    store->findIndex().buildInBackground();
    return store;
}

CatalogStore::~CatalogStore()
{
    try {
        close();
    } catch (const Error& e) {
        qWarning("velmora: %s", qPrintable(e.description()));
    }
}

void CatalogStore::close()
{
    if (!m_db)
        return;
    m_batchTimer.stop();
    m_syncTimer.stop();
    try {
        endOpenRuns();
        commitBatch();
        flushLog();
    } catch (...) {
        m_checkpointer.reset();
        m_findIndex.reset();
        m_db.reset();
        throw;
    }
    // The checkpointer's connection goes first: the last connection to close copies the -wal into the file.
    m_checkpointer.reset();
    m_findIndex.reset();
    m_db.reset();
}

QString CatalogStore::normalizedPath(const QString& nativePath)
{
    return normalized(nativePath);
}

QString CatalogStore::name() const
{
    return QFileInfo(m_path).completeBaseName();
}

void CatalogStore::closedError() const
{
    throw Error(herr::CatalogClosed, QStringLiteral("The catalog %1 is closed").arg(m_path));
}

Database& CatalogStore::db() const
{
    if (!m_db)
        closedError();
    return *m_db;
}

Database& CatalogStore::database() const
{
    return db();
}

FindIndex& CatalogStore::findIndex() const
{
    if (!m_findIndex)
        m_findIndex = std::make_unique<FindIndex>(db());
    return *m_findIndex;
}

// --- settings ---

void CatalogStore::loadSettings()
{
    for (const SettingDef& def : catalogSettingDefs())
        m_settings.insert(def.name.toCaseFolded(), def.defaultValue);
    Query q(db(), "SELECT name, value FROM settings");
    while (q.next()) {
        const SettingDef* def = findSetting(catalogSettingDefs(), q.text(0));
        if (!def)
            continue;
        Variant v;
        switch (def->kind) {
        case SettingDef::Kind::Bool:
            v = Variant(q.int64(1) != 0);
            break;
        case SettingDef::Kind::Int16:
            v = Variant(qint16(q.int64(1)));
            break;
        case SettingDef::Kind::Int32:
            v = Variant(qint32(q.int64(1)));
            break;
        case SettingDef::Kind::Text:
            v = Variant(q.text(1));
            break;
        }
        m_settings.insert(def->name.toCaseFolded(), v);
    }
}

Variant CatalogStore::setting(const QString& name) const
{
    db();
    auto it = m_settings.constFind(name.toCaseFolded());
    if (it == m_settings.cend())
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog has no setting %1").arg(name));
    return *it;
}

void CatalogStore::setSetting(const QString& name, const Variant& value)
{
    const SettingDef* def = findSetting(catalogSettingDefs(), name);
    if (!def)
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog has no setting %1").arg(name));
    const Variant v = coerceSetting(*def, value);
    const bool wasImmediate = saveChangesImmediately();
    // Lines logged while they were meant for the file go there before saving to a file stops.
    if (def->name == QLatin1String("SaveLogToFile") && !v.toBool())
        flushLog();
    {
        Change change(*this);
        Query q(db(),
            "INSERT INTO settings(name, value) VALUES(?1, ?2) "
            "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        q.bind(1, def->name);
        if (def->kind == SettingDef::Kind::Text)
            q.bind(2, v.toString());
        else
            q.bind(2, qint64(v.toInt()));
        q.run();
        change.commit();
    }
    m_settings.insert(def->name.toCaseFolded(), v);
    log(QStringLiteral("Setting %1 = %2").arg(def->name, v.toString()));
    if (def->name == QLatin1String("FlushLogConstantly") && v.toBool())
        flushLog(true); // what waited for the close goes now
    if (!wasImmediate && saveChangesImmediately()) {
        // Switching to immediate saving also saves what was waiting.
        m_batchTimer.stop();
        commitBatch();
    }
}

bool CatalogStore::saveChangesImmediately() const
{
    return m_settings.value(QStringLiteral("savechangesimmediately")).toBool();
}

bool CatalogStore::keepDeletedRecords() const
{
    return m_settings.value(QStringLiteral("keepdeletedrecords")).toBool();
}

bool CatalogStore::userListLocked() const
{
    return m_settings.value(QStringLiteral("userlistlocked")).toBool();
}

QJsonObject CatalogStore::settingsJson() const
{
    db();
    QJsonObject out;
    for (const SettingDef& def : catalogSettingDefs())
        out.insert(def.name, settingToJson(m_settings.value(def.name.toCaseFolded())));
    return out;
}

void CatalogStore::syncToDisk()
{
    if (!m_db)
        return;
    if (m_db->inTransaction()) {
        m_syncTimer.start(); // a batch is open: its commit schedules the sync again
        return;
    }
    askForCheckpoint();
}

void CatalogStore::askForCheckpoint()
{
    m_revisionAtCheckpoint = m_dataRevision;
    m_checkpointer->request();
}

void CatalogStore::startWalAgain()
{
    // The first commit of a new round of the -wal syncs the -wal's new header, so it waits for the disk. After a
    // pass that copied everything, and while nothing was written since it began, that commit is made here, with
    // no client waiting, rather than in the next client's first change (the one at the start of a long walk).
    if (!m_db || m_db->inTransaction() || m_changeDepth > 0 || m_dataRevision != m_revisionAtCheckpoint)
        return;
    // That commit is also where a -wal that a long run made long is cut back to what it keeps: SQLite cuts the
    // file at the first commit of a round while a limit is set, and only then is one set.
    try {
        setWalSizeLimit(m_walKeptBytes);
        m_db->exec(QByteArray("PRAGMA user_version = " + QByteArray::number(kSchemaVersion)).constData());
    } catch (const Error& e) {
        qWarning("velmora: %s", qPrintable(e.description()));
    }
    try {
        setWalSizeLimit(-1);
    } catch (const Error& e) {
        qWarning("velmora: %s", qPrintable(e.description()));
    }
}

void CatalogStore::setWalSizeLimit(qint64 bytes)
{
    // A number, never text from outside: the statement is built from it alone.
    m_db->exec(QByteArray("PRAGMA journal_size_limit = " + QByteArray::number(bytes)).constData());
}

void CatalogStore::setWalLimits(int backstopPages, qint64 keptBytes)
{
    m_checkpointHerePages = backstopPages;
    m_walKeptBytes = keptBytes;
}

void CatalogStore::scheduleSync()
{
    if (!m_syncTimer.isActive())
        m_syncTimer.start();
}

// --- commits ---

CatalogStore::Change::Change(CatalogStore& store)
    : m_store(store)
{
    m_store.beginChange();
}

CatalogStore::Change::~Change()
{
    if (!m_done) {
        try {
            m_store.abortChange();
        } catch (const Error& e) {
            qWarning("velmora: %s", qPrintable(e.description()));
        }
    }
}

void CatalogStore::Change::commit()
{
    m_done = true;
    m_store.endChange();
}

void CatalogStore::beginChange()
{
    Database& d = db();
    if (m_changeDepth++ > 0)
        return;
    try {
        if (!d.inTransaction()) {
            d.run("BEGIN IMMEDIATE");
            m_batchOpen = !saveChangesImmediately();
        }
        // Inside a batch a failed change must be undone without the others; alone, its transaction is enough.
        if (m_batchOpen)
            d.run("SAVEPOINT change");
    } catch (...) {
        --m_changeDepth;
        throw;
    }
}

void CatalogStore::endChange()
{
    if (--m_changeDepth > 0)
        return;
    ++m_dataRevision;
    Database& d = db();
    if (!m_batchOpen) {
        try {
            d.run("COMMIT");
        } catch (...) {
            for (auto it = m_journalRollback.rbegin(); it != m_journalRollback.rend(); ++it)
                (*it)();
            m_journalRollback.clear();
            if (d.inTransaction())
                d.run("ROLLBACK");
            throw;
        }
        m_journalRollback.clear();
        scheduleSync();
        return;
    }
    m_journalRollback.clear();
    d.run("RELEASE change");
    if (!m_batchTimer.isActive())
        m_batchTimer.start();
}

void CatalogStore::abortChange()
{
    if (--m_changeDepth > 0)
        return;
    // What the journal's memory learnt in the change goes with it, newest first.
    for (auto it = m_journalRollback.rbegin(); it != m_journalRollback.rend(); ++it)
        (*it)();
    m_journalRollback.clear();
    if (!m_db)
        return;
    if (!m_batchOpen) {
        if (m_db->inTransaction())
            m_db->run("ROLLBACK");
        return;
    }
    m_db->run("ROLLBACK TO change");
    m_db->run("RELEASE change");
    if (!m_batchTimer.isActive())
        m_batchTimer.start(); // the batch may have been opened by this change: it still ends in time
}

bool CatalogStore::hasPendingChanges() const
{
    return m_db && m_batchOpen && m_db->inTransaction();
}

void CatalogStore::commitPending()
{
    m_batchTimer.stop();
    commitBatch();
}

void CatalogStore::setBatchInterval(int msec)
{
    m_batchTimer.setInterval(msec);
}

void CatalogStore::commitBatch()
{
    if (!m_db || m_changeDepth > 0)
        return;
    if (m_batchOpen && m_db->inTransaction()) {
        try {
            m_db->run("COMMIT");
        } catch (...) {
            // The batch is lost; what memory holds must not claim otherwise.
            if (m_db->inTransaction())
                m_db->run("ROLLBACK");
            m_batchOpen = false;
            loadCurrentRecords();
            // The batch's runs and journal rows are gone with it: their clients' next changes begin new ones.
            m_openRuns.clear();
            ++m_journalRevision;
            throw;
        }
        scheduleSync();
    }
    m_batchOpen = false;
}

// --- log ---

void CatalogStore::setPathResolver(std::function<QString(const QString&)> resolver)
{
    m_resolvePath = std::move(resolver);
}

bool CatalogStore::logging() const
{
    return m_db && m_settings.value(QStringLiteral("loggingenabled")).toBool();
}

void CatalogStore::log(const QString& line)
{
    if (!logging())
        return;
    const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODate) + QLatin1Char(' ') + line;
    m_log << stamped;
    if (m_log.size() > kLogMemoryLines)
        m_log.remove(0, m_log.size() - kLogMemoryLines);
    if (setting(QStringLiteral("SaveLogToFile")).toBool()) {
        m_unwrittenLog << stamped;
        // Flushing constantly, each line reaches the disk before the call returns. Otherwise the lines wait
        // for the close, or until a memory's worth of them has gathered.
        if (setting(QStringLiteral("FlushLogConstantly")).toBool())
            flushLog(true);
        else if (m_unwrittenLog.size() >= kLogMemoryLines)
            flushLog();
    }
}

QStringList CatalogStore::logLines() const
{
    return m_log;
}

void CatalogStore::flushLog(bool sync)
{
    if (m_unwrittenLog.isEmpty() || !m_db)
        return;
    const QString name = setting(QStringLiteral("LogFileName")).toString();
    if (name.isEmpty())
        return; // kept until a log file is named
    QString native = name;
    try {
        if (m_resolvePath)
            native = m_resolvePath(name);
    } catch (const Error& e) {
        qWarning("velmora: log file of %s: %s", qPrintable(m_path), qPrintable(e.description()));
        return;
    }
    QFile file(native);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        qWarning("velmora: cannot write the log file %s: %s", qPrintable(native), qPrintable(file.errorString()));
        return;
    }
    const QByteArray text = (m_unwrittenLog.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (file.write(text) != text.size() || !file.flush() || (sync && ::fsync(file.handle()) != 0)) {
        qWarning("velmora: cannot write the log file %s: %s", qPrintable(native), qPrintable(file.errorString()));
        return; // the lines stay for the next try
    }
    m_unwrittenLog.clear();
}

} // namespace velmora::host
