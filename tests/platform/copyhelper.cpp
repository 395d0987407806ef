// Copies one file with the durable copy, for the tests that kill a copy half-way: velmora_copyhelper <source>
// <target> (native paths). Prints "copying" once the temporary copy exists and its first block is written, then
// waits for a line (or the end) on its standard input before it goes on, so that a test can kill it at that point
// or let it finish by closing its input.

#include "platform/durablecopy.h"

#include "automation/error.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace velmora::platform;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_copyhelper <source> <target>\n");
        return 2;
    }
    int blocks = 0;
    DurableCopyOptions options;
    options.cancelled = [&] {
        if (++blocks == 2) {
            std::printf("copying\n");
            std::fflush(stdout);
            char line[16];
            if (!std::fgets(line, sizeof line, stdin))
                return false;
        }
        return false;
    };
    try {
        durableCopyNative(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]), options);
    } catch (const velmora::automation::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
