/*
 * Runs the copying pass through runTool; copies that fail and are ignored still leave Main
 * returning 0.
 */
#include "plateset/DuplicatePlateSets/module.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "DuplicatePlateSets", duplicateplatesets::Main);
}
