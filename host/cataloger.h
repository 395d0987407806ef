#pragma once

#include "filetype.h"

#include "platform/files.h"

#include <QImage>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace velmora::host {

class CatalogStore;
class HostModel;
class CatalogingRun;

// What one CatalogAsset call did.
struct CatalogingReport
{
    int added = 0;
    int updated = 0;
    int skipped = 0; // known files left alone, unsupported or unreadable files in a folder
    int excluded = 0; // files on the excluded list, and damaged ones put there by this call
    QStringList problems;
    QJsonObject toJson() const;
};

// What the host reads from one asset file.
struct AssetFacts
{
    QString nativePath;
    FileKind kind;
    std::optional<double> modified; // local date value, to the second (as the tools read file times)
    QImage picture; // for pictures the host can draw
    QImage::Format declaredFormat = QImage::Format_Invalid; // what the file says it holds (1-bit, gray, ...)
    QString damage; // why the file cannot be read; empty when it can
};

// Cataloging under the cataloging options in force when the Cataloger is made:
// - CatalogingAction 0 adds files the catalog does not have; 1 also re-reads the records of files it has.
// - AddDuplicateAssets (with action 0) adds another record for a file the catalog has.
// - A file on the ExcludedAssets list, or inside a folder on it, is left out.
// - A file that cannot be read (no read permission, or a picture that does not decode) is damaged. With
//   ExcludeDamagedAssets it goes on the ExcludedAssets list and the call succeeds; without it, cataloging
//   that one file raises 75, and a folder walk skips it.
// - A file whose content the host does not know raises 50028 when it is cataloged alone; a folder walk
//   skips it.
// - A file that any process has open for writing is locked: cataloging it alone raises 70, a folder walk
//   skips it; it is not damaged and never goes on the ExcludedAssets list.
// Folders are walked depth first in name order regardless of case; hidden and system entries are left
// out, and so are the plate files of a separation set whose main file lies beside them.
class Cataloger
{
public:
    Cataloger(CatalogStore& store, HostModel& host);

    // `windowsPath` names a file or a folder. 53 when there is nothing at the path. The whole of a
    // CatalogingRun in one call.
    CatalogingReport catalog(const QString& windowsPath);

    // Re-reads a record's file: type and date, and with `thumbnail` its thumbnail too (a file the host
    // cannot draw keeps the thumbnail it has). 53 when the file is missing, 50028 when its content is not
    // supported, 75 when it cannot be read.
    void update(qint64 recordId, bool thumbnail);

    // Raises 50028 when a file exists at the path and is not one the host supports. A path with nothing
    // behind it (or on a drive the map does not have) is accepted: records may point at missing files.
    void checkSupported(const QString& windowsPath) const;

    // The thumbnail of a picture under the options' qualities. The kind of picture picks the quality:
    // a 1-bit picture, or one of only black and white, is line art; one of only grays is grayscale;
    // anything else colour. `declared` is the format the file declares, when known: a picture decoded
    // at a reduced size has lost its pure black and white to smoothing.
    QImage thumbnailFor(const QImage& picture, QImage::Format declared = QImage::Format_Invalid) const;
    bool optimizedThumbnails() const { return m_options.optimize; }

    AssetFacts examine(const QString& windowsPath, bool wantPicture) const;

private:
    friend class CatalogingRun;

    // The cataloging options, read once: a cataloging that other calls are answered in the middle of keeps
    // to the options it began with.
    struct Options
    {
        int action = 0;
        bool duplicates = false;
        bool excludeDamaged = false;
        bool countFirst = false;
        bool optimize = false;
        qint16 lineArtQuality = 0;
        qint16 grayQuality = 0;
        qint16 colorQuality = 0;
        bool storedThumbnails = true; // StoredThumbnailUse 0: a preview stored in the file stands for the picture
        QStringList excludedKeys; // asset keys without closing separators
    };

    void catalogFile(const QString& windowsPath, bool alone, CatalogingReport& report);
    bool isExcluded(const QString& windowsPath) const;
    void exclude(const QString& windowsPath);

    CatalogStore& m_store;
    HostModel& m_host;
    Options m_options;
};

// One cataloging of a file or a folder, done a step at a time, so that a caller can do other work between
// two steps: the catalog window answers the automation clients and draws between them, CatalogAsset runs
// them all in one call. A folder is looked through first, one folder per step, so that the number of its
// files is known before the first of them is cataloged; then each step catalogs one file. Records are
// added as their files are cataloged, so a client asking in between sees those made so far.
class CatalogingRun
{
public:
    enum class Phase { Looking, Cataloging, Done };

    // 53 when there is nothing at the path, 76 when it lies on no drive of the map, 50011 when the catalog is
    // closed.
    CatalogingRun(CatalogStore& store, HostModel& host, QString windowsPath);

    // Does the next step; false once the run is done. A file cataloged alone raises what cataloging it
    // raises (53, 70, 75, 50028); a folder's file that cannot be cataloged is counted as skipped, with its
    // problem in the report. Raises 50011 once the catalog has been closed, and whatever makes the folder
    // unreadable while it is looked through; either way the run is then done.
    bool step();
    // Ends the run before its end: what was cataloged stays, and the catalog's log says where it stopped.
    void stop();

    Phase phase() const { return m_phase; }
    bool stopped() const { return m_stopped; }
    const QString& path() const { return m_path; }
    bool isFolder() const { return m_folder; }
    // The files to catalog found so far, and how many of them are done.
    qsizetype filesFound() const { return m_files.size(); }
    qsizetype filesDone() const { return m_next; }
    // The file the last step cataloged; empty before the first.
    QString currentFile() const { return m_next > 0 ? m_files[m_next - 1] : QString(); }
    const CatalogingReport& report() const { return m_report; }

private:
    // One folder being looked through: its entries as listed and where the walk is in them.
    struct Folder
    {
        QString base; // the folder's text without closing separators
        QList<platform::FileEntry> entries;
        QSet<QString> names; // case folded, for the plate files' main files
        qsizetype next = 0;
    };

    void enter(const QString& folderText);
    bool isPlateOfMainBeside(const Folder& folder, const QString& name) const;
    void lookFurther();
    void catalogNext();
    void finish();

    Cataloger m_cataloger;
    QString m_path;
    bool m_folder = false;
    Phase m_phase = Phase::Looking;
    bool m_stopped = false;
    bool m_started = false; // the folder named has been entered
    std::vector<Folder> m_walk; // the folders entered and not yet left, innermost last
    // The folders looked through so far, as the file system names them after links.
    QSet<QString> m_visited;
    QStringList m_files;
    qsizetype m_next = 0;
    CatalogingReport m_report;
};

} // namespace velmora::host
