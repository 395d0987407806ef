/*
 * Passes lookalike::Main to the shared runner, whose result becomes the exit code.
 */
#include "search/LookalikeSearch/modmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "LookalikeSearch", lookalike::Main);
}
