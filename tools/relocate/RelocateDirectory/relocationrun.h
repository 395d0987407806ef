#pragma once

#include "common/hostobjects.h"
#include "common/pathroutines.h"
#include "common/services.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace relocate {

// One relocation of a folder, done a step at a time: the fields checked and made absolute, the connect prologue,
// the records under the old folder read, the folder's contents moved by the shell's move with every record
// following its file as the move goes, the new folder cataloged if asked, and the closing message. The window
// starts one run per Move and drives it, as the host's window drives a cataloging run; between two steps it may
// do what it likes. A run talks to the person only through the message boxes and the move's own windows, all
// owned by owner.
class RelocationRun
{
public:
    enum class Cataloging { None, AddOnlyNewFiles, Update };
    enum class Phase { Checking, Connecting, Reading, Moving, Cataloging, Reporting, Done };
    // The field a refusal of the fields puts the focus in.
    enum class Field { None, Source, Destination };

    RelocationRun(const velmora::common::Services& services, QString sourceText, QString destinationText,
        Cataloging cataloging, QWidget* owner = nullptr);
    ~RelocationRun();
    RelocationRun(const RelocationRun&) = delete;
    RelocationRun& operator=(const RelocationRun&) = delete;

    // Does the next step; false once the run is done.
    bool step();
    void run()
    {
        while (step()) { }
    }

    Phase phase() const { return m_phase; }
    Field refusedField() const { return m_refused; }
    // The two folders as this process finds them (absolute, "." and ".." folded, names as spelled on disk), once
    // the fields were checked; empty before or when a field was refused.
    // The fields' texts as the run took them: a native path inside the drive map in its drive form.
    const QString& sourceText() const { return m_sourceText; }
    const QString& destinationText() const { return m_destinationText; }
    const QString& source() const { return m_source; }
    const QString& destination() const { return m_destination; }
    // The host objects, once the prologue got past its catalog check.
    bool connected() const { return !m_application.isNothing(); }
    // The prologue stopped the run (the host not reached, no catalog open): what the window held goes too.
    bool prologueFailed() const { return m_prologueFailed; }
    const velmora::common::Application& application() const { return m_application; }
    const velmora::common::Catalog& catalog() const { return m_catalog; }

    // What became of the records under the old folder.
    int recordsRepointed() const { return m_rewritten; }
    int recordsLeftBehind() const { return m_leftBehind; }
    int recordsFailed() const { return m_rewriteFailures; }
    const std::optional<velmora::platform::FolderMoveResult>& moved() const { return m_moved; }

private:
    // One record found under the source folder, as it was before the move.
    struct Candidate
    {
        // The record at its index in the found set, held from the reading to the writing.
        velmora::common::Record record;
        QString oldPath;
        QString nativeOld; // where the old path led before the move, letter case resolved
        QString newPath;
        bool existed = false; // its file was there before the move
        bool done = false; // re-pointed, or its re-pointing failed
    };
    // The pointer is the hourglass from the moment it is set until the run ends, by whatever way it ends.
    class Hourglass
    {
    public:
        explicit Hourglass(velmora::platform::Cursor& cursor)
            : m_cursor(cursor)
        {
            m_cursor.setBusy(true);
        }
        ~Hourglass() { m_cursor.setBusy(false); }
        Hourglass(const Hourglass&) = delete;
        Hourglass& operator=(const Hourglass&) = delete;

    private:
        velmora::platform::Cursor& m_cursor;
    };

    void checkFields();
    void connect();
    void read();
    void move();
    void catalogNewFolder();
    void report();

    bool checkFolderField(QString& text, Field field);
    void refuse(const QString& text, Field field, velmora::platform::Icon icon = velmora::platform::Icon::Information);
    std::optional<QString> absoluteFolder(const QString& text) const;
    bool refuseNested() const;
    std::optional<QString> openCatalogInside() const;
    std::optional<Candidate> candidateFor(const velmora::common::Record& record, const QString& asset) const;
    bool present(const QString& windowsPath) const;
    void follow(Candidate& c, bool existsOld, bool arrived);
    void arrived(const QList<velmora::platform::MovedEntry>& entries);
    void tell(const QString& text, velmora::platform::Icon icon);

    const velmora::common::Services m_services;
    QString m_sourceText;
    QString m_destinationText;
    const Cataloging m_cataloging;
    QWidget* const m_owner;

    Phase m_phase = Phase::Checking;
    Field m_refused = Field::None;
    bool m_prologueFailed = false;
    QString m_source;
    QString m_destination;
    velmora::common::PathPieces m_pieces;
    QString m_folderKey;
    velmora::common::Application m_application;
    velmora::common::Catalog m_catalog;
    std::optional<Hourglass> m_hourglass;

    qint32 m_count = 0;
    std::vector<Candidate> m_candidates;
    QHash<QString, std::vector<std::size_t>> m_byNativeOld;
    std::optional<velmora::platform::FolderMoveResult> m_moved;
    int m_rewritten = 0;
    int m_leftBehind = 0;
    int m_rewriteFailures = 0;
    QString m_firstRewriteFailure;
    QString m_catalogingFailure;
};

} // namespace relocate
