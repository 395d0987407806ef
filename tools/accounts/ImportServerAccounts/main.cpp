/*
 * Starts the tool by handing its window class to the shared runner.
 */
#include "accounts/ImportServerAccounts/frmmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runWindowTool<importaccounts::frmMain>(argc, argv, "ImportServerAccounts");
}
