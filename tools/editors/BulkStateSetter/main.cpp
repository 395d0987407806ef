/*
 * Hands the status-setting window class to the shared tool entry, whose result is the exit code.
 */
#include "editors/BulkStateSetter/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<bulkstatesetter::frmMain>(argc, argv, "BulkStateSetter");
}
