// Transfer Plate Sets as its program runs, with a person who answers at once, for the test that kills it at chosen
// moments: velmora_transferhelper <destination folder, Windows path>. The host is found as the program finds it
// (VELMORA_RUNTIME_DIR, VELMORA_DRIVES). The person chooses the destination, answers Ignore in an error report, Yes
// to a replace question and OK to anything else; every text the Progress window paints goes to standard output,
// one line each, as it is painted.

#include "plateset/TransferPlateSets/module.h"

#include "common/choosefolder.h"
#include "common/toolentry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

class PaintedTexts : public QObject
{
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object->objectName() == QLatin1String("Label") && object->parent()
            && object->parent()->objectName() == QLatin1String("Progress")) {
            const QString text = static_cast<QLabel*>(object)->text();
            if (!text.isEmpty() && text != m_last) {
                m_last = text;
                std::printf("%s\n", qPrintable(text));
                std::fflush(stdout);
            }
        }
        return false;
    }

private:
    QString m_last;
};

void answer(const QString& destination)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* chooser = qobject_cast<velmora::common::ChooseFolder*>(w)) {
            chooser->Dir1->setPath(destination);
            chooser->btnChoose->click();
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            std::fprintf(stderr, "box: %s\n", qPrintable(box->text()));
            for (const QMessageBox::StandardButton b : { QMessageBox::Ignore, QMessageBox::Yes, QMessageBox::Ok }) {
                if (QAbstractButton* button = box->button(b)) {
                    button->click();
                    return;
                }
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_transferhelper <destination folder>\n");
        return 2;
    }
    const QString destination = QString::fromLocal8Bit(argv[1]);
    return velmora::common::runTool(argc, argv, "TransferPlateSets", [destination](const velmora::common::Services& s) {
        PaintedTexts painted;
        qApp->installEventFilter(&painted);
        QTimer person;
        QObject::connect(&person, &QTimer::timeout, [destination] { answer(destination); });
        person.start(0);
        return transferplatesets::Main(s);
    });
}
