#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class QTimer;

namespace velmora::host {

class Database;

// What Find compares, held in memory for one open catalog: every live record's text fields already split
// and case folded, and its thumbnail hash. A find line then is one pass over memory instead of a statement
// that splits and folds every row again. Each field is a column of its own: the records' texts one after
// the other in one buffer, their hashes in one array, so that a pass reads memory in order however many
// records there are.
//
// The index follows the catalog without anyone telling it: it watches the connection's row changes (SQLite's
// update hook) and re-reads just the records touched since the last find, changes rolled back included; a
// commit by another connection to the same file (a second host) makes it read everything again. Category
// assignments are not held: Find reads them through their index on the category. SQLite gives a connection
// one update hook; the index takes it, so a catalog has one index (CatalogStore::findIndex) and nothing else
// sets a hook on that connection.
class FindIndex
{
public:
    // The text fields, as the host's Find names them.
    enum class Column { Name, Asset, Volume, Folder, FileName, Notes, Type, Status };

    explicit FindIndex(Database& db);
    ~FindIndex();
    FindIndex(const FindIndex&) = delete;
    FindIndex& operator=(const FindIndex&) = delete;

    // Brings the index up to date with the file. Find calls it once before its lines. While the index is
    // still being read a slice at a time, it reads the rest first.
    void refresh();

    // Starts reading the catalog into the index a slice at a time from the event loop, so that a big
    // catalog's first find does not hold up the host's other clients for the whole read: each slice is a
    // few milliseconds. What changes meanwhile is read again at the next refresh, and a commit by another
    // connection during the read makes the index read everything at the end.
    void loadInSlices();
    // Read in full (by loadInSlices or a refresh).
    bool loaded() const { return m_loaded; }
    // Runs `then` once the index has been read in full: at once when it has, else from the event loop as
    // the last slice is read. Given up if the index goes away first.
    void whenLoaded(std::function<void()> then);

    // The live records whose column matches, in ascending id. `match` gets the column's case-folded text.
    template <class Match> std::vector<qint64> select(Column column, Match match) const
    {
        std::vector<qint64> ids;
        if (column == Column::Status) {
            for (std::size_t i = 0; i < m_ids.size(); ++i)
                if (match(statusText(m_statusIds[i])))
                    ids.push_back(m_ids[i]);
            return ids;
        }
        const TextColumn& c = m_texts[std::size_t(column)];
        const QChar* chars = c.chars.constData();
        for (std::size_t i = 0; i < m_ids.size(); ++i)
            if (match(QStringView(chars + c.spans[i].start, qsizetype(c.spans[i].length))))
                ids.push_back(m_ids[i]);
        return ids;
    }

    bool isLive(qint64 id) const { return position(id) >= 0; }
    // A live record's column as Find compares it (case folded); empty for a deleted or unknown record. What
    // the index holds as of its last refresh().
    QString folded(qint64 id, Column column) const;
    // Every live record, in ascending id.
    std::vector<qint64> liveIds() const;

    // A live record's thumbnail hash; nothing without a thumbnail, for a deleted or unknown record.
    std::optional<quint64> hashOf(qint64 id) const;
    // The live records whose thumbnail lies within `threshold` bits of any of the hashes, in one pass.
    std::vector<qint64> similarToAny(const std::vector<quint64>& hashes, int threshold) const;

    // How many full reads the index made (for tests and the benchmark). One follows another connection's
    // commit to the file.
    int fullLoads() const { return m_fullLoads; }
    // Rises with every change this connection writes to the category tree or to the records' categories
    // (rolled back ones too), so that whoever keeps what it read of them can tell when to read them again.
    quint64 categoryChanges() const { return m_categoryChanges; }

private:
    // Where a record's text lies in its column's buffer.
    struct Span
    {
        quint32 start = 0;
        quint32 length = 0;
    };
    // One text field of every record: the texts one after the other, in the order of the records as they
    // were read; a text changed later goes at the end, and the buffer is made anew once most of it is
    // texts no record has any more.
    struct TextColumn
    {
        QString chars;
        std::vector<Span> spans; // per record, in the order of m_ids
        qsizetype live = 0; // characters that records still point at
    };
    static constexpr int kTextColumns = 7; // Column::Name to Column::Type
    static constexpr qint64 kNoStatus = -1;
    static constexpr quint64 kNoHash = ~quint64(0);

    struct Fields
    {
        QString texts[kTextColumns];
        qint64 statusId = kNoStatus;
        bool hasHash = false;
        quint64 hash = 0;
    };

    static void onUpdate(void* self, int op, const char* database, const char* table, long long rowid);
    QStringView statusText(qint64 statusId) const;
    QStringView textAt(std::size_t at, Column column) const;
    // The record's place in the columns, or -1.
    qsizetype position(qint64 id) const;
    void clearRows();
    void append(qint64 id, const Fields& fields);
    void put(std::size_t at, const Fields& fields);
    void insertAt(std::size_t at, qint64 id, const Fields& fields);
    void eraseAt(std::size_t at);
    Span store(TextColumn& column, const QString& text);
    void compact(TextColumn& column);
    void loadAll();
    // Reads the next slice; true when that was the last one.
    bool loadSlice();
    void finishLoading();
    void loadStatusNames();
    void reread(qint64 id);
    qint64 dataVersion() const;

    Database& m_db;
    std::vector<qint64> m_ids; // the live records, ascending
    TextColumn m_texts[kTextColumns];
    std::vector<qint64> m_statusIds; // kNoStatus for none
    // kNoHash for no thumbnail; a thumbnail whose hash happens to be that value is told by m_hashed.
    std::vector<quint64> m_hashes;
    std::vector<bool> m_hashed;
    QHash<qint64, QString> m_statusNames; // case folded
    std::unordered_set<qint64> m_dirtyRecords;
    bool m_statusDirty = false;
    bool m_loaded = false;
    bool m_slicing = false;
    qint64 m_slicedUpTo = 0; // the last record id read by the slices so far
    qint64 m_slicingVersion = 0; // data_version when the slices began
    std::unique_ptr<QTimer> m_sliceTimer;
    std::vector<std::function<void()>> m_whenLoaded;
    qint64 m_dataVersion = 0;
    int m_fullLoads = 0;
    quint64 m_categoryChanges = 0;
};

} // namespace velmora::host
