#pragma once

#include "automation/dispatch.h"
#include "platform/cursor.h"
#include "platform/dialogs.h"

namespace batchclassifier {

// Assigns every category selected in the front catalog to every selected record, and ends.
// Returns the program's exit code.
int Main(velmora::automation::Connector& connector, velmora::platform::Dialogs& dialogs,
         velmora::platform::Cursor& cursor);

} // namespace batchclassifier
