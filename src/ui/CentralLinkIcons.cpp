/*
 * Paints the 16 by 16 status picture of the central link on a transparent pixmap: two small server
 * boxes, each with two divider lines, joined by a solid green bar when connected, or greyed out
 * with a short broken red bar and a red cross between them when not. drawServer paints one box and
 * is called twice with the same face colour.
 */
#include "CentralLinkIcons.h"

#include <QPainter>

namespace orbalin {

namespace {
void drawServer(QPainter& p, const QRectF& r, const QColor& face) {
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(face);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    for (int i = 1; i <= 2; ++i) {
        const qreal y = r.top() + r.height() * i / 3.0;
        p.drawLine(QPointF(r.left() + 1.5, y), QPointF(r.right() - 1.5, y));
    }
}
} // namespace

QPixmap CentralLinkIcon(bool connected) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor face = connected ? QColor(0x3c, 0xb0, 0x4a) : QColor(0xa8, 0xa8, 0xa8);
    // The boxes sit at x 0.5 and 10.5 with a width of 5, which leaves the gap from 6 to 10 that
    // both link drawings fill; the half pixel offsets keep the one pixel outlines sharp under
    // antialiasing.
    drawServer(p, QRectF(0.5, 3.5, 5, 9), face);
    drawServer(p, QRectF(10.5, 3.5, 5, 9), face);
    if (connected) {
        p.setPen(QPen(QColor(0x1c, 0x7a, 0x2a), 2));
        p.drawLine(QPointF(6, 8), QPointF(10, 8));
    } else {
        p.setPen(QPen(QColor(0xc6, 0x1b, 0x1b), 1.6));
        p.drawLine(QPointF(6, 8), QPointF(7.2, 8));
        p.drawLine(QPointF(8.8, 8), QPointF(10, 8));
        p.drawLine(QPointF(6.5, 5.5), QPointF(9.5, 10.5));
        p.drawLine(QPointF(9.5, 5.5), QPointF(6.5, 10.5));
    }
    return pm;
}

} // namespace orbalin
