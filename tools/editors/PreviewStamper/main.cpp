/*
 * Hands the thumbnail window class to the shared tool entry, whose result is the exit code.
 */
#include "editors/PreviewStamper/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<previewstamper::frmMain>(argc, argv, "PreviewStamper");
}
