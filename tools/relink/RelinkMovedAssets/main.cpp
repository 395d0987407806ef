#include "relink/RelinkMovedAssets/frmmain.h"

#include "automation/client.h"
#include "platform/files.h"
#include "platform/qtcursor.h"
#include "platform/qtdialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("RelinkMovedAssets"));

    velmora::automation::SocketConnector connector;
    const velmora::platform::Files files = velmora::platform::Files::fromEnvironment();
    velmora::platform::QtDialogs dialogs(files.driveMap());
    velmora::platform::QtCursor cursor;

    relink::frmMain window({connector, dialogs, cursor, files});
    if (!window.load())
        return 0;
    return app.exec();
}
