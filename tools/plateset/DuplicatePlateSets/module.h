#pragma once

#include "common/services.h"

namespace duplicateplatesets {

// Copies the asset file of every record selected in the front catalog into a folder the person chooses, with the
// plates of each separation set; the catalog is left as it is. Returns the exit code.
int Main(const velmora::common::Services& services);

} // namespace duplicateplatesets
