/*
 * Hands kindred::Main to the shared tool runner and returns the runner's result.
 */
#include "search/KindredSearch/modmain.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "KindredSearch", kindred::Main);
}
