#pragma once

#include "common/services.h"

#include <QString>

namespace linklauncher {

// Opens the web address found in the notes of the one selected record, and ends. Returns the exit code.
int Main(const velmora::common::Services& services);

// The web address in a record's notes, as written there: the first "http://" or "https://" (found regardless of
// case) up to the first whitespace or the end. Empty when there is none, or when what follows the prefix is not
// a well-formed address with a host, so nothing else ever reaches the desktop's handler.
QString addressInNotes(const QString& notes);

} // namespace linklauncher
