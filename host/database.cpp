#include "database.h"

#include "automation/error.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::host {

using automation::Error;

Database::Database(const QString& path, Mode mode)
    : m_path(path)
{
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one Database
    // at the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    const QByteArray encoded = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(encoded.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open normally still yields a handle that holds the detailed message and has to
        // be closed. The text is copied first because closing frees it; without a handle only the
        // generic text for rc is left.
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error(
            automation::err::PathFileAccessError, QStringLiteral("Cannot open the catalog %1: %2").arg(path, message));
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Another process (a tool's test, an integrity check) may hold the file for a moment.
    sqlite3_busy_timeout(m_db, 5000);
}

Database::~Database()
{
    // Unmapped before the connection closes: the last connection to close may truncate the shared index.
    if (m_walIndex)
        ::munmap(const_cast<quint32*>(m_walIndex), m_walIndexBytes);
    for (auto& [sql, cached] : m_cache)
        sqlite3_finalize(cached.stmt);
    m_cache.clear();
    if (m_db)
        sqlite3_close_v2(m_db);
}

std::optional<Database::CommitStamp> Database::commitStamp() const
{
    // The index starts with two copies of its header, the second written first: every commit raises the
    // change counter and moves the last frame (or, after the log restarted, its salts).
    constexpr std::size_t kHeaderWords = 24; // two headers of 48 bytes
    if (!m_walIndex) {
        // Only a connection in WAL mode keeps the index current: a -shm file left beside a file in another
        // mode would never change.
        if (m_noWalIndex)
            return std::nullopt;
        {
            Query mode(const_cast<Database&>(*this), "PRAGMA journal_mode");
            if (!mode.next() || mode.text(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
                m_noWalIndex = true; // the host sets the mode as it opens the file, not later
                return std::nullopt;
            }
        }
        const QByteArray shm = QFile::encodeName(m_path) + "-shm";
        const int fd = ::open(shm.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        struct stat info
        {
        };
        // SQLite gives the index 32 KiB pieces; a smaller file is not set up yet.
        const std::size_t bytes = 4096;
        if (::fstat(fd, &info) != 0 || info.st_size < off_t(bytes)) {
            ::close(fd);
            return std::nullopt;
        }
        void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED)
            return std::nullopt;
        m_walIndex = static_cast<const volatile quint32*>(mapped);
        m_walIndexBytes = bytes;
    }
    static_assert(kHeaderWords * 4 <= 4096);
    // Words of the header (native order, as SQLite writes them): 2 the change counter, 4 the last frame, 8
    // and 9 the salts; the second copy's change counter is word 14.
    // Each word read as another process's writers publish it (acquire loads rather than fences, which the thread
    // sanitizer cannot follow).
    const auto word = [this](int i) { return __atomic_load_n(&m_walIndex[i], __ATOMIC_ACQUIRE); };
    const CommitStamp stamp { word(2), word(4), word(8), word(9), word(14) };
    // Byte 12 says whether the header is set up at all.
    if (reinterpret_cast<const volatile unsigned char*>(m_walIndex)[12] == 0)
        return std::nullopt;
    return stamp;
}

void Database::fail(const QString& what) const
{
    throw Error(automation::err::PathFileAccessError,
        QStringLiteral("Catalog %1: %2: %3").arg(m_path, what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void Database::exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The text is copied into a QString before sqlite3_free releases SQLite's buffer, and both
        // happen before the throw, which would otherwise leak it.
        const QString text = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw Error(automation::err::PathFileAccessError, QStringLiteral("Catalog %1: %2").arg(m_path, text));
    }
}

void Database::run(const char* sql)
{
    Query(*this, sql).run();
}

qint64 Database::scalar(const char* sql)
{
    Query q(*this, sql);
    // No row and an SQL NULL both come back as 0, so a caller can't tell them from a stored zero.
    return q.next() ? q.int64(0) : 0;
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    return sqlite3_changes(m_db);
}

bool Database::inTransaction() const
{
    // SQLite switches autocommit off from BEGIN or an outermost SAVEPOINT until the transaction
    // ends, so zero means one is open.
    return sqlite3_get_autocommit(m_db) == 0;
}

void Database::onWalCommit(std::function<void(int pages)> hook)
{
    // Stored before the callback is registered, so the callback finds it in place. SQLite keeps
    // the raw this pointer, which stays good because a Database can't be copied or moved.
    m_walHook = std::move(hook);
    sqlite3_wal_hook(
        m_db,
        [](void* self, sqlite3*, const char*, int pages) {
            static_cast<Database*>(self)->m_walHook(pages);
            // Another code here would surface as an error from the statement that committed.
            return SQLITE_OK;
        },
        this);
}

Database::Checkpoint Database::checkpointPassive()
{
    int frames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied);
    if (rc == SQLITE_BUSY)
        return Checkpoint::Busy;
    if (rc != SQLITE_OK)
        fail(QStringLiteral("cannot copy the -wal into the file"));
    // Ten frames with ten copied is CaughtUp; ten with seven copied, because a reader still needs
    // the older pages, is Partial. An empty -wal, 0 of 0, is also Partial.
    return frames > 0 && copied == frames ? Checkpoint::CaughtUp : Checkpoint::Partial;
}

sqlite3_stmt* Database::prepare(const char* sql) const
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        fail(QStringLiteral("cannot prepare a statement"));
    return stmt;
}

Query::Query(Database& db, const char* sql)
    : m_db(db)
{
    // The key is the pointer and not the characters: equal SQL text at two addresses gets two
    // entries. If prepare throws, nothing has been added to the cache yet.
    auto it = db.m_cache.find(sql);
    if (it == db.m_cache.end())
        it = db.m_cache.emplace(sql, Database::Cached { db.prepare(sql), false }).first;
    Database::Cached& cached = it->second;
    // An outer Query is still stepping this statement, and sharing it would disturb that Query's
    // position and bindings. The private copy leaves the cached entry and its busy flag alone.
    if (cached.busy) {
        m_stmt = db.prepare(sql);
        m_owned = true;
    } else {
        m_stmt = cached.stmt;
        cached.busy = true;
        m_busyFlag = &cached.busy;
    }
}

Query::~Query()
{
    if (m_owned) {
        sqlite3_finalize(m_stmt);
        return;
    }
    // Reset ends the statement's hold on the database even when rows are left unread. Bindings
    // survive a reset, so they are cleared separately, or the next borrower would inherit them.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    *m_busyFlag = false;
}

Query& Query::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK)
        m_db.fail(QStringLiteral("cannot bind a value"));
    return *this;
}

Query& Query::bind(int index, double value)
{
    if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK)
        m_db.fail(QStringLiteral("cannot bind a value"));
    return *this;
}

namespace {

// Gives the index of the first unpaired surrogate in UTF-16 units, or text.size() if there is
// none. For a letter, a valid pair and a lone surrogate it steps 0, 1, 3 and returns 3, which the
// error message shows as character 4.
qsizetype loneSurrogateAt(const QString& text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
            at += 2;
        else if (text[at].isSurrogate())
            break;
        else
            ++at;
    }
    return at;
}

} // namespace

Query& Query::bind(int index, const QString& value)
{
    // UTF-16 straight from the QString: no conversion on our side, SQLite stores it as UTF-8. A lone
    // surrogate has no UTF-8 form, and SQLite's conversion would swallow the character after it; such
    // text is refused rather than stored altered.
    if (!value.isValidUtf16())
        throw automation::Error(automation::err::InvalidProcedureCall,
            QStringLiteral("The text cannot be stored: it is not valid UTF-16 (a lone surrogate "
                           "at character %1)")
                .arg(loneSurrogateAt(value) + 1));
    // A null pointer would bind SQL NULL. Pointing a null QString at this terminator stores empty
    // text instead; bindNull() is the way to store NULL.
    static const char16_t empty = 0;
    const void* data = value.isNull() ? static_cast<const void*>(&empty) : static_cast<const void*>(value.utf16());
    // The length is in bytes, two per UTF-16 unit. SQLITE_TRANSIENT makes SQLite take its own
    // copy, so value may be gone by the time the statement steps.
    const int rc = sqlite3_bind_text16(m_stmt, index, data, int(value.size() * 2), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        m_db.fail(QStringLiteral("cannot bind a value"));
    return *this;
}

Query& Query::bindBlob(int index, const QByteArray& value)
{
    if (sqlite3_bind_blob64(m_stmt, index, value.constData(), sqlite3_uint64(value.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        m_db.fail(QStringLiteral("cannot bind a value"));
    return *this;
}

Query& Query::bindNull(int index)
{
    if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK)
        m_db.fail(QStringLiteral("cannot bind a value"));
    return *this;
}

bool Query::next()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // fail() is declared noreturn, so no return value follows.
    m_db.fail(QStringLiteral("a statement failed"));
}

void Query::run()
{
    while (next()) { }
}

bool Query::runUnlessForeignKeyFails()
{
    for (;;) {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_DONE)
            return true;
        if (rc == SQLITE_CONSTRAINT_FOREIGNKEY)
            return false;
        if (rc != SQLITE_ROW)
            m_db.fail(QStringLiteral("a statement failed"));
    }
}

bool Query::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 Query::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Query::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString Query::text(int column) const
{
    const void* data = sqlite3_column_text16(m_stmt, column);
    // SQL NULL becomes a null QString, while stored empty text becomes an empty one that is not
    // null.
    if (!data)
        return QString();
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    return QString(reinterpret_cast<const QChar*>(data), bytes / 2);
}

QByteArray Query::blob(int column) const
{
    const void* data = sqlite3_column_blob(m_stmt, column);
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    // SQLite gives a null pointer for a zero-length blob too, so NULL and an empty blob look alike
    // here; isNull() tells them apart.
    return data ? QByteArray(static_cast<const char*>(data), bytes) : QByteArray();
}

} // namespace velmora::host
