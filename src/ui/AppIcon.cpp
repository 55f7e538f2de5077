/*
 * Paints the application icon with QPainter in a fixed 256-unit coordinate space that is scaled to
 * the requested pixel size. AppIcon paints it again at each standard size and gathers the results
 * into one QIcon. The drawing order matters: the full ring first, then the screen over it, then
 * the front arc of the ring over the foot, and the moon last.
 */
#include "AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace orbalin {

QImage PaintAppIcon(int size) {
    // Starting from a transparent image keeps the corners outside the rounded tile see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For example, size 32 gives a factor of 0.125, so the tile's 8..248 span covers pixels 1..31.
    p.scale(size / 256.0, size / 256.0);

    // Tile: a rounded square in the banner's blues.
    QLinearGradient tile(0, 0, 256, 256);
    tile.setColorAt(0, QColor(0x45, 0x7b, 0x9d));
    tile.setColorAt(1, QColor(0x1d, 0x35, 0x57));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // The ring behind the screen.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf4, 0xa2, 0x61), 14, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(30, 54, 196, 132));

    // The screen on its foot.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf1, 0xfa, 0xee));
    p.drawRoundedRect(QRectF(64, 62, 128, 90), 10, 10);
    p.setBrush(QColor(0x1d, 0x35, 0x57));
    p.drawRect(QRectF(76, 74, 104, 66));
    p.setBrush(QColor(0xa8, 0xda, 0xdc));
    p.drawRect(QRectF(84, 82, 40, 10));
    p.drawRect(QRectF(84, 100, 64, 10));
    p.drawRect(QRectF(84, 118, 52, 10));
    p.setBrush(QColor(0xf1, 0xfa, 0xee));
    QPainterPath foot;
    foot.moveTo(116, 152);
    foot.lineTo(140, 152);
    foot.lineTo(148, 182);
    foot.lineTo(108, 182);
    foot.closeSubpath();
    p.drawPath(foot);
    p.drawRoundedRect(QRectF(92, 180, 72, 12), 6, 6);

    // The front half of the ring passes over the screen's foot.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xf4, 0xa2, 0x61), 14, Qt::SolidLine, Qt::RoundCap));
    // Qt measures angles in sixteenths of a degree, counter-clockwise from three o'clock; 200° to
    // 340° is the lower part of the ring, drawn again in front of the foot.
    p.drawArc(QRectF(30, 54, 196, 132), 200 * 16, 140 * 16);
    // A moon on the ring.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe6, 0x39, 0x46));
    p.drawEllipse(QPointF(206, 162), 16, 16);
    p.end();
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    // Each size is painted on its own rather than scaled from one image, so small sizes get their
    // own antialiasing.
    for (int s : {16, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(PaintAppIcon(s)));
    return icon;
}

} // namespace orbalin
