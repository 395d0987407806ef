/*
 * Hands the command line and linklauncher::Main to runTool and returns its result as exit code.
 */
#include "launchers/LinkLauncher/gourl.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "LinkLauncher", linklauncher::Main);
}
