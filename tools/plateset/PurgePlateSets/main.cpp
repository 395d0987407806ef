/*
 * Runs the deleting pass through runTool; Main returns 0 even when the person answers No.
 */
#include "plateset/PurgePlateSets/module.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "PurgePlateSets", purgeplatesets::Main);
}
