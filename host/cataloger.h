#pragma once

#include "filetype.h"

#include <QImage>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::host {

class CatalogStore;
class HostModel;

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

// Cataloging under the host's current cataloging options:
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

    // `windowsPath` names a file or a folder. 53 when there is nothing at the path.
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
    bool optimizedThumbnails() const;

    AssetFacts examine(const QString& windowsPath, bool wantPicture) const;

private:
    void catalogFile(const QString& windowsPath, bool alone, CatalogingReport& report);
    // `visited` holds the folders walked so far, as the file system names them after links.
    void walk(const QString& folderText, QStringList& files, QSet<QString>& visited) const;
    bool isExcluded(const QString& windowsPath) const;
    void exclude(const QString& windowsPath);

    CatalogStore& m_store;
    HostModel& m_host;
};

} // namespace velmora::host
