#pragma once

#include "platform/drivemap.h"
#include "platform/filetime.h"
#include "platform/textfilereader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::platform {

// DOS file attributes, with the values the tools test.
namespace attr {
inline constexpr quint32 ReadOnly = 0x01;
inline constexpr quint32 Hidden = 0x02;
inline constexpr quint32 System = 0x04;
inline constexpr quint32 Directory = 0x10;
inline constexpr quint32 Archive = 0x20;
inline constexpr quint32 Normal = 0x80; // reported alone, when no other attribute is set
// The include mask that finds every entry.
inline constexpr quint32 AnyEntry = Hidden | System | Directory;
} // namespace attr

// What an entry is besides its DOS attributes. Windows knows files and folders only; a named pipe, a socket or a
// device here is neither, and opening one as a file may wait for ever (a pipe without a writer) or never end (a
// device that reads without end). Such entries are never cataloged, copied, moved, rebound or read.
enum class EntryType { File, Folder, Special };

// One directory entry, as a directory search reports it.
struct FileEntry
{
    QString name; // as stored on disk
    QString nativePath;
    quint32 attributes = 0;
    EntryType type = EntryType::File; // of what the entry leads to (a link to a file is a file)
    FileTime creationTime; // UTC
    FileTime lastAccessTime; // UTC; never earlier than lastWriteTime
    FileTime lastWriteTime; // UTC
    quint64 size = 0;
};

// The file system as the tools see it: Windows path text over a drive map. Stateless apart from the map, so one
// object can be shared by everything in a program; each tool receives it from its main().
//
// Attributes: read-only is a missing owner write bit; hidden, system and archive come from the user.DOSATTRIB
// extended attribute in its text form ("0x22"), a name that starts with a dot is hidden as well; a file without
// that attribute counts as archived, a folder does not.
//
// Failures raise automation::Error with the classic run-time numbers: 53 file not found, 58 file already exists,
// 70 permission denied, 75 path/file access error, 76 path not found, 5 for an empty path; the description
// names the path as the caller wrote it.
class Files
{
public:
    explicit Files(DriveMap map);
    // The real one: the map that $VELMORA_DRIVES names.
    static Files fromEnvironment();

    const DriveMap& driveMap() const { return m_map; }
    QString toNative(const QString& windowsPath) const { return m_map.toNative(windowsPath); }
    QString toWindows(const QString& nativePath) const { return m_map.toWindows(nativePath); }

    // Directory search. The last component of pattern may hold wildcards (matchesNamePattern); a pattern that ends
    // in a separator lists everything in that folder. Entries with Hidden, System or Directory set are returned
    // only when include holds those bits: 0 gives plain files (read-only and archived ones too), attr::Directory
    // plain files and folders, attr::AnyEntry everything. A folder that is not a drive or share root also holds
    // the entries "." and "..", as on Windows. Order: by name regardless of case.
    // No match, or a folder that does not exist, gives an empty list; a path that cannot be listed at all
    // (unmapped drive, a share without its name, a folder that may not be read) raises.
    // A name that is not valid text (UTF-8) has no Windows form, so no path can name that entry: it is left out of
    // the list and, when unnamed is given, reported there as the folder's Windows text, "\" and the name with
    // its bytes escaped (escapedNativeName), so that nothing is passed over in silence.
    QList<FileEntry> find(const QString& pattern, quint32 include = 0, QStringList* unnamed = nullptr) const;

    // The path's own entry, whatever its attributes (for a folder: its entry in its parent, not its contents).
    // A path that ends in a separator, a drive or share root, and a missing path raise 53.
    FileEntry entry(const QString& path) const;
    // The same for a path that may end in a separator when it names a folder, and for a drive or share root, whose
    // entry is the root folder's own (its name empty). A missing path, and a file written with a closing
    // separator, raise 53.
    FileEntry ownEntry(const QString& path) const;

    // The attributes of the file or folder at path; a drive or share root is a Directory. Missing: 53.
    quint32 attributes(const QString& path) const;
    // The same, with nothing for a missing path instead of 53 (every other failure still raises): for existence
    // tests, which meet missing paths all the time.
    std::optional<quint32> attributesIfExists(const QString& path) const;
    // Sets ReadOnly (the write bits), Hidden, System and Archive (user.DOSATTRIB); other bits are ignored. A file
    // system without user extended attributes raises 75 as soon as Hidden, System or Archive would change.
    void setAttributes(const QString& path, quint32 attributes) const;

    // What the path leads to. Missing: 53.
    EntryType entryType(const QString& path) const;
    // Raises unless the path leads to a regular file: missing 53, a folder 75, a pipe, socket or device 75, each
    // with a description that names the path and says what is there. Looks without opening anything.
    void requireFile(const QString& path) const;

    // Deletes a file. Fails: missing (or a folder) 53; read-only 75; open for writing by any process 70.
    void deleteFile(const QString& path) const;

    // Creates one folder. Fails: something of that name exists 75; parent missing 76.
    void createFolder(const QString& path) const;

    // The last-modification time as a local date value, to the second. Missing: 53.
    double lastModified(const QString& path) const;

    // Sequential reading of an 8-bit text file.
    TextFileReader openTextFile(const QString& path,
        TextFileReader::LineEnds lineEnds = TextFileReader::LineEnds::CarriageReturn,
        TextFileReader::CodePage codePage = TextFileReader::CodePage::Windows1252) const;

    // The mapped drive letters ("C:", "Z:").
    QStringList drives() const { return m_map.drives(); }
    // The process's current folder as Windows text.
    QString currentFolder() const { return m_map.currentFolder(); }

    // Whether any process on this machine holds the file at nativePath open for writing (see files.cpp).
    static bool isOpenForWriting(const QString& nativePath);

private:
    DriveMap m_map;
};

// What the system said about one path (an errno value), raised as the run-time number with a description that
// names the path: 53 missing, 76 a folder on the way missing, 70 permission denied or a read-only file system,
// 58 exists, 61 disk full (or over quota), 57 device I/O error, 75 anything else. doing says what was tried
// ("cannot read").
[[noreturn]] void raiseFileError(int error, const QString& path, const QString& doing);

// The folder of a native path ("/" for a path in the root).
QString nativeParent(const QString& nativePath);

// A native name as bytes, shown as text: valid UTF-8 as it reads, every other byte as \xHH. For descriptions of
// names that no Windows path can spell.
QString escapedNativeName(const QByteArray& name);
// Whether the bytes of a native name or path turn into text and back unchanged.
bool isRepresentableNativeName(const QByteArray& name);

// What a non-regular entry is, in words ("a named pipe (FIFO)", "a socket", "a device"), from a stat mode.
QString specialKindOf(unsigned int mode);

} // namespace velmora::platform
