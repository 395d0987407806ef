// Another program on the display, as the person's editor or viewer is: it copies text or a picture when told,
// and reads what the clipboard holds. Commands come one a line on standard input, each answered with one line:
//   text WORDS      copies WORDS as text                      -> "ok"
//   picture R G B   copies a 64 x 48 picture of that colour   -> "ok"
//   read            reads the clipboard's text                -> "text: WORDS" (empty when it holds none)
//   owns            whether this program still holds it       -> "yes" or "no"
// The program ends when its input closes.

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void answer(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void handle(const QByteArray& line)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (line.startsWith("text ")) {
        clipboard->setText(QString::fromUtf8(line.mid(5)));
        answer("ok");
    } else if (line.startsWith("picture ")) {
        const QList<QByteArray> rgb = line.mid(8).split(' ');
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(rgb.value(0).toInt(), rgb.value(1).toInt(), rgb.value(2).toInt()));
        clipboard->setImage(picture);
        answer("ok");
    } else if (line == "read") {
        answer("text: " + clipboard->text().toUtf8());
    } else if (line == "owns") {
        answer(clipboard->ownsClipboard() ? "yes" : "no");
    } else {
        answer("unknown command: " + line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            handle(line);
        }
    });
    answer("ready");
    return app.exec();
}
