#pragma once

#include "common/services.h"

namespace transferplatesets {

// Moves the asset file of every record selected in the front catalog into a folder the person chooses, with the
// plates of each separation set, and points each moved record at its new path. Returns the exit code.
int Main(const velmora::common::Services& services);

} // namespace transferplatesets
