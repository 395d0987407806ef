#pragma once

#include "common/services.h"

namespace lookalike {

// Has the host find the records whose thumbnails look like that of any selected record, and ends.
// Returns the program's exit code.
int Main(const velmora::common::Services& services);

} // namespace lookalike
