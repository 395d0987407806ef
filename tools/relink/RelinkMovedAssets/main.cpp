/*
 * Hands the relink window to the shared window runner and returns its result.
 */
#include "relink/RelinkMovedAssets/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<relink::frmMain>(argc, argv, "RelinkMovedAssets");
}
