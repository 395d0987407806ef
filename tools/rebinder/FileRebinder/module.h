#pragma once

#include "common/services.h"

namespace filerebinder {

// Lets the person pick a new file for each record selected in the front catalog, points the record at it, and
// has the host read the file again when it is not the one the record describes. Returns the exit code.
int Main(const velmora::common::Services& services);

} // namespace filerebinder
