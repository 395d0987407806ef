/*
 * Runs todaytagger::Main through runTool; Main returns 0 even when no host session is obtained.
 */
#include "launchers/TodayTagger/module1.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "TodayTagger", todaytagger::Main);
}
