#include "catalogstore.h"

#include "catalogschema.h"
#include "database.h"
#include "hosterrors.h"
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
    catalogschema::registerFunctions(*m_db);
    catalogschema::configure(*m_db);
    loadSettings();
    applySynchronous();
    loadCurrentRecords();
}

std::shared_ptr<CatalogStore> CatalogStore::create(const QString& nativePath)
{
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
        db->exec("PRAGMA user_version = 1"); // kSchemaVersion
        db->exec(catalogschema::kSchemaSql);
        db->exec("COMMIT");
        static_assert(kApplicationId == 1447841091 && kSchemaVersion == 1);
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
    return std::shared_ptr<CatalogStore>(new CatalogStore(normalized(nativePath), std::move(db)));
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
    try {
        commitBatch();
        flushLog();
    } catch (...) {
        m_db.reset();
        throw;
    }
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
    applySynchronous();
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

void CatalogStore::applySynchronous()
{
    // WAL survives a killed process either way; FULL also survives a power cut, the safe side that
    // immediate saving asks for. A pragma cannot change inside a transaction, so a batch waits for it.
    if (db().inTransaction())
        return;
    db().exec(saveChangesImmediately() ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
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
            d.exec("BEGIN IMMEDIATE");
            m_batchOpen = !saveChangesImmediately();
        }
        d.exec("SAVEPOINT change");
    } catch (...) {
        --m_changeDepth;
        throw;
    }
}

void CatalogStore::endChange()
{
    if (--m_changeDepth > 0)
        return;
    Database& d = db();
    d.exec("RELEASE change");
    if (!m_batchOpen) {
        try {
            d.exec("COMMIT");
        } catch (...) {
            if (d.inTransaction())
                d.exec("ROLLBACK");
            throw;
        }
    } else if (!m_batchTimer.isActive()) {
        m_batchTimer.start();
    }
}

void CatalogStore::abortChange()
{
    if (--m_changeDepth > 0)
        return;
    if (!m_db)
        return;
    m_db->exec("ROLLBACK TO change");
    m_db->exec("RELEASE change");
    if (!m_batchOpen)
        m_db->exec("ROLLBACK");
    else if (!m_batchTimer.isActive())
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
            m_db->exec("COMMIT");
        } catch (...) {
            // The batch is lost; what memory holds must not claim otherwise.
            if (m_db->inTransaction())
                m_db->exec("ROLLBACK");
            m_batchOpen = false;
            loadCurrentRecords();
            throw;
        }
    }
    m_batchOpen = false;
    applySynchronous();
}

// --- log ---

void CatalogStore::setPathResolver(std::function<QString(const QString&)> resolver)
{
    m_resolvePath = std::move(resolver);
}

void CatalogStore::log(const QString& line)
{
    if (!m_db || !setting(QStringLiteral("LoggingEnabled")).toBool())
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
