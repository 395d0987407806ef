/*
 * Hands the options window to the shared window runner and returns its result.
 */
#include "presets/ThroughputPreset/frmoptions.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<throughput::frmOptions>(argc, argv, "ThroughputPreset");
}
