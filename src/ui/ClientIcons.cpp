/*
 * Draws one picture per client icon state, each on its own transparent pixmap, and keeps them in a
 * static array the first time ClientIcons::icon is called. For each image index, render takes the
 * screen's two gradient colours from lookOf, draws the monitor with drawMonitor, and draws a mark
 * inside the screen rectangle it returns, with the mark chosen by the same index. Any index within
 * ClientIconCount that neither switch lists gets grey screen colours and no mark. Indices outside
 * 0 … ClientIconCount-1 get a shared empty pixmap.
 */
#include "ClientIcons.h"

#include "ClientEntry.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace orbalin {

namespace {

// The two stops of the screen's vertical gradient: the top edge's colour and the bottom edge's
// colour.
struct Look {
    QColor screenTop;
    QColor screenBottom;
};

// Screen colours of each state.
Look lookOf(int index) {
    // The cases match the marks chosen in render; every other index falls to the grey default.
    switch (index) {
    case iconAvailable:
        return {QColor(0x7c, 0xe0, 0x7c), QColor(0x1f, 0x9a, 0x2e)};
    case iconInUse:
        return {QColor(0x6f, 0xa8, 0xff), QColor(0x1c, 0x4f, 0xc4)};
    case iconContactLost:
        return {QColor(0xff, 0x8a, 0x80), QColor(0xc6, 0x1b, 0x1b)};
    case iconInUseByCode:
        return {QColor(0xff, 0xc8, 0x70), QColor(0xe0, 0x74, 0x10)};
    case iconHasOrders:
        return {QColor(0xff, 0xf2, 0xb0), QColor(0xe8, 0xc0, 0x40)};
    case iconKioskAvailable:
        return {QColor(0x7e, 0xe3, 0xdc), QColor(0x10, 0x8c, 0x88)};
    case iconInUseTicket:
        return {QColor(0xcf, 0x9c, 0xff), QColor(0x70, 0x2c, 0xb8)};
    default:
        return {QColor(0xc8, 0xc8, 0xc8), QColor(0x80, 0x80, 0x80)};
    }
}

// The monitor: bezel, screen (returned), neck and foot.
QRectF drawMonitor(QPainter& p, const Look& look) {
    // One colour for both the foot and the bezel, so they read as one piece.
    const QColor frame(0x30, 0x34, 0x3a);
    // Foot and neck.
    p.setPen(Qt::NoPen);
    // The pen is off, so these shapes are filled only. The neck (y 35–41) is drawn first: the foot
    // (y 40–45) covers its lower end and the bezel (y 3–36) covers its top.
    p.setBrush(QColor(0x55, 0x5a, 0x62));
    p.drawRect(QRectF(20, 35, 8, 6));
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(12, 40, 24, 5), 2, 2);
    // Bezel.
    p.setBrush(frame);
    // The bezel runs from (2,3) to (46,36), inside the 48-pixel pixmap. The screen sits 3 pixels
    // in from it on every side: (5,6) to (43,33).
    p.drawRoundedRect(QRectF(2, 3, 44, 33), 3, 3);
    // Screen with a soft gradient and a sheen.
    const QRectF screen(5, 6, 38, 27);
    // The gradient runs from the screen's top-left to its bottom-left, so the colour changes only
    // vertically: screenTop at the top edge, screenBottom at the bottom edge.
    QLinearGradient g(screen.topLeft(), screen.bottomLeft());
    g.setColorAt(0, look.screenTop);
    g.setColorAt(1, look.screenBottom);
    p.setBrush(g);
    p.drawRect(screen);
    // The sheen is a triangle at the top-left corner, with sides 20 pixels along the top edge and
    // 14 pixels down the left edge. It is white at alpha 60 of 255, so it lightens the gradient
    // without hiding it.
    QPainterPath sheen;
    sheen.moveTo(screen.topLeft());
    sheen.lineTo(screen.left() + 20, screen.top());
    sheen.lineTo(screen.left(), screen.top() + 14);
    sheen.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawPath(sheen);
    // Every mark is centred on this rectangle's centre, which is (24, 19.5).
    return screen;
}

// The head is a 4.5-radius circle 5 pixels above the centre. The shoulders are two quadratic
// curves that rise from 1 pixel above the screen's bottom edge to just below the centre, closed
// along the bottom.
void drawPerson(QPainter& p, const QRectF& s) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const QPointF c = s.center();
    p.drawEllipse(QPointF(c.x(), c.y() - 5), 4.5, 4.5);
    QPainterPath body;
    body.moveTo(c.x() - 9, s.bottom() - 1);
    body.quadTo(c.x() - 9, c.y() + 1, c.x(), c.y() + 1);
    body.quadTo(c.x() + 9, c.y() + 1, c.x() + 9, s.bottom() - 1);
    body.closeSubpath();
    p.drawPath(body);
}

// The three points give a short stroke down to the right, then a long one up to the right. Round
// caps and joins soften the 4-pixel line.
void drawTick(QPainter& p, const QRectF& s) {
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF c = s.center();
    p.drawPolyline(
        QList<QPointF>{{c.x() - 8, c.y()}, {c.x() - 2, c.y() + 6}, {c.x() + 9, c.y() - 7}});
}

// Two 16-pixel diagonals through the screen centre.
void drawCross(QPainter& p, const QRectF& s) {
    p.setPen(QPen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = s.center();
    p.drawLine(QPointF(c.x() - 8, c.y() - 8), QPointF(c.x() + 8, c.y() + 8));
    p.drawLine(QPointF(c.x() + 8, c.y() - 8), QPointF(c.x() - 8, c.y() + 8));
}

// A ring left of centre, a shaft from the ring's right edge, and two teeth hanging 5 pixels down
// from the shaft.
void drawKey(QPainter& p, const QRectF& s) {
    // A key: the mark of a code log-in.
    const QPointF c = s.center();
    p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(c.x() - 8, c.y()), 5, 5);
    p.drawLine(QPointF(c.x() - 3, c.y()), QPointF(c.x() + 11, c.y()));
    p.drawLine(QPointF(c.x() + 7, c.y()), QPointF(c.x() + 7, c.y() + 5));
    p.drawLine(QPointF(c.x() + 11, c.y()), QPointF(c.x() + 11, c.y() + 5));
}

void drawCart(QPainter& p, const QRectF& s) {
    const QPointF c = s.center();
    // Unlike the white marks on the other screens, the cart is drawn in a dark ink.
    const QColor ink(0x5a, 0x3a, 0x00);
    p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // Handle, then basket bottom and side, then back along the rim; the polyline stays open at the
    // rim's left end.
    p.drawPolyline(QList<QPointF>{{c.x() - 12, c.y() - 8},
                                  {c.x() - 8, c.y() - 8},
                                  {c.x() - 4, c.y() + 4},
                                  {c.x() + 9, c.y() + 4},
                                  {c.x() + 12, c.y() - 5},
                                  {c.x() - 6, c.y() - 5}});
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(c.x() - 2, c.y() + 8), 2.2, 2.2);
    p.drawEllipse(QPointF(c.x() + 7, c.y() + 8), 2.2, 2.2);
}

void drawKiosk(QPainter& p, const QRectF& s) {
    // A padlocked screen: the PC accepts ticket log-ins only.
    const QPointF c = s.center();
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc takes angles in sixteenths of a degree, so 0 to 180*16 draws the upper half of the
    // ellipse as the shackle.
    p.drawArc(QRectF(c.x() - 5, c.y() - 10, 10, 12), 0, 180 * 16);
    p.drawLine(QPointF(c.x() - 5, c.y() - 4), QPointF(c.x() - 5, c.y() - 1));
    p.drawLine(QPointF(c.x() + 5, c.y() - 4), QPointF(c.x() + 5, c.y() - 1));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The body is filled after the shackle legs and covers their lower ends.
    p.drawRoundedRect(QRectF(c.x() - 8, c.y() - 2, 16, 12), 2, 2);
}

void drawTicket(QPainter& p, const QRectF& s) {
    const QPointF c = s.center();
    const QRectF t(c.x() - 13, c.y() - 7, 26, 14);
    QPainterPath path;
    // Subtracting circles centred on the left and right edges cuts a half-round notch into each
    // side of the ticket.
    path.addRoundedRect(t, 2, 2);
    QPainterPath notches;
    notches.addEllipse(QPointF(t.left(), c.y()), 3, 3);
    notches.addEllipse(QPointF(t.right(), c.y()), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(path.subtracted(notches));
    // The tear line uses the same colour as the ticket state's lower screen colour.
    p.setPen(QPen(QColor(0x70, 0x2c, 0xb8), 1.5, Qt::DashLine));
    p.drawLine(QPointF(c.x() + 5, t.top() + 2), QPointF(c.x() + 5, t.bottom() - 2));
}

QPixmap render(int index) {
    // The transparent fill leaves the pixmap's corners outside the monitor see-through.
    QPixmap pm(ClientIcons::Size, ClientIcons::Size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF s = drawMonitor(p, lookOf(index));
    switch (index) {
    case iconAvailable:
        drawTick(p, s);
        break;
    case iconInUse:
        drawPerson(p, s);
        break;
    case iconContactLost:
        drawCross(p, s);
        break;
    case iconInUseByCode:
        drawKey(p, s);
        break;
    case iconHasOrders:
        drawCart(p, s);
        break;
    case iconKioskAvailable:
        drawKiosk(p, s);
        break;
    case iconInUseTicket:
        drawTicket(p, s);
        break;
    default:
        break; // not connected: a dark, empty screen
    }
    return pm;
}

} // namespace

const QPixmap& ClientIcons::icon(int index) {
    // This static local is initialised only once, on the first call, which renders every picture;
    // later calls reuse the array.
    static const std::array<QPixmap, ClientIconCount> icons = [] {
        std::array<QPixmap, ClientIconCount> a;
        for (int i = 0; i < ClientIconCount; ++i)
            a[size_t(i)] = render(i);
        return a;
    }();
    // A static empty pixmap, so the reference returned for a bad index stays valid.
    static const QPixmap none;
    if (index < 0 || index >= ClientIconCount)
        return none;
    return icons[size_t(index)];
}

} // namespace orbalin
