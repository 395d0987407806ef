/*
 * Runs the relocate dialog through the shared window runner, whose result becomes the exit code.
 */
#include "relocate/RelocateDirectory/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<relocate::frmMain>(argc, argv, "RelocateDirectory");
}
