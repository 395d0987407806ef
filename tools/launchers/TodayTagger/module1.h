#pragma once

#include "common/services.h"

namespace todaytagger {

// Adds a top-level category to the front catalog named after the current date and time, and ends. Returns the
// program's exit code.
int Main(const velmora::common::Services& services);

} // namespace todaytagger
