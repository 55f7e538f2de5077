/*
 * Paints the side bar's pictures in code and hands them out as icons. SideBarIcon looks the index
 * up in a function-local cache. On a miss it creates a transparent 32×32 pixmap, has draw paint it
 * with antialiasing, and stores the wrapped icon, so each index is painted at most once for the
 * life of the program. draw picks the picture by index and builds most of them from three shared
 * shapes: a person, a monitor and a page. It sets pen and brush itself in every case, because the
 * painter keeps whatever the previous shape left behind.
 */
#include "SideBarIcons.h"

#include "SideBar.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace orbalin {

namespace {

const QColor kInk(0x2b, 0x2d, 0x42);
const QColor kBlue(0x1d, 0x6f, 0xb8);
const QColor kGreen(0x2e, 0x9e, 0x44);
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kAmber(0xe0, 0x9b, 0x16);
const QColor kPaper(0xfa, 0xfa, 0xf5);

// A head disc above rounded shoulders, placed around `at` and scaled by `s`. The head spans
// at.y−13s to at.y−5s and the body at.y−4s to at.y+8s. For example, s = 1.2 at (16, 20) reaches
// from y 4.4 to 29.6, so it stays inside the 32-pixel square.
void person(QPainter& p, QPointF at, qreal s, const QColor& shirt) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(0xf1, 0xc2, 0x9c));
    p.drawEllipse(QRectF(at.x() - 4 * s, at.y() - 13 * s, 8 * s, 8 * s));
    p.setBrush(shirt);
    QPainterPath body;
    body.moveTo(at.x() - 8 * s, at.y() + 8 * s);
    body.quadTo(at.x() - 8 * s, at.y() - 4 * s, at.x(), at.y() - 4 * s);
    body.quadTo(at.x() + 8 * s, at.y() - 4 * s, at.x() + 8 * s, at.y() + 8 * s);
    body.closeSubpath();
    p.drawPath(body);
}

// The frame fills `r` and the screen is inset 3 pixels on every side. The stand hangs below
// r.bottom(): a 3-pixel neck, then a 2-pixel foot, so callers leave 5 pixels under `r`. For
// example, r = (2, 3, 20, 15) puts the foot's lower edge at y 23.
void monitor(QPainter& p, const QRectF& r, const QColor& screen) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(screen);
    p.drawRect(r.adjusted(3, 3, -3, -3));
    p.setBrush(QColor(0xaa, 0xaa, 0xaa));
    const qreal cx = r.center().x();
    p.drawRect(QRectF(cx - 2, r.bottom(), 4, 3));
    p.drawRect(QRectF(cx - 7, r.bottom() + 3, 14, 2));
}

// A fixed page outline from (6, 2) to (27, 30) whose top right corner is cut and folded. Callers
// then draw their own content over it.
void document(QPainter& p) {
    p.setPen(QPen(kInk, 1.5));
    p.setBrush(kPaper);
    QPainterPath d;
    d.moveTo(6, 2);
    d.lineTo(21, 2);
    d.lineTo(27, 8);
    d.lineTo(27, 30);
    d.lineTo(6, 30);
    d.closeSubpath();
    p.drawPath(d);
    p.drawLine(QPointF(21, 2), QPointF(21, 8));
    p.drawLine(QPointF(21, 8), QPointF(27, 8));
}

// Expects a painter on a 32×32 transparent pixmap. An index with no case leaves the picture empty.
void draw(QPainter& p, int image) {
    switch (image) {
    case imgClientConnections: {
        monitor(p, QRectF(2, 3, 20, 15), QColor(0x6f, 0xb7, 0xf0));
        p.setPen(QPen(kGreen, 2.5));
        p.setBrush(Qt::NoBrush);
        QPainterPath cable;
        cable.moveTo(22, 11);
        // The cable leaves the monitor's right edge and curves round to the plug below it.
        cable.cubicTo(30, 11, 30, 26, 22, 26);
        p.drawPath(cable);
        p.setBrush(kGreen);
        p.setPen(QPen(kInk, 1));
        p.drawRect(QRectF(15, 23, 8, 6));
        break;
    }
    case imgServerSettings: {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0x90, 0x99, 0xa6));
        QPainterPath gear;
        const QPointF c(16, 16);
        // Eight teeth, each a 6×8 rectangle lying 7 to 15 pixels above the centre, turned in 45°
        // steps. Winding fill plus simplified() merges them with the radius-10 disc into one
        // outline, so no edges are stroked inside the gear.
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            t.rotate(i * 45);
            gear.addPolygon(t.map(QPolygonF(QRectF(-3, -15, 6, 8))));
        }
        gear.addEllipse(c, 10, 10);
        gear.setFillRule(Qt::WindingFill);
        p.drawPath(gear.simplified());
        p.setBrush(kPaper);
        p.drawEllipse(c, 4, 4);
        break;
    }
    case imgStaffProfiles:
        person(p, QPointF(11, 18), 0.9, kGreen);
        person(p, QPointF(21, 21), 1.0, kBlue);
        p.setPen(QPen(kInk, 1));
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(22, 2, 8, 8));
        break;
    case imgChargingProfiles: {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kAmber);
        QPainterPath tag;
        tag.moveTo(3, 16);
        tag.lineTo(14, 4);
        tag.lineTo(29, 4);
        tag.lineTo(29, 28);
        tag.lineTo(14, 28);
        tag.closeSubpath();
        p.drawPath(tag);
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(11, 16), 2.5, 2.5);
        QFont f = p.font();
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(14, 4, 15, 24), Qt::AlignCenter, QString(QChar(0x00a3)));
        break;
    }
    case imgClientReport:
        document(p);
        monitor(p, QRectF(9, 12, 15, 10), QColor(0x6f, 0xb7, 0xf0));
        break;
    case imgStaff:
        person(p, QPointF(16, 20), 1.2, kBlue);
        break;
    case imgLogout: {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0xa0, 0x6a, 0x3c));
        p.drawRect(QRectF(4, 3, 14, 26));
        p.setBrush(kAmber);
        p.drawEllipse(QPointF(15, 16), 1.5, 1.5);
        p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(16, 16), QPointF(29, 16));
        p.drawLine(QPointF(24, 11), QPointF(29, 16));
        p.drawLine(QPointF(24, 21), QPointF(29, 16));
        break;
    }
    case imgStartSession: {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 16), QPointF(16, 7));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF({QPointF(19, 21), QPointF(30, 26), QPointF(19, 31)}));
        break;
    }
    case imgCloseClient:
        monitor(p, QRectF(3, 4, 26, 19), QColor(0x6f, 0xb7, 0xf0));
        p.setPen(QPen(kRed, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 9), QPointF(21, 18));
        p.drawLine(QPointF(21, 9), QPointF(11, 18));
        break;
    case imgRebootClient: {
        p.setPen(QPen(kGreen, 4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Qt measures arc angles in sixteenths of a degree. This arc starts at 100° and runs 290°
        // anticlockwise, ending at 30°. The arrowhead below sits at its starting end.
        p.drawArc(QRectF(5, 5, 22, 22), 100 * 16, 290 * 16);
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF({QPointF(10, 1), QPointF(19, 6), QPointF(10, 12)}));
        break;
    }
    case imgEndSession:
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setBrush(kPaper);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(10, 10, 12, 12));
        break;
    case imgSendMessage: {
        // A speech bubble with three lines of text.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 26, 18), 4, 4);
        // The tail is a separate open figure. simplified() below merges it with the rounded
        // rectangle, so no line is stroked across the join.
        bubble.moveTo(9, 21);
        bubble.lineTo(8, 29);
        bubble.lineTo(16, 21);
        p.drawPath(bubble.simplified());
        p.setPen(QPen(kBlue, 2, Qt::SolidLine, Qt::RoundCap));
        for (int y : {9, 13, 17})
            p.drawLine(QPointF(8, y), QPointF(y == 17 ? 18 : 24, y));
        break;
    }
    case imgShutdownClient:
        p.setPen(QPen(kRed, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // A negative span runs clockwise: from 125° through 250°, ending at −125°.
        p.drawArc(QRectF(5, 6, 22, 22), 125 * 16, -250 * 16);
        p.drawLine(QPointF(16, 3), QPointF(16, 15));
        break;
    case imgSystemReport:
        document(p);
        p.setPen(QPen(kInk, 1));
        p.setBrush(kBlue);
        p.drawRect(QRectF(9, 20, 4, 7));
        p.setBrush(kGreen);
        p.drawRect(QRectF(14, 14, 4, 13));
        p.setBrush(kAmber);
        p.drawRect(QRectF(19, 17, 4, 10));
        break;
    case imgExtras: {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(QColor(0xf4, 0xf0, 0xe6));
        QPainterPath cup;
        cup.moveTo(5, 11);
        cup.lineTo(23, 11);
        cup.lineTo(21, 27);
        cup.lineTo(7, 27);
        cup.closeSubpath();
        p.drawPath(cup);
        p.setBrush(Qt::NoBrush);
        // Starts at −90° and sweeps 180° anticlockwise, giving the right half of the ellipse,
        // which forms the handle.
        p.drawArc(QRectF(18, 13, 10, 9), -90 * 16, 180 * 16);
        p.setBrush(QColor(0x6b, 0x3e, 0x1e));
        p.drawRect(QRectF(6, 11, 16, 3));
        p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1.5));
        p.drawLine(QPointF(11, 3), QPointF(11, 8));
        p.drawLine(QPointF(16, 2), QPointF(16, 8));
        break;
    }
    case imgKioskTickets: {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kAmber);
        QPainterPath t;
        t.addRoundedRect(QRectF(2, 8, 28, 16), 2, 2);
        QPainterPath notch;
        notch.addEllipse(QPointF(2, 16), 3, 3);
        notch.addEllipse(QPointF(30, 16), 3, 3);
        // The two discs are centred on the ticket's left and right edges, so subtracting them cuts
        // a semicircular notch into each side.
        p.drawPath(t.subtracted(notch));
        p.setPen(QPen(kInk, 1, Qt::DashLine));
        p.drawLine(QPointF(10, 9), QPointF(10, 23));
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(14, 13), QPointF(26, 13));
        p.drawLine(QPointF(14, 19), QPointF(23, 19));
        break;
    }
    case imgMembers: {
        // A member's card: a person beside the lines of the account.
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(2, 7, 28, 19), 2, 2);
        p.setBrush(kBlue);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(3, 8, 26, 4));
        person(p, QPointF(10, 21), 0.55, kGreen);
        p.setPen(QPen(kInk, 1.5));
        p.drawLine(QPointF(17, 16), QPointF(27, 16));
        p.drawLine(QPointF(17, 21), QPointF(24, 21));
        break;
    }
    default:
        break;
    }
}

} // namespace

QIcon SideBarIcon(int image) {
    // Keyed by image index. Indexes that draw nothing are cached too, as empty icons.
    static QHash<int, QIcon> cache;
    auto it = cache.find(image);
    if (it != cache.end())
        return *it;
    QPixmap pm(32, 32);
    // Unpainted pixels stay transparent, so the button's own background shows through.
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is wrapped in an icon, so all
        // painting is finished first.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, image);
    }
    // insert returns an iterator to the stored entry, so the caller gets the cached icon.
    return *cache.insert(image, QIcon(pm));
}

} // namespace orbalin
