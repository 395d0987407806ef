// Moves the contents of one folder into another with the shell move's mover, for the test that kills it with
// SIGKILL at some moment of the move: velmora_movehelper <source folder> <destination folder>. Prints "moving" when
// it begins and the index of each file as it comes to it. Questions are answered so that the move goes on.

#include "platform/files.h"
#include "platform/foldermover.h"
#include "support/goonmoveperson.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace velmora::platform;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmora_movehelper <source folder> <destination folder>\n");
        return 2;
    }
    DriveMap map;
    map.addDrive(u'S', QFile::decodeName(argv[1]));
    map.addDrive(u'D', QFile::decodeName(argv[2]));
    const Files files(map);
    velmora::testing::GoOnMovePerson person;
    FolderMover mover(files, person);
    const FolderMoveResult result = mover.run(QStringLiteral("S:\\"), QStringLiteral("D:\\"));
    if (!result.refusal.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.refusal));
        return 1;
    }
    return result.complete() ? 0 : 1;
}
