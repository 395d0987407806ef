#pragma once

#include <QByteArray>
#include <QString>

namespace velmora::host {

// What the host makes of a file's content. The type goes into a record's MacFileType; the tools look only
// at its first three characters ("EPS" marks the main file of a separation set).
struct FileKind
{
    QString macFileType; // "JPEG", "EPSF", ... ; kUnknownFileType when nothing matched
    QByteArray qtFormat; // the image reader's format for pictures the host can draw, else empty
    bool supported = false;
};

inline const QString kUnknownFileType = QStringLiteral("????");
// A separation plate (".C", ".M", ".Y", ".K" beside its main file): not a main file itself.
inline const QString kPlateFileType = QStringLiteral("PLAT");

// How many leading bytes detectFileKind wants to see.
inline constexpr qsizetype kFileHeadSize = 4096;

// `head` is the start of the file (up to kFileHeadSize bytes), `fileName` its name, used only to tell a
// plate of a separation set from its main file, since both carry EPS content.
FileKind detectFileKind(const QByteArray& head, const QString& fileName);

// True for a file name that ends in a plate suffix (".C", ".M", ".Y" or ".K", in any letter case).
bool hasPlateSuffix(const QString& fileName);

} // namespace velmora::host
