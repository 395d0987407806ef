#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velmora::platform {

class FolderNames;

// The tools speak Windows path text; this machine has one directory tree. A drive map ties drive letters and
// network share roots to directories, both ways.
//
// Map file (named by $VELMORA_DRIVES; without it the map is the one line "Z: /"): one mapping per line, the root
// first, then white space, then an absolute directory that runs to the end of the line (it may hold blanks).
// Blank lines and lines whose first non-blank character is '#' are skipped. A root is a drive letter with its colon
// or a share root "\\server\share". Each root may appear once; roots are matched regardless of letter case.
//
//     # drive letters
//     C: /srv/velmora/c
//     Z: /
//     \\fileserver\art /srv/velmora/art
//
// Resolution from Windows text: '/' counts as '\', empty components, "." and ".." are folded before anything
// touches the disk (".." stops at the root), then every component is looked up in its directory: the exact name
// when it exists, else an entry whose name differs only in letter case (the first such in name order). From the
// first component that is not found on, the rest is kept as written, so a path can name something to be created.
// A relative path counts from the process's current folder; "\x" from the current folder's root; "C:x" from the
// current folder when that lies on C:, else from C:'s root.
//
// Every failure raises automation::Error 76 (path not found) with a description that names the path.
class DriveMap
{
public:
    struct Mapping
    {
        QString root; // "C:" (letter upper-cased) or "\\server\share" as written
        QString directory; // absolute, cleaned
    };

    // Where one piece of Windows text lands.
    struct Location
    {
        QString nativePath; // cleaned, no trailing '/' except for "/" itself
        QString root; // the mapping root the text resolved under
        bool isRoot = false; // the text named the root itself ("C:\", "\\srv\art")
        bool trailingSeparator = false; // the text ended with a separator
    };

    DriveMap(); // no drives at all

    static DriveMap standard(); // Z: to /
    static DriveMap fromText(const QString& text, const QString& origin);
    static DriveMap fromFile(const QString& nativePath);
    // The file named by $VELMORA_DRIVES, or standard() when that is unset or empty.
    static DriveMap fromEnvironment();

    void addDrive(QChar letter, const QString& directory);
    void addShare(const QString& server, const QString& share, const QString& directory);

    const QList<Mapping>& mappings() const { return m_mappings; }
    // The mapped drive letters with their colons, in alphabetical order.
    QStringList drives() const;

    Location locate(const QString& windowsPath) const;
    QString toNative(const QString& windowsPath) const { return locate(windowsPath).nativePath; }

    // A native path (from a dialog, a drop, the current folder) as Windows text under the mapping with the longest
    // directory that holds it; relative paths count from the current folder. A drive or share root comes back with
    // its closing separator ("C:\", "\\srv\art\"). A path outside every mapping, or with a '\' inside a name, has
    // no Windows form and is an error.
    QString toWindows(const QString& nativePath) const;

    // The process's current folder as Windows text.
    QString currentFolder() const;

private:
    struct Placed
    {
        const Mapping* mapping;
        QString rest; // from the separator after the root on ("\a\b"), empty for the root itself
    };
    Placed place(const QString& nativePath) const;
    void add(const QString& root, const QString& directory, const QString& origin);
    const Mapping* findRoot(const QString& root) const;

    QList<Mapping> m_mappings;
    // What the folders on the way hold, so that a name that is not there costs no full read of its folder each
    // time; shared by the copies of a map.
    std::shared_ptr<FolderNames> m_names;
};

} // namespace velmora::platform
