#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QIcon>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmora::host {

class CatalogStore;

// The current record set of one catalog as rows. Only the ids are held; a row's texts and thumbnail are
// read from the catalog when a view asks for them (so 20,000 records cost what the visible rows cost) and
// kept until the catalog changes.
//
// The rows stand in the host's order (that of Records) until a column is chosen with sortBy(); then in that
// column's order, kept as records change, come and go (recordsorter.h). Rows are always what the views
// show: idAt() and rowOf() name the rows in the order they stand.
class RecordModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { Name, Type, Status, Categories, Asset, Notes, ColumnCount };
    static constexpr int kIdRole = Qt::UserRole + 1;

    explicit RecordModel(QObject* parent = nullptr);
    // Waits for a sort that runs, and stops the thread that sorts.
    ~RecordModel() override;

    void setCatalog(std::shared_ptr<CatalogStore> store);
    // Reads the current record set again. A new set resets the rows and returns false; the same set only
    // forgets what was read and returns true: the caller then names the rows it shows (rowsChanged), so
    // that a change costs what the visible rows cost, not what the catalog holds.
    bool refresh();
    void rowsChanged(int first, int last);

    // By a column (RecordModel::Column), or in the host's order for -1. Rows that move keep their persistent
    // indexes; a catalog that cannot be read raises, and the order stays as it was.
    //
    // The keys are read from memory on this thread; the sort itself runs on a thread of its own, so that
    // this thread (the host's) goes on answering its clients. The rows move once it is done, in one layout
    // change, and sorted() follows; until then they stand as they were (and follow changes as they did). A
    // sort asked for before Find's index is in waits for it without blocking. The host's order (-1) is put
    // back at once.
    void sortBy(int column, Qt::SortOrder direction);
    // What was asked for last: the order the rows stand in, or are about to.
    int sortColumn() const { return m_wantColumn; }
    Qt::SortOrder sortOrder() const { return m_wantOrder; }
    // Sorts of fewer rows than this run at once on this thread, as they take no time worth a thread's
    // (10,000 unless set; 0 sends every sort to the sorting thread).
    void setSortInBackgroundFrom(std::size_t rows) { m_backgroundFrom = rows; }
    // For tests that need something to happen while a sort runs: while held, the sorting thread waits
    // before each sort; sortsHeld() counts the sorts waiting.
    static void holdSorts(bool hold);
    static int sortsHeld();
    // Whether a sort asked for has not reached the rows yet.
    bool sorting() const
    {
        return m_resorting || m_wantColumn != m_sortColumn || (m_sortColumn >= 0 && m_wantOrder != m_sortOrder);
    }

    qint64 idAt(int row) const { return m_ids[std::size_t(row)]; }
    // -1 when the record is not shown.
    int rowOf(qint64 id) const { return m_rows.value(id, -1); }
    const std::vector<qint64>& ids() const { return m_ids; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    // Rows are about to change places (a sort, or a change that moved a record in the sorted order): a view
    // that holds a large selection lets it go here and selects again afterwards, rather than have every
    // selected row followed one by one.
    void aboutToReorder();
    // The rows now stand in the order asked for with sortBy(): a sort that ran on its own thread is in.
    void sorted();
    // The sorting thread has put a result where m_sortMutex guards it (internal: a signal, so that what crosses
    // threads is Qt's own event and the result goes through a lock of ours).
    void sortResultReady();

private:
    struct Row
    {
        QString texts[ColumnCount];
        QIcon icon;
    };
    struct Arrangement
    {
        std::vector<qint64> ids; // in the order shown
        std::vector<int> places; // sorted: each row's place in the host's order
        std::vector<QString> keys; // sorted: the sort keys in the host's order
        // Not in order yet: too many records moved to place them one by one on this thread; they follow the
        // others until the sorting thread has sorted all afresh.
        bool provisional = false;
    };
    const Row& row(qint64 id) const;
    // Reads the keys of the sort asked for and hands them to the sorting thread (or waits for Find's index).
    // mayWait: a sort asked for before Find's index is in waits for it; after it, the keys are read on this
    // thread whatever the index's state (so that an index that cannot be read is not read again and again).
    void startSort(bool mayWait = true);
    void finishSort(quint64 generation, Arrangement next, QHash<qint64, int> rows);
    // After a change that left the rows in a provisional order: the same order sorted afresh, off this thread.
    void resort();
    void sortThread();
    // The rows sorted again after a change: the records whose keys stayed keep their order, the few others
    // are placed among them; many others, and it sorts afresh.
    Arrangement rearranged(const std::vector<qint64>& now) const;
    static Arrangement sortedBy(const std::vector<qint64>& hostIds, std::vector<QString> keys, Qt::SortOrder order);
    // The keys of `now` by `column`. After a change, `from` gives for each record of the last look its place in
    // `now` (or -1), so that keys known not to have changed need not be read again; empty: read them all.
    std::vector<QString> keysOf(int column, const std::vector<qint64>& now, const std::vector<int>& from) const;
    // Follows rows that joined or left while the others kept their order; false when it changed otherwise.
    bool followRows(const std::vector<qint64>& next);
    void reorder(Arrangement next, std::optional<QHash<qint64, int>> rows = std::nullopt);
    void indexRows();
    static QHash<qint64, int> rowsOf(const std::vector<qint64>& ids);

    std::shared_ptr<CatalogStore> m_store;
    std::vector<qint64> m_hostIds; // the current record set, in the host's order
    std::vector<int> m_places;
    std::vector<QString> m_keys;
    // What the category keys were read at: the Find index's counters, which move when categories change.
    mutable std::pair<quint64, int> m_categoriesRead { 0, -1 };
    // The order the rows stand in, and the one asked for last (the same once a sort is in).
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_wantColumn = -1;
    Qt::SortOrder m_wantOrder = Qt::AscendingOrder;
    // Counts the sorts asked for (and the catalogs shown): a sort that comes back under an older count is
    // dropped. What the catalog's data was when the keys were read, to tell whether they may be stale.
    quint64 m_sortGeneration = 0;
    quint64 m_keysRevision = 0;
    bool m_resorting = false; // the rows stand in a provisional order until the sort asked for below is in
    std::vector<qint64> m_sortedHostIds;

    // The sorting thread: one job at a time, the last one asked for; it hands its arrangement back through
    // this object's events. It touches nothing but what m_sortMutex guards.
    struct SortJob
    {
        quint64 generation = 0;
        Qt::SortOrder order = Qt::AscendingOrder;
        std::vector<qint64> hostIds;
        std::vector<QString> keys;
        // Reads the keys on the sorting thread instead, when set.
        std::function<std::vector<QString>()> readKeys;
    };
    std::thread m_sorter;
    std::mutex m_sortMutex;
    std::condition_variable m_sortWake;
    std::optional<SortJob> m_sortJob; // guarded
    // A sort's outcome on its way to this object's thread: the rows, or why the keys could not be read.
    struct SortResult
    {
        quint64 generation = 0;
        std::optional<Arrangement> next;
        QHash<qint64, int> rows;
        QString problem;
    };
    std::vector<SortResult> m_sortResults; // guarded
    void takeSortResults();
    bool m_sorterStop = false; // guarded
    std::size_t m_backgroundFrom = 10000;
    std::vector<qint64> m_ids;
    QHash<qint64, int> m_rows;
    mutable QHash<qint64, Row> m_cache;
    QIcon m_noThumbnail;
};

} // namespace velmora::host
