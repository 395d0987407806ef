/*
 * Starts the program with the safety settings window as its only content.
 */
#include "presets/IntegrityPreset/frmoptions.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<integrity::frmOptions>(argc, argv, "IntegrityPreset");
}
