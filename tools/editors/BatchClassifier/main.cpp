/*
 * Builds the connector, dialogs and cursor on the stack and passes them to the batch run, whose
 * result becomes the exit code. The application object comes first because Qt's cursors and
 * dialogs need it.
 */
#include "editors/BatchClassifier/module1.h"

#include "automation/client.h"
#include "platform/drivemap.h"
#include "platform/qtcursor.h"
#include "platform/qtdialogs.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BatchClassifier"));

    velmora::automation::SocketConnector connector;
    const velmora::platform::DriveMap drives = velmora::platform::DriveMap::fromEnvironment();
    velmora::platform::QtDialogs dialogs(drives);
    velmora::platform::QtCursor cursor;
    return batchclassifier::Main(connector, dialogs, cursor);
}
