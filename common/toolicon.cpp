#include "toolicon.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace velmora::common {

QString displayNameOf(const QString& programName)
{
    QString out;
    for (qsizetype i = 0; i < programName.size(); ++i) {
        const QChar c = programName.at(i);
        // A run of capitals stays together: "ImportCSVFiles" gives "Import CSVFiles".
        if (i > 0 && c.isUpper() && !programName.at(i - 1).isUpper())
            out += u' ';
        out += c;
    }
    return out;
}

QString toolInitials(const QString& programName)
{
    // Every word's initial, up to three: two would read "TP" for both Transfer Plate Sets and Throughput
    // Preset.
    QString initials;
    for (const QChar c : programName)
        if (c.isUpper() && initials.size() < 3)
            initials += c;
    if (initials.isEmpty())
        initials = programName.left(1).toUpper();
    return initials;
}

QImage toolIcon(const QString& programName, int size)
{
    const QString initials = toolInitials(programName);

    // A stable hue per name (qHash is seeded per process, so a fixed sum instead).
    int sum = 0;
    for (const QChar c : programName)
        sum = (sum * 31 + c.unicode()) % 360;

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    const qreal margin = size / 16.0;
    tile.addRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), size / 6.0, size / 6.0);
    painter.fillPath(tile, QColor::fromHsv(sum, 150, 170));
    QFont font;
    font.setBold(true);
    font.setPixelSize(initials.size() > 2 ? size * 3 / 10 : size * 2 / 5);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, initials);
    painter.end();
    return image;
}

} // namespace velmora::common
