#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringView>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace velmora::host {

// Tells the host's thread that the index's own read has ended: a signal, so that what crosses threads is Qt's own
// event, and what the read found goes through the index's lock.
class FindIndexReadEnded : public QObject
{
    Q_OBJECT
signals:
    void ended();
};

class Database;

// What Find compares, held in memory for one open catalog: every live record's text fields already split
// and case folded, its status and its thumbnail hash. A find line then is one pass over memory instead of a
// statement that splits and folds every row again.
//
// The fields are kept by column, not by record: the record ids in one array, the hashes in another, and each
// text field's characters one after another in a single buffer, so that a line reads only the memory of the
// field it compares, in order. A text match over a whole column is then one search through one buffer.
//
// The whole catalog is read on a thread and a SQLite connection of its own (buildInBackground(), which the
// catalog starts when it opens), so that the host's thread goes on answering its clients meanwhile; whoever
// needs the index before it is in either waits for it (refresh()) or is called back once it is (whenReady()).
//
// The index follows the catalog without anyone telling it: it watches the connection's row changes (SQLite's
// update hook, from the moment a read of the whole catalog begins) and re-reads just the records touched
// since, changes rolled back included; a commit by another connection to the same file (a second host) makes
// it read everything again. Category assignments are not held: Find reads them through their index on the
// category. SQLite gives a connection one update hook; the index takes it, so a catalog has one index
// (CatalogStore::findIndex) and nothing else sets a hook on that connection. Everything but the reading
// thread's own work happens on the thread that owns the catalog's connection.
class FindIndex
{
public:
    // The text fields, as the host's Find names them.
    enum class Column { Name, Asset, Volume, Folder, FileName, Notes, Type, Status };
    // The text operators, on case-folded text.
    enum class Op { Is, IsNot, Contains, NotContains, StartsWith, EndsWith };

    explicit FindIndex(Database& db);
    // Stops a read of the whole catalog that is still running; callbacks not yet called are dropped.
    ~FindIndex();
    FindIndex(const FindIndex&) = delete;
    FindIndex& operator=(const FindIndex&) = delete;

    // Starts reading the whole catalog on a thread of its own, unless a read runs already or the index is
    // current. Not while this connection holds changes it has not committed, which another connection
    // cannot see: refresh() then reads on this thread.
    void buildInBackground();
    // Whether refresh() would answer from memory at once: the index is in, no other connection committed
    // since, and few records were touched.
    bool ready();
    // Runs `then` on this thread once the index is ready: at once when it is, otherwise after the read of the
    // whole catalog that this starts, if none runs yet. A read that fails calls `then` all the same, and the
    // refresh() it makes then raises what the read met.
    void whenReady(std::function<void()> then);

    // Brings the index up to date with the file, waiting for a read that runs. Find calls it once before its
    // lines.
    void refresh();

    // The live records whose column matches `value` (case folded) by `op`, in ascending id.
    std::vector<qint64> select(Column column, Op op, const QString& value) const;

    bool isLive(qint64 id) const { return rowOf(id) >= 0; }
    // A live record's column as Find compares it (case folded); empty for a deleted or unknown record. What
    // the index holds as of its last refresh().
    QString folded(qint64 id, Column column) const;
    // The same for many records at once, in their order: quicker than one by one when they come in
    // ascending id, as the host's order has them.
    // With `known` (one text per id, null where nothing is known), a known text that is still the record's
    // is handed back as it is rather than made again.
    std::vector<QString> folded(
        const std::vector<qint64>& ids, Column column, const std::vector<QString>* known = nullptr) const;
    // Every live record, in ascending id.
    std::vector<qint64> liveIds() const { return m_columns.ids; }
    // Every live record but those of `ids` (ascending), in ascending id.
    std::vector<qint64> liveIdsBut(const std::vector<qint64>& ids) const;

    // A live record's thumbnail hash; nothing without a thumbnail, for a deleted or unknown record.
    std::optional<quint64> hashOf(qint64 id) const;
    // The live records whose thumbnail lies within `threshold` bits of any of the hashes, in one pass.
    std::vector<qint64> similarToAny(const std::vector<quint64>& hashes, int threshold) const;

    // How many full reads the index made (for tests and the benchmark). One follows another connection's
    // commit to the file.
    int fullLoads() const { return m_fullLoads; }
    // Whether a read of the whole catalog runs on its own thread now, and how many callers wait for it.
    bool building() const { return m_building; }
    std::size_t waiting() const { return m_waiting.size(); }
    // For tests that need something to happen while the index is read: while held, a read of the whole
    // catalog on its own thread waits once it has its snapshot of the file and before it reads the records;
    // readsHeld() counts the reads waiting.
    static void holdReads(bool hold);
    static int readsHeld();
    // Rises with every change this connection writes to the category tree or to the records' categories
    // (rolled back ones too), so that whoever keeps what it read of them can tell when to read them again.
    quint64 categoryChanges() const { return m_categoryChanges; }

    struct Texts;
    struct Columns;
    struct Fields;

    // One text field of every record: the characters of all of them in one buffer.
    struct Texts
    {
        std::vector<char16_t> chars;
        std::vector<quint32> begin, size; // per row
        // The rows' texts stand in `chars` one after another in row order with nothing between, as a search
        // through the whole buffer needs them. A change that breaks this is mended by compact().
        bool ordered = true;

        QStringView at(std::size_t row) const { return QStringView(chars.data() + begin[row], qsizetype(size[row])); }
        void append(QStringView text);
        void set(std::size_t row, QStringView text);
        void compact();
    };

    struct Columns
    {
        std::vector<qint64> ids; // ascending
        std::array<Texts, 7> texts; // Name .. Type
        std::vector<quint32> statusCodes; // per row; 0 for none, else an index into statusIds
        std::vector<quint64> hashes; // per row; meaningful where hasHash is set
        std::vector<quint8> hasHash;
        std::vector<qint64> statusIds { 0 }; // by code
        QHash<qint64, quint32> statusCodeOf;
        QHash<qint64, QString> statusNames; // case folded

        std::size_t rows() const { return ids.size(); }
        void append(const Fields& f);
        void set(std::size_t row, const Fields& f);
        quint32 statusCode(std::optional<qint64> statusId);
    };

private:
    static void onUpdate(void* self, int op, const char* database, const char* table, long long rowid);

    // The row of a live record; -1 for none.
    qint64 rowOf(qint64 id) const;
    const QString& statusName(quint32 code) const;
    void loadAll();
    // Takes in what read number `read` handed over, if that read is the one running.
    void install(quint64 read);
    void loadStatusNames();
    void rereadDirty();
    bool dueForFullRead();
    qint64 dataVersion() const;

    Database& m_db;
    Columns m_columns;
    const QString m_empty;
    std::unordered_set<qint64> m_dirtyRecords;
    bool m_statusDirty = false;
    bool m_loaded = false;
    qint64 m_dataVersion = 0;
    int m_fullLoads = 0;
    quint64 m_categoryChanges = 0;

    // The read of the whole catalog on its own thread, and what it hands over. The reader touches nothing of
    // the index but what m_mutex guards; it tells this thread through m_context, which lives here.
    bool m_building = false;
    quint64 m_readNumber = 0; // counts the reads begun
    qint64 m_buildVersion = 0; // this connection's data_version when the read began
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_readDone;
    bool m_read = false; // guarded
    std::atomic<bool> m_stop { false };
    std::optional<Columns> m_readColumns; // guarded; nothing when the read failed
    quint64 m_readEnded = 0; // guarded: the number of the read that ended last
    std::vector<std::function<void()>> m_waiting;
    FindIndexReadEnded m_context;
};

} // namespace velmora::host
