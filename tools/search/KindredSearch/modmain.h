#pragma once

#include "common/services.h"

namespace kindred {

// Gathers the categories of the selected records, asks whether found records must carry each of them or any,
// and has the host find them. Returns the program's exit code.
int Main(const velmora::common::Services& services);

} // namespace kindred
