#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::host {

class Database;

// One use of a prepared statement. Statements are prepared once per connection and cached by the address
// of their SQL text, which must therefore be a literal (static storage); a Query borrows one, binds, steps,
// and hands it back reset when it goes out of scope. A statement that is already borrowed further up the
// stack is prepared afresh for the nested use.
class Query
{
public:
    Query(Database& db, const char* sql);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Parameters are counted from 1, as SQLite counts them.
    Query& bind(int index, qint64 value);
    Query& bind(int index, int value) { return bind(index, qint64(value)); }
    Query& bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    Query& bind(int index, double value);
    Query& bind(int index, const QString& value);
    Query& bindBlob(int index, const QByteArray& value);
    Query& bindNull(int index);
    Query& bind(int index, std::optional<qint64> value) { return value ? bind(index, *value) : bindNull(index); }

    // True while there is a row to read; false when the statement is done.
    bool next();
    // Runs a statement that returns no rows.
    void run();
    // As run(), but false when the statement would break a foreign key (it names a row that is not there): the
    // statement is then undone, and the check SQLite makes anyway needs no look of the caller's beforehand.
    bool runUnlessForeignKeyFails();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    QByteArray blob(int column) const;

private:
    Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
    bool m_owned = false; // prepared for this use only, finalized at the end
    bool* m_busyFlag = nullptr;
};

// One SQLite connection. Every failure throws automation::Error 75 whose description names the file and
// what SQLite said; nothing else leaves this class.
class Database
{
public:
    enum class Mode { ReadOnly, ReadWrite, Create };

    Database(const QString& path, Mode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return m_path; }
    sqlite3* handle() const { return m_db; }

    // Statements without parameters or results (pragmas, schema), parsed at every call.
    void exec(const char* sql);
    // One statement without parameters that runs often (BEGIN, COMMIT, SAVEPOINT): prepared once and cached like
    // a Query's, so that a change does not pay for parsing its transaction around it. sql must be a literal.
    void run(const char* sql);
    // A single integer result ("PRAGMA user_version").
    qint64 scalar(const char* sql);
    qint64 lastInsertId() const;

    // What the file's last commit was, by this connection or any other, as the write-ahead log's shared
    // index tells it: read from memory, without a system call or a read transaction. Two stamps differ when
    // a commit came between them. Nothing when it cannot be told (no shared index, or not yet).
    using CommitStamp = std::array<quint32, 5>;
    std::optional<CommitStamp> commitStamp() const;
    int changes() const;
    bool inTransaction() const;

    [[noreturn]] void fail(const QString& what) const;

    // Called after every commit with the number of pages the -wal file now holds. Setting it replaces
    // SQLite's automatic checkpoint on this connection.
    void onWalCommit(std::function<void(int pages)> hook);
    // A passive checkpoint on this connection, now: sync the -wal, copy what no reader still needs, sync the file.
    // Busy when another connection's checkpoint is running; CaughtUp when every frame the -wal held is now in
    // the file.
    enum class Checkpoint { Busy, Partial, CaughtUp };
    Checkpoint checkpointPassive();

private:
    friend class Query;
    struct Cached
    {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };

    sqlite3_stmt* prepare(const char* sql) const;

    QString m_path;
    sqlite3* m_db = nullptr;
    // The write-ahead log's shared index, mapped for commitStamp() once it is there.
    mutable const volatile quint32* m_walIndex = nullptr;
    mutable std::size_t m_walIndexBytes = 0;
    mutable bool m_noWalIndex = false;
    // Node-based, so that a borrowed entry stays where it is while others are added.
    std::unordered_map<const char*, Cached> m_cache;
    std::function<void(int)> m_walHook;
};

} // namespace velmora::host
