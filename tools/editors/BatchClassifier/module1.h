#pragma once

#include "common/services.h"

namespace batchclassifier {

// Assigns every category selected in the front catalog to every selected record, and ends.
// Returns the program's exit code.
int Main(const velmora::common::Services& services);

} // namespace batchclassifier
