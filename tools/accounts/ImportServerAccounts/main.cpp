#include "accounts/ImportServerAccounts/frmmain.h"

#include "common/toolentry.h"
#include "platform/systemaccounts.h"

int main(int argc, char** argv)
{
    // The one tool that lists a server's accounts, and so the one program that links Samba's libraries.
    velmora::platform::SystemAccounts accounts;
    return velmora::common::runWindowTool<importaccounts::frmMain>(argc, argv, "ImportServerAccounts", accounts);
}
