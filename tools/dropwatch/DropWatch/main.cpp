/*
 * Hands the folder-watching window class to the shared tool entry, whose result is the exit code.
 */
#include "dropwatch/DropWatch/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<dropwatch::frmMain>(argc, argv, "DropWatch");
}
