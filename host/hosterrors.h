#pragma once

#include "automation/error.h"

namespace velmora::host::herr {

// The host's own error numbers, beside the three that tools test (automation/error.h) and the classic
// run-time numbers (5 invalid argument, 9 subscript out of range, 53 file not found, 58 file already
// exists, 321 invalid file format, 457 key already in the collection).
inline constexpr int RecordDeleted = 50010; // a handle to a record that was deleted
inline constexpr int CatalogClosed = 50011; // a handle to a catalog that was closed
inline constexpr int NoCatalogOpen = 50012; // FrontCatalog with no catalog open
inline constexpr int NoPictureOnClipboard = 50013;
inline constexpr int InvalidFileFormat = 321; // a file that is not a catalog
inline constexpr int KeyAlreadyExists = 457; // Users.Add of a name the catalog has

} // namespace velmora::host::herr
