/*
 * Runs the satellite window through the shared window runner and returns its result.
 */
#include "satellite/Satellite/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<satellite::frmMain>(argc, argv, "Satellite");
}
