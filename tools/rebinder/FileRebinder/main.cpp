/*
 * Passes filerebinder::Main to the shared runner and returns its result.
 */
#include "rebinder/FileRebinder/module.h"

#include "common/toolentry.h"

int main(int argc, char** argv)
{
    return velmora::common::runTool(argc, argv, "FileRebinder", filerebinder::Main);
}
