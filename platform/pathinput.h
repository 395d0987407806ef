#pragma once

#include <QString>

namespace velmora::platform {

class DriveMap;

// A path a person typed, pasted or dropped into a field or a file dialog, in either form: Windows text ("C:\Photos",
// "\\nas\art\Spring", as the tools and the catalog window show paths) or a native path ("/home/me/Pictures", as
// the desktop gives them). Both land on the same place through the drive map, and the tools go on with the drive
// form, so a field shows a native path inside the map as its drive form once it is taken.
struct PathInput
{
    QString windows; // the drive form; the text as typed when it was Windows text already; empty when refused
    QString native; // where it lands here; empty when the drive map cannot place it
    QString problem; // why it was refused (a native path outside the map); empty when taken
    bool taken() const { return problem.isEmpty(); }
};

// Text that reads as a Windows path with a root: a drive letter and colon ("C:", "c:\x") or a share ("\\srv\art").
bool looksLikeWindowsPath(const QString& text);
// Text that reads as a native absolute path ("/srv/c/Jobs").
bool looksLikeNativePath(const QString& text);

// `what` names the field for the message when a window has more than one ("The destination folder"); without
// it the message names the path alone. Windows text (relative text included) is taken as typed: whether it
// exists is for the caller to check, as before. A native path is taken in its drive form when a mapped drive or
// share holds it, and refused otherwise with a message that says it lies outside the drive map and names the
// mapped drives and shares.
PathInput resolvePathInput(const DriveMap& drives, const QString& text, const QString& what = {});

// The refusal of a native path outside the map: "<what> /x lies outside the drive map: ... C: (/srv/c), ..."
QString outsideDriveMapText(const DriveMap& drives, const QString& native, const QString& what = {});

} // namespace velmora::platform
