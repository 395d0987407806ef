// Writes a tool's icon as a PNG file at build time, for the desktop file to name once it is installed.
//     velmora_icon_maker PROGRAM SIZE OUTPUT.png

#include "toolicon.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: velmora_icon_maker PROGRAM SIZE OUTPUT.png\n");
        return 2;
    }
    const int size = args.at(2).toInt();
    if (size <= 0 || !velmora::common::toolIcon(args.at(1), size).save(args.at(3), "PNG")) {
        std::fprintf(stderr, "velmora_icon_maker: cannot write %s\n", qPrintable(args.at(3)));
        return 1;
    }
    return 0;
}
