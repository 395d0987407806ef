/*
 * Sorts typed text by its first characters and pairs its drive form with its native path through
 * the DriveMap. An automation::Error from the map ends here. Windows text then keeps an empty
 * native path, while a native path gets a refusal text listing the mappings.
 */
#include "pathinput.h"

#include "drivemap.h"

#include "automation/error.h"

#include <QDir>
#include <QStringList>

namespace velmora::platform {

bool looksLikeWindowsPath(const QString& text)
{
    // The limit of 128 keeps out letters beyond ASCII, so "é:" is no drive.
    if (text.size() >= 2 && text.at(1) == u':' && text.at(0).isLetter() && text.at(0).unicode() < 128)
        return true;
    return text.startsWith(QLatin1String("\\\\"));
}

bool looksLikeNativePath(const QString& text)
{
    // Two leading slashes are left out, so resolvePathInput takes "//srv/art" as Windows text.
    return text.startsWith(u'/') && !text.startsWith(QLatin1String("//"));
}

QString outsideDriveMapText(const DriveMap& drives, const QString& native, const QString& what)
{
    QStringList places;
    for (const DriveMap::Mapping& mapping : drives.mappings())
        places << QStringLiteral("%1 (%2)").arg(mapping.root, QDir::toNativeSeparators(mapping.directory));
    const QString subject = what.isEmpty() ? native : QStringLiteral("%1 %2").arg(what, native);
    if (places.isEmpty())
        return QStringLiteral("%1 lies outside the drive map, which maps no drive or share.").arg(subject);
    // Both values go in with one arg call, so a "%2" inside a path is not taken for a placeholder.
    return QStringLiteral("%1 lies outside the drive map, so the tools cannot name it.\n"
                          "Mapped drives and shares: %2.")
        .arg(subject, places.join(QLatin1String(", ")));
}

PathInput resolvePathInput(const DriveMap& drives, const QString& text, const QString& what)
{
    PathInput in;
    if (!looksLikeNativePath(text)) {
        in.windows = text;
        try {
            in.native = text.isEmpty() ? QString() : drives.toNative(text);
        } catch (const automation::Error&) {
            // A drive the map does not have: the caller's own check says so, as for a missing folder.
        }
        return in;
    }
    // Dot segments go first, so "/srv/c/../x" is judged as "/srv/x".
    const QString native = QDir::cleanPath(text);
    try {
        // A throw here leaves both forms empty.
        in.windows = drives.toWindows(native);
        in.native = native;
        // No closing separator but a drive's ("C:\"), as a folder's drive form is typed.
        if (in.windows.size() > 3 && in.windows.endsWith(u'\\'))
            in.windows.chop(1);
    } catch (const automation::Error&) {
        in.problem = outsideDriveMapText(drives, native, what);
    }
    return in;
}

} // namespace velmora::platform
