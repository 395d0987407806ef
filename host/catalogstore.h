#pragma once

#include "automation/error.h"
#include "automation/variant.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <QHash>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace velmora::host {

class Database;
class FindIndex;
class Checkpointer;

// One open catalog: the SQLite file and what a catalog window would hold in memory (the current record
// set, the selected records and categories). Every automation object of a catalog is a small handle onto
// this model. Calls that reach it after close() raise herr::CatalogClosed; calls on a record that is gone
// raise herr::RecordDeleted.
//
// Changes are committed at once while SaveChangesImmediately is on; while it is off they collect in one
// open transaction that a timer commits a few seconds after the first change, and close() commits.
class CatalogStore : public QObject
{
    Q_OBJECT
public:
    // The catalog's file format: application_id "VLMC" and the schema version in user_version.
    static constexpr qint32 kApplicationId = 0x564C4D43;
    static constexpr qint32 kSchemaVersion = 2;

    // Creates a new catalog file; 58 when something exists at the path, 76 when its folder does not.
    static std::shared_ptr<CatalogStore> create(const QString& nativePath);
    // Opens an existing catalog; 53 when there is no file, 321 (naming the file) when the file is not a
    // catalog of ours, in which case it is left exactly as it was.
    static std::shared_ptr<CatalogStore> open(const QString& nativePath);
    // Raises 52 for a path the file system would read as another one (empty, holding NUL, or a lone surrogate).
    static void requireSoundPath(const QString& nativePath);

    ~CatalogStore() override;

    // Commits what is pending and closes the file. Later calls raise herr::CatalogClosed.
    void close();
    bool isOpen() const { return m_db != nullptr; }
    // Absolute, cleaned, and with links resolved when the file exists: one file, one path.
    const QString& path() const { return m_path; }
    static QString normalizedPath(const QString& nativePath);
    // The file's name without its extension.
    QString name() const;

    // --- settings (see settings.h) ---
    automation::Variant setting(const QString& name) const;
    void setSetting(const QString& name, const automation::Variant& value);
    bool saveChangesImmediately() const;
    bool keepDeletedRecords() const;
    bool userListLocked() const;
    QJsonObject settingsJson() const;

    // --- commits ---
    bool hasPendingChanges() const;
    void commitPending();
    // How long batched changes wait before the timer commits them (2000 ms unless set).
    void setBatchInterval(int msec);
    // How long the -wal may grow before a commit checkpoints it on the host's thread (65,536 pages, 256 MiB), and
    // what it is cut back to at a new round that begins while nobody writes (64 MiB), unless set.
    void setWalLimits(int backstopPages, qint64 keptBytes);

    // --- records (catalogrecords.cpp) ---
    // Each kind of item has one lookup by id: isLive/requireLive, categoryExists/requireCategory,
    // statusExists/requireStatus, userExists/requireUser. The require form raises the kind's error.
    enum class Field { Name, Asset, Notes, MacFileType };
    struct NewRecord
    {
        QString name;
        QString asset;
        QString macFileType;
        QString notes;
        std::optional<double> assetModified; // a date value, local time
        QImage thumbnail; // already at thumbnail size; none when null
        bool optimizedThumbnail = false;
        std::optional<qint64> statusId;
        QList<qint64> categoryIds;
    };
    qint64 addRecord(const NewRecord& record);
    bool isLive(qint64 recordId) const;
    // Raises herr::RecordDeleted when the record is not (or no longer) in the catalog.
    void requireLive(qint64 recordId) const;
    QString text(qint64 recordId, Field field) const;
    void setText(qint64 recordId, Field field, const QString& value);
    std::optional<double> assetModified(qint64 recordId) const;
    void setAssetModified(qint64 recordId, std::optional<double> date);
    std::optional<qint64> status(qint64 recordId) const;
    void setStatus(qint64 recordId, std::optional<qint64> statusId);
    QImage thumbnail(qint64 recordId) const; // null when the record has none
    std::optional<quint64> thumbnailHash(qint64 recordId) const;
    void setThumbnail(qint64 recordId, const QImage& thumbnail, bool optimized);
    void clearThumbnail(qint64 recordId);
    // Removes the record, or marks it deleted while KeepDeletedRecords is on. Either way it leaves the
    // current record set and the catalog's finds; it keeps its place in the selection (see README).
    void deleteRecord(qint64 recordId);
    bool isMarkedDeleted(qint64 recordId) const;
    QList<qint64> recordCategories(qint64 recordId) const;
    // Adding a category the record already has changes nothing.
    void addRecordCategory(qint64 recordId, qint64 categoryId);
    void removeRecordCategory(qint64 recordId, qint64 categoryId);
    // The live records whose Asset names this path, compared as Windows compares paths.
    QList<qint64> recordsWithAsset(const QString& asset) const;
    qint64 liveRecordCount() const;

    // --- the current record set and the selections: memory only (catalogrecords.cpp) ---
    const std::vector<qint64>& currentRecords() const;
    void setCurrentRecords(std::vector<qint64> ids);
    // Back to every record of the catalog, as after opening.
    void showAllRecords();
    bool showsAllRecords() const { return m_currentIsAll; }
    const std::vector<qint64>& selectedRecords() const;
    void setSelectedRecords(std::vector<qint64> ids);
    const std::vector<qint64>& selectedCategories() const;
    void setSelectedCategories(std::vector<qint64> ids);
    bool isSelected(qint64 recordId) const;

    // Counters that rise with every committed change (to the file or the current record set) and with every
    // new selection, so that a window can tell on a timer, without reading anything, whether to look again.
    quint64 dataRevision() const { return m_dataRevision; }
    // Raised each time a find or Show All makes a new current record set (not when a deletion shrinks it), so a
    // window can tell a set it asked for from one a client made.
    quint64 currentSetRevision() const { return m_currentSetRevision; }
    quint64 selectionRevision() const { return m_selectionRevision; }

    // --- categories (catalogtaxonomy.cpp) ---
    qint64 addCategory(std::optional<qint64> parentId, const QString& name = {});
    bool categoryExists(qint64 categoryId) const;
    void requireCategory(qint64 categoryId) const;
    QString categoryName(qint64 categoryId) const;
    void setCategoryName(qint64 categoryId, const QString& name);
    std::optional<qint64> categoryParent(qint64 categoryId) const;
    QList<qint64> childCategories(std::optional<qint64> parentId) const;
    // Names from the top down, joined by '\'.
    QString categoryPath(qint64 categoryId) const;
    // The whole tree from one read, each category followed by its subcategories, with its depth (0 at the
    // top). A category whose parent is gone (a hand-edited file) is not in the tree, and not here either.
    struct CategoryRow
    {
        qint64 id = 0;
        std::optional<qint64> parent;
        QString name;
        int depth = 0;
    };
    std::vector<CategoryRow> categoryOutline() const;
    // Segments separated by '\', each matched regardless of case; the first match in tree order wins.
    std::optional<qint64> findCategoryPath(const QString& path) const;
    // As findCategoryPath, creating what is missing.
    qint64 ensureCategoryPath(const QString& path);

    // --- status values ---
    QList<qint64> statusValues() const;
    qint64 addStatusValue(const QString& name);
    bool statusExists(qint64 statusId) const;
    void requireStatus(qint64 statusId) const;
    QString statusName(qint64 statusId) const;
    void setStatusName(qint64 statusId, const QString& name);

    // --- users ---
    QList<qint64> users() const;
    std::optional<qint64> findUser(const QString& name) const;
    qint64 addUser(const QString& name);
    bool userExists(qint64 userId) const;
    void requireUser(qint64 userId) const;
    QString userName(qint64 userId) const;
    bool userRight(qint64 userId, int right) const;
    void setUserRight(qint64 userId, int right, bool on);

    // --- the catalog's log (LoggingEnabled, SaveLogToFile, LogFileName, FlushLogConstantly) ---
    void log(const QString& line);
    // Whether LoggingEnabled is on: a line need not be made when it is not.
    bool logging() const;
    QStringList logLines() const;
    // Maps LogFileName (Windows text) to the file to write; set by the host from its drive map.
    void setPathResolver(std::function<QString(const QString&)> resolver);

    // --- listings: JSON for the control verbs (cataloglistings.cpp) ---
    QJsonObject recordJson(qint64 recordId) const;
    // The tree nested, each category with its path; refused (7) before it is built when it would not fit
    // one answer or is deeper than a JSON reader follows. categoriesPage() has no such limit.
    QJsonArray categoriesJson() const;
    // `count` categories of categoryOutline() from `first` on (all the rest for a negative count), flat:
    // each with its parent and depth instead of its children and path.
    QJsonArray categoriesPage(qint64 first, qint64 count) const;
    QJsonArray statusValuesJson() const;
    QJsonArray usersJson() const;

    // --- the journal of runs and their undo (journal.cpp) ---
    // Every change made for a client is journalled in its own transaction with what it takes to reverse it, in
    // runs (runcontext.h). The journal keeps the last kJournalRuns runs, fewer when they hold more than
    // kJournalChanges changes between them.
    static constexpr int kJournalRuns = 100;
    static constexpr qint64 kJournalChanges = 500000;
    // The runs, newest first: {"id", "program", "kind", "label", "started", "ended", "changes", "what", "state"
    // ("undoable", "going on", "undone", "blocked"), "reason", "blockedBy", "undoes", "undoneBy"}.
    QJsonArray historyJson();
    // The run an undo without a number takes: the newest one that can be undone; none when there is none.
    std::optional<qint64> lastUndoableRun();
    enum class DeletedRecords {
        Ask, // a run that deleted records whose files are gone is not undone: the answer names the files
        Restore, // their records come back without their files
        LeaveDeleted, // the rest is undone, those records stay deleted
    };
    // Undoes a whole run (the newest undoable one without a number): files go back where the records will point,
    // then every change of the run is reversed in one transaction, as a run of its own. Refused (5, saying why)
    // for a run still going on, one a later run changed after it, one undone already, or one the journal no
    // longer holds. The answer: {"run", "undoRun", "changes", "restored", "movedFiles", "stayed": [{"id",
    // "asset", "reason"}], "deletedFiles": [...], "leftDeleted": [ids], "needsAgreement"}.
    QJsonObject undoRun(std::optional<qint64> runId, DeletedRecords deleted = DeletedRecords::Ask);
    // Rises whenever a run begins, ends or is undone.
    quint64 journalRevision() const { return m_journalRevision; }

    Database& database() const;
    // What Find compares, made at the first find and kept current from then on (findindex.h).
    FindIndex& findIndex() const;

    // A scope for one change: committed (or handed to the batch) at commit(), rolled back when the scope
    // ends without it. Scopes nest; only the outermost one counts.
    class Change
    {
    public:
        explicit Change(CatalogStore& store);
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;
        void commit();

    private:
        CatalogStore& m_store;
        bool m_done = false;
    };

signals:
    // The checkpointer's thread says that a pass caught up with the -wal; received on the store's own thread.
    void checkpointCaughtUp();

private:
    CatalogStore(QString path, std::unique_ptr<Database> db);
    // The fixed statement that reads or writes one user right (4 to 8); 5 for another number.
    static constexpr int kFirstUserRight = 4;
    static constexpr int kLastUserRight = 8;
    enum class RightAccess { Read, Write };
    static const char* userRightStatement(int right, RightAccess access);
    // 52 for a name that is not valid text, showing where.
    static automation::Error notValidText(const QString& nativePath);

    // The journal's writing side (journal.cpp): called inside a change, before the change is made.
    struct OpenRun
    {
        quint64 key = 0;
        qint64 id = 0;
        qint64 seq = 0;
        qint64 changes = 0;
        // What the run has journalled already: a record's fields and thumbnail are saved once, before its first
        // change; what the run made itself needs nothing more, undoing its making takes it all away.
        QSet<qint64> fields, thumbnails, records, categories, statuses, users, categoryNames, statusNames, rights;
    };
    struct JournalEntry;
    OpenRun& journalRun();
    void journalWrite(OpenRun& run, const JournalEntry& entry);
    void journalRecordFields(qint64 recordId);
    void journalThumbnail(qint64 recordId);
    void journalRecordRemoved(qint64 recordId);
    void journalAssignment(qint64 recordId, qint64 categoryId, bool added);
    enum class Made { Record, Category, Status, User };
    void journalMade(Made what, qint64 id);
    void journalCategoryName(qint64 categoryId);
    void journalStatusName(qint64 statusId);
    void journalUserRight(qint64 userId, int right);
    void endRun(quint64 key);
    void endOpenRuns();
    void closeRunsLeftOpen();
    void applyInverse(const JournalEntry& entry);

    [[noreturn]] void closedError() const;
    Database& db() const;
    void loadSettings();
    void loadCurrentRecords();
    void syncToDisk();
    void scheduleSync();
    // The checkpointer's pass, and what the catalog's data was when it was asked for (see startWalAgain).
    void askForCheckpoint();
    void startWalAgain();
    // SQLite's journal_size_limit: the length a -wal is cut back to at the first commit of its next round; none
    // when negative.
    void setWalSizeLimit(qint64 bytes);
    void beginChange();
    void endChange();
    void abortChange();
    void commitBatch();
    // Appends the waiting log lines to the log file; with sync, through to the disk.
    void flushLog(bool sync = false);

    QString m_path;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Checkpointer> m_checkpointer; // goes before m_db does
    mutable std::unique_ptr<FindIndex> m_findIndex; // goes before m_db does
    // The text fields text() read, as of the commit they were read at (Database::commitStamp): let go of
    // at the next commit to the file, whoever made it, so that a get is answered from memory only while
    // the file is as it was.
    struct TextCache
    {
        QHash<qint64, std::array<QString, 4>> rows;
        std::array<quint32, 5> stamp {};
        bool valid = false;
    };
    mutable TextCache m_texts;
    QHash<QString, automation::Variant> m_settings; // by case-folded name

    std::vector<qint64> m_current;
    bool m_currentIsAll = true;
    std::vector<qint64> m_selectedRecords;
    std::vector<qint64> m_selectedCategories;

    quint64 m_dataRevision = 0;
    quint64 m_currentSetRevision = 0;
    quint64 m_selectionRevision = 0;
    int m_changeDepth = 0;
    bool m_batchOpen = false;
    QTimer m_batchTimer;
    // Asks for a sync of what was committed since the last one, shortly after (the power-cut side of durability).
    QTimer m_syncTimer;
    int m_checkpointAskedAt = 0; // the -wal's length in pages when the checkpointer was last asked
    int m_checkpointHerePages; // see setWalLimits
    qint64 m_walKeptBytes;
    quint64 m_revisionAtCheckpoint = 0; // m_dataRevision then

    std::unordered_map<quint64, std::unique_ptr<OpenRun>> m_openRuns; // by RunOrigin key
    // Undoes what the journal's memory learnt during the outermost change, should it be rolled back.
    std::vector<std::function<void()>> m_journalRollback;
    quint64 m_journalRevision = 0;

    QStringList m_log;
    QStringList m_unwrittenLog;
    std::function<QString(const QString&)> m_resolvePath;
};

} // namespace velmora::host
