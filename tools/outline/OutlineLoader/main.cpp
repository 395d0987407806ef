/*
 * Gives runWindowTool the dialog class as a type, since this tool is a window rather than a Main
 * function.
 */
#include "outline/OutlineLoader/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<outline::frmMain>(argc, argv, "OutlineLoader");
}
