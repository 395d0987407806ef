#pragma once

#include "common/services.h"

namespace purgeplatesets {

// After one confirmation, deletes for every record selected in the front catalog its asset file, the record and
// the plates of its separation set. Returns the exit code.
int Main(const velmora::common::Services& services);

} // namespace purgeplatesets
