// Corvane's symbol set: every symbol name the screens use, drawn here as vector geometry on a
// 24 x 24 grid with one consistent weight, rounded caps and joins. Outlines are stroked and
// merged with Qt's path booleans, so each icon is written as a clean filled path (cut-outs
// included) that tints with `currentColor`.
#include <QDir>
#include <QFile>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QString>
#include <QStringList>
#include <QTransform>
#include <QtMath>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr qreal kScale = 8;  // geometry is built 8x larger so curve flattening stays fine
constexpr qreal kWeight = 1.8;  // stroke width in grid units

using P = QPainterPath;

// Builds a full ellipse path with equal radii. Like the other shape helpers, it works in 24-unit
// grid coordinates, and Glyph scales the result later.
P circ(qreal cx, qreal cy, qreal r) {
    P p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}
P ellipse(qreal cx, qreal cy, qreal rx, qreal ry) {
    P p;
    p.addEllipse(QPointF(cx, cy), rx, ry);
    return p;
}
// The corner radius is used for both axes. A radius of 0 gives a sharp rectangle, which several
// callers use as a clipping box.
P rr(qreal x, qreal y, qreal w, qreal h, qreal r) {
    P p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}
P ln(qreal x1, qreal y1, qreal x2, qreal y2) {
    P p;
    p.moveTo(x1, y1);
    p.lineTo(x2, y2);
    return p;
}
// Joins the points with straight segments in the order given. The first point only moves the pen.
// When closed is false the stroker treats the ends as open ends and gives them caps.
P poly(std::initializer_list<QPointF> points, bool closed = false) {
    P p;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) p.moveTo(point);
        else p.lineTo(point);
        first = false;
    }
    if (closed) p.closeSubpath();
    return p;
}
// Arc around (cx, cy): angles in degrees, counter-clockwise on screen, 0 at three o'clock.
P arc(qreal cx, qreal cy, qreal r, qreal start, qreal span) {
    P p;
    // The box is the circle's bounding square. arcMoveTo places the pen at the start angle with no
    // connecting line, so the path is only the arc. A negative span runs clockwise on screen.
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    p.arcMoveTo(box, start);
    p.arcTo(box, start, span);
    return p;
}
QPointF onCircle(qreal cx, qreal cy, qreal r, qreal degrees) {
    const qreal a = qDegreesToRadians(degrees);
    // The y term is subtracted because screen y grows downward, so positive degrees turn
    // counter-clockwise to match arc(). For example, 90 degrees gives (cx, cy - r), the top of the
    // circle.
    return {cx + r * std::cos(a), cy - r * std::sin(a)};
}
P transformed(const P& p, const QTransform& t) { return t.map(p); }
// QTransform applies the last call to points first. A point is therefore moved so (cx, cy) is the
// origin, scaled, rotated clockwise on screen by rotation degrees, moved back, and then shifted by
// (dx, dy). With around(12, 12, 0.56), the point (6.5, 12) maps to (8.92, 12).
QTransform around(qreal cx, qreal cy, qreal scale, qreal rotation = 0, qreal dx = 0, qreal dy = 0) {
    QTransform t;
    t.translate(cx + dx, cy + dy);
    t.rotate(rotation);
    t.scale(scale, scale);
    t.translate(-cx, -cy);
    return t;
}

// One extra path that svgDocument writes as its own element with fill-opacity. Its area is in the
// same 8x-scaled units as Glyph::area.
struct Layer {
    P area;
    qreal opacity = 1;
};

// Accumulates one icon. While `cutting` is set, strokes and fills remove instead of add.
struct Glyph {
    // The accumulated shape, always in kScale-multiplied coordinates, because every input passes
    // through prepare before apply.
    P area;
    // The current grid-space transform. It is applied before the kScale scaling, and only with()
    // changes it.
    QTransform xf;
    bool cutting = false;
    // Filled by hand, for example by the progress indicator. These layers are never touched by
    // apply, so cuts do not affect them.
    std::vector<Layer> extra;  // additional translucent layers

    // Applies the glyph transform in grid units first, then the 8x scale. With an identity xf, the
    // grid point (12, 12) becomes (96, 96).
    P prepare(const P& p) const { return QTransform::fromScale(kScale, kScale).map(xf.map(p)); }
    // The path is already scaled, so the width is scaled too. A width of 1.8 becomes 14.4. The
    // stroker's raw output has overlapping pieces, so it is set to winding fill and simplified
    // into one solid outline before it is merged.
    static P strokeOf(const P& scaled, qreal width, Qt::PenCapStyle cap, const QVector<qreal>& dashes = {}) {
        QPainterPathStroker stroker;
        stroker.setWidth(width * kScale);
        stroker.setCapStyle(cap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // Dash lengths count in multiples of the stroke width. The app outline's {1.6, 1.9} at
        // width 1.8 gives 2.88-unit dashes and 3.42-unit gaps in grid terms.
        if (!dashes.isEmpty()) stroker.setDashPattern(dashes);
        P out = stroker.createStroke(scaled);
        out.setFillRule(Qt::WindingFill);
        return out.simplified();
    }
    // Every drawing call ends here. It either adds the shape to area or removes it from area,
    // depending on cutting. A cut only removes what is already in area, so anything drawn
    // afterwards is unaffected. That is why cut-outs always follow the shape they pierce.
    void apply(const P& scaled) {
        P shape = scaled;
        if (cutting) area = area.subtracted(shape);
        else area = area.united(shape);
    }
    void fill(const P& p) {
        P s = prepare(p);
        // Winding fill makes self-overlapping input, such as united pieces or overlapping
        // subpaths, count as solid before simplification.
        s.setFillRule(Qt::WindingFill);
        apply(s.simplified());
    }
    void stroke(const P& p, qreal width = kWeight, Qt::PenCapStyle cap = Qt::RoundCap) {
        apply(strokeOf(prepare(p), width, cap));
    }
    void dashed(const P& p, const QVector<qreal>& dashes, qreal width = kWeight) {
        apply(strokeOf(prepare(p), width, Qt::RoundCap, dashes));
    }
    // Forces removal for this one fill and then restores the previous mode. The same call
    // therefore cuts whether or not it runs inside a cutting with() block.
    void cut(const P& p) {
        const bool was = cutting;
        cutting = true;
        fill(p);
        cutting = was;
    }
    // Removes a band as wide as width around the path. Callers use it to clear a gap between
    // overlapping parts, or to carve lines into a filled shape.
    void cutStroke(const P& p, qreal width) {
        const bool was = cutting;
        cutting = true;
        stroke(p, width);
        cutting = was;
    }
    // Draws `body` with a temporary transform and/or in cutting mode.
    void with(const QTransform& t, bool cut, const std::function<void()>& body) {
        const QTransform oldXf = xf;
        const bool oldCut = cutting;
        xf = t * oldXf;
        cutting = cut;
        body();
        xf = oldXf;
        cutting = oldCut;
    }
};

using Draw = std::function<void(Glyph&)>;

// ---- Shared shapes -------------------------------------------------------------------------

P pageOutline() {
    // A closed page with its top-right corner clipped diagonally from (13.6, 2.8) to (19, 8.2).
    // The other three corners are rounded by quadratic curves with a radius of 2.
    P p;
    p.moveTo(7, 2.8);
    p.lineTo(13.6, 2.8);
    p.lineTo(19, 8.2);
    p.lineTo(19, 19.2);
    p.quadTo(19, 21.2, 17, 21.2);
    p.lineTo(7, 21.2);
    p.quadTo(5, 21.2, 5, 19.2);
    p.lineTo(5, 4.8);
    p.quadTo(5, 2.8, 7, 2.8);
    p.closeSubpath();
    return p;
}
P pageFold() {
    // An open path that runs down the clipped corner's left edge and then across to the right
    // edge. Stroked, it draws the folded flap.
    P p;
    p.moveTo(13.6, 2.8);
    p.lineTo(13.6, 6.6);
    p.quadTo(13.6, 8.2, 15.2, 8.2);
    p.lineTo(19, 8.2);
    return p;
}
P shieldOutline() {
    // The shield is symmetric about x = 12. It starts at the top point and uses mirrored cubic
    // curves for the shoulders and the lower point.
    P p;
    p.moveTo(12, 2.6);
    p.cubicTo(14.4, 3.9, 16.9, 4.8, 19.6, 5.3);
    p.lineTo(19.6, 11.2);
    p.cubicTo(19.6, 16.1, 16.6, 19.5, 12, 21.4);
    p.cubicTo(7.4, 19.5, 4.4, 16.1, 4.4, 11.2);
    p.lineTo(4.4, 5.3);
    p.cubicTo(7.1, 4.8, 9.6, 3.9, 12, 2.6);
    p.closeSubpath();
    return p;
}
P folderOutline() {
    P p;
    p.moveTo(3, 7);
    p.quadTo(3, 4.8, 5.2, 4.8);
    p.lineTo(9.2, 4.8);
    p.quadTo(10.1, 4.8, 10.7, 5.5);
    p.lineTo(11.8, 6.8);
    p.lineTo(18.8, 6.8);
    p.quadTo(21, 6.8, 21, 9);
    p.lineTo(21, 17.4);
    p.quadTo(21, 19.6, 18.8, 19.6);
    p.lineTo(5.2, 19.6);
    p.quadTo(3, 19.6, 3, 17.4);
    p.closeSubpath();
    return p;
}
P cloudShape(qreal dx = 0, qreal dy = 0) {
    // Three overlapping circles form the bumps, and a rectangle flattens the bottom between the
    // outer circle centres. The union is simplified so it can be stroked as one outline.
    P p = circ(8.2 + dx, 14.2 + dy, 4.6);
    p = p.united(circ(13, 10.6 + dy, 6)).united(circ(17.4 + dx, 14.6 + dy, 4.2));
    p = p.united(rr(8.2 + dx, 12 + dy, 9.2, 6.8, 0));
    p.translate(dx == 0 ? 0 : 0, 0);
    return p.simplified();
}
P gearShape(qreal cx, qreal cy, qreal outer, qreal inner, int teeth) {
    P p;
    // Each tooth takes four samples. Phases 0 and 1 sit on the outer radius and phases 2 and 3 on
    // the inner radius, which gives flat-topped teeth. With 8 teeth there are 32 steps of 11.25
    // degrees, starting half a step in at 5.625 degrees. The loop runs to steps inclusive, so the
    // last point lands back on the first.
    const int steps = teeth * 4;
    for (int i = 0; i <= steps; ++i) {
        const qreal angle = 360.0 * i / steps + 360.0 / steps / 2;
        const int phase = i % 4;
        const qreal r = (phase == 0 || phase == 1) ? outer : inner;
        const QPointF point = onCircle(cx, cy, r, angle);
        if (i == 0) p.moveTo(point);
        else p.lineTo(point);
    }
    p.closeSubpath();
    return p;
}
P sealShape(qreal cx, qreal cy, qreal r, qreal wave, int bumps) {
    P p;
    // Samples 241 points around the circle. The radius swings between r - wave and r + wave bumps
    // times per turn. sealShape(12, 12, 9, 0.85, 12) has 12 lobes with radii from 8.15 to 9.85.
    for (int i = 0; i <= 240; ++i) {
        const qreal t = 2 * M_PI * i / 240;
        const qreal radius = r + wave * std::cos(bumps * t);
        const QPointF point(cx + radius * std::cos(t), cy + radius * std::sin(t));
        if (i == 0) p.moveTo(point);
        else p.lineTo(point);
    }
    p.closeSubpath();
    return p;
}
P star4(qreal cx, qreal cy, qreal r, qreal waist = 0.22) {
    P p;
    // The tips sit r away on the four axes. Each cubic curve pulls its control points in to the
    // waist w, which makes the concave sides. With r = 7.4 and the default waist, w is about 1.63.
    const qreal w = r * waist;
    p.moveTo(cx, cy - r);
    p.cubicTo(cx + w * 0.4, cy - w, cx + w, cy - w * 0.4, cx + r, cy);
    p.cubicTo(cx + w, cy + w * 0.4, cx + w * 0.4, cy + w, cx, cy + r);
    p.cubicTo(cx - w * 0.4, cy + w, cx - w, cy + w * 0.4, cx - r, cy);
    p.cubicTo(cx - w, cy - w * 0.4, cx - w * 0.4, cy - w, cx, cy - r);
    p.closeSubpath();
    return p;
}
P arrowHeadFilled(QPointF tip, QPointF direction, qreal size) {
    // Only the direction's angle matters, because its length is divided out. The two base corners
    // sit 1.05 × size behind the tip and 0.85 × size to each side along the normal. A size of 3
    // gives a head 3.15 long and 5.1 wide.
    const qreal length = std::hypot(direction.x(), direction.y());
    const QPointF d = direction / length;
    const QPointF n(-d.y(), d.x());
    const QPointF base = tip - d * (size * 1.05);
    return poly({tip, base + n * (size * 0.85), base - n * (size * 0.85)}, true);
}
P octagon(qreal cx, qreal cy, qreal r) {
    P p;
    for (int i = 0; i < 8; ++i) {
        // Vertices at 22.5 + 45 × i degrees put flat edges at the top, bottom and sides instead of
        // points.
        const QPointF point = onCircle(cx, cy, r, 22.5 + 45 * i);
        if (i == 0) p.moveTo(point);
        else p.lineTo(point);
    }
    p.closeSubpath();
    return p;
}
P handShape(bool spread) {
    P hand = rr(6.2, 10.5, 11.6, 11, 4.2);
    // The four finger centres are 3 apart, and the middle two rise highest. In the spread variant
    // each finger pivots around (x, 14) by (i - 1.5) × 9 degrees, which gives -13.5, -4.5, 4.5 and
    // 13.5.
    const qreal xs[4] = {7.3, 10.3, 13.3, 16.3};
    const qreal tops[4] = {6.2, 3.4, 3.6, 5.6};
    for (int i = 0; i < 4; ++i) {
        P finger = rr(xs[i] - 1.25, tops[i], 2.5, 12, 1.25);
        if (spread) finger = transformed(finger, around(xs[i], 14, 1, (i - 1.5) * 9));
        hand = hand.united(finger);
    }
    // The thumb is built around the origin so the rotation turns it about its base. It is then
    // placed at (6.6, 15.8) and tilted further out when the hand is spread.
    P thumb = rr(-1.3, -6, 2.6, 8.5, 1.3);
    QTransform t;
    t.translate(6.6, 15.8);
    t.rotate(spread ? -58 : -42);
    hand = hand.united(t.map(thumb));
    return hand.simplified();
}

// ---- Base glyphs ---------------------------------------------------------------------------

void checkmark(Glyph& g, qreal w = 2.1) { g.stroke(poly({{5.2, 12.6}, {9.8, 17}, {18.8, 7}}), w); }
void xmark(Glyph& g, qreal w = 2.0) {
    g.stroke(ln(6.3, 6.3, 17.7, 17.7), w);
    g.stroke(ln(17.7, 6.3, 6.3, 17.7), w);
}
void minusBar(Glyph& g, qreal w = 2.1) { g.stroke(ln(6.5, 12, 17.5, 12), w); }
void plusBars(Glyph& g, qreal w = 2.1) {
    g.stroke(ln(6.5, 12, 17.5, 12), w);
    g.stroke(ln(12, 6.5, 12, 17.5), w);
}
void exclamation(Glyph& g, qreal cx = 12, qreal top = 4.5, qreal bottom = 14.2, qreal dotY = 19, qreal w = 2.5) {
    g.stroke(ln(cx, top, cx, bottom), w);
    g.fill(circ(cx, dotY, w * 0.62));
}
void question(Glyph& g) {
    P p;
    p.moveTo(8.6, 8.8);
    p.cubicTo(8.6, 6.4, 10.2, 4.9, 12.2, 4.9);
    p.cubicTo(14.3, 4.9, 15.7, 6.3, 15.7, 8.3);
    p.cubicTo(15.7, 10.3, 14.1, 11.1, 13.1, 11.9);
    p.cubicTo(12.4, 12.5, 12.1, 13.1, 12.1, 14.2);
    g.stroke(p, 2.3);
    g.fill(circ(12.1, 18.9, 1.45));
}
void infoMark(Glyph& g) {
    g.fill(circ(12, 6.6, 1.5));
    g.stroke(ln(12, 10.6, 12, 18), 2.4);
}
void chevron(Glyph& g, qreal rotation, qreal w = 2.1) {
    g.stroke(transformed(poly({{6.5, 9}, {12, 14.5}, {17.5, 9}}), around(12, 12, 1, rotation, 0, 0)), w);
}
void arrowDown(Glyph& g, qreal w = 2.0) {
    g.stroke(ln(12, 4.5, 12, 19), w);
    g.stroke(poly({{6, 13.2}, {12, 19.2}, {18, 13.2}}), w);
}
void arrowUp(Glyph& g, qreal w = 2.0) {
    g.stroke(ln(12, 19.5, 12, 5), w);
    g.stroke(poly({{6, 10.8}, {12, 4.8}, {18, 10.8}}), w);
}
void arrowRight(Glyph& g, qreal w = 2.0) {
    g.stroke(ln(4.5, 12, 19, 12), w);
    g.stroke(poly({{13, 6}, {19.2, 12}, {13, 18}}), w);
}
void uturnBackward(Glyph& g, qreal w = 2.0) {
    P p;
    p.moveTo(18.8, 19.5);
    p.lineTo(18.8, 13.4);
    p.cubicTo(18.8, 10.6, 16.6, 8.6, 13.8, 8.6);
    p.lineTo(5.6, 8.6);
    g.stroke(p, w);
    g.stroke(poly({{9.4, 4.8}, {5.4, 8.6}, {9.4, 12.4}}), w);
}
void clockFace(Glyph& g, bool ring = true) {
    if (ring) g.stroke(circ(12, 12, 9.4));
    g.stroke(poly({{12, 6.6}, {12, 12}, {15.6, 14.2}}));
}
void lockBody(Glyph& g, bool filled) {
    const P body = rr(5, 10.4, 14, 10.8, 2.6);
    // The shackle is the upper half of a radius-4 circle centred at (12, 7.9), from 0 to 180
    // degrees, with two short legs down into the body.
    g.stroke(arc(12, 7.9, 4, 0, 180).united(ln(8, 7.9, 8, 10.6)).united(ln(16, 7.9, 16, 10.6)));
    if (filled) {
        g.fill(body);
        // The keyhole is a dot plus a short bar, knocked out of the filled body. The identity
        // transform keeps any outer placement in effect.
        g.with(QTransform(), true, [&] {
            g.fill(circ(12, 14.9, 1.45));
            g.stroke(ln(12, 15.2, 12, 17.6), 1.5);
        });
    } else {
        g.stroke(body);
        g.fill(circ(12, 15.6, 1.3));
    }
}
void lockShape(Glyph& g, bool filled, bool open = false) {
    if (!open) {
        lockBody(g, filled);
        return;
    }
    const P body = rr(5, 10.4, 14, 10.8, 2.6);
    P shackle;
    shackle.moveTo(16, 10.6);
    shackle.lineTo(16, 7.2);
    // The arc starts at the left of the 8 × 8 box and sweeps -180 degrees over the top to x = 24.
    // The extra line drops the free leg by 1. The later shift of -3.5 moves the shackle so its
    // left leg stands at x = 12.5, inside the body.
    shackle.arcTo(QRectF(16, 3.2, 8, 8), 180, -180);
    shackle.lineTo(24, 8.2);
    g.stroke(transformed(shackle, QTransform::fromTranslate(-3.5, 0)));
    if (filled) g.fill(body);
    else {
        g.stroke(body);
        g.fill(circ(12, 15.6, 1.3));
    }
}
// bars only takes effect in the outline branch, and lines works in both. In the filled form the
// fold and lines are carved out at width 1.5 instead of being drawn.
void pageGlyph(Glyph& g, bool filled, bool lines = false, bool bars = false) {
    if (filled) {
        g.fill(pageOutline());
        g.with(QTransform(), true, [&] {
            g.stroke(pageFold(), 1.5);
            if (lines) {
                g.stroke(ln(8.6, 12.4, 15.4, 12.4), 1.5);
                g.stroke(ln(8.6, 15.4, 15.4, 15.4), 1.5);
                g.stroke(ln(8.6, 18.2, 12.6, 18.2), 1.5);
            }
        });
    } else {
        g.stroke(pageOutline());
        g.stroke(pageFold(), 1.6);
        if (lines) {
            g.stroke(ln(8.6, 12.4, 15.4, 12.4), 1.6);
            g.stroke(ln(8.6, 15.4, 15.4, 15.4), 1.6);
            g.stroke(ln(8.6, 18.2, 12.6, 18.2), 1.6);
        }
        if (bars) {
            g.stroke(ln(8.8, 11.6, 15.2, 11.6), 2.2);
            g.stroke(ln(8.8, 14.8, 12.6, 14.8), 2.2);
            g.stroke(ln(8.8, 18, 14, 18), 2.2);
        }
    }
}
void folderGlyph(Glyph& g, bool filled) {
    if (filled) {
        g.fill(folderOutline());
        // The divider runs the full width from 3 to 21, so the cut splits the filled folder across
        // its edges.
        g.cutStroke(ln(3, 9.7, 21, 9.7), 1.3);
    } else {
        g.stroke(folderOutline());
        g.stroke(ln(3.6, 9.7, 20.4, 9.7), 1.5);
    }
}
void trashGlyph(Glyph& g, bool filled) {
    P can;
    can.moveTo(5.8, 7);
    can.lineTo(6.9, 19);
    can.quadTo(7.1, 21, 9.1, 21);
    can.lineTo(14.9, 21);
    can.quadTo(16.9, 21, 17.1, 19);
    can.lineTo(18.2, 7);
    // The lid line and handle are stroked in both variants. Only the can body switches between an
    // outline and a fill with carved ribs.
    g.stroke(ln(3.8, 6.6, 20.2, 6.6));
    P handle;
    handle.moveTo(9, 6.4);
    handle.lineTo(9, 4.9);
    handle.quadTo(9, 3.3, 10.6, 3.3);
    handle.lineTo(13.4, 3.3);
    handle.quadTo(15, 3.3, 15, 4.9);
    handle.lineTo(15, 6.4);
    g.stroke(handle, 1.6);
    if (filled) {
        P body = can;
        // The can path is open along its top edge, so closing it adds the top side and makes a
        // solid body for fill.
        body.closeSubpath();
        g.fill(body);
        g.with(QTransform(), true, [&] {
            g.stroke(ln(10, 10.4, 10.2, 17.6), 1.4);
            g.stroke(ln(14, 10.4, 13.8, 17.6), 1.4);
        });
    } else {
        g.stroke(can);
        g.stroke(ln(10, 10.4, 10.2, 17.4), 1.5);
        g.stroke(ln(14, 10.4, 13.8, 17.4), 1.5);
    }
}
void appGlyph(Glyph& g, bool filled, bool dashedOutline = false) {
    const P square = rr(3.4, 3.4, 17.2, 17.2, 4.6);
    // Dashing takes priority over filled. When dashedOutline is true the square is always a dashed
    // outline.
    if (dashedOutline) g.dashed(square, {1.6, 1.9});
    else if (filled) g.fill(square);
    else g.stroke(square);
}
void driveGlyph(Glyph& g, bool filled, bool internal) {
    // The internal drive is a shorter, less rounded box. Its light and slot sit at y = 12 in the
    // outline form. The filled branch always places them at y = 14.1, whatever the internal flag
    // says.
    const P body = internal ? rr(2.6, 7, 18.8, 10, 2.2) : rr(2.6, 6.2, 18.8, 11.6, 3.2);
    if (filled) {
        g.fill(body);
        g.with(QTransform(), true, [&] {
            g.fill(circ(17.2, 14.1, 1.2));
            g.stroke(ln(5.8, 14.1, 12.2, 14.1), 1.4);
        });
    } else {
        g.stroke(body);
        if (internal) {
            g.fill(circ(17.4, 12, 1.15));
            g.stroke(ln(5.8, 12, 12.5, 12), 1.5);
        } else {
            g.fill(circ(17.2, 14.2, 1.15));
            g.stroke(ln(5.8, 14.2, 12.2, 14.2), 1.5);
        }
    }
}
void globeGlyph(Glyph& g) {
    g.stroke(circ(12, 12, 9.4));
    g.stroke(ellipse(12, 12, 4, 9.4), 1.5);
    g.stroke(ln(2.8, 12, 21.2, 12), 1.5);
    // The two extra latitude lines are shorter than the equator, so their round caps stay inside
    // the ring.
    g.stroke(ln(4.4, 7.2, 19.6, 7.2), 1.4);
    g.stroke(ln(4.4, 16.8, 19.6, 16.8), 1.4);
}
void cloudGlyph(Glyph& g, bool filled) {
    if (filled) g.fill(cloudShape());
    else g.stroke(cloudShape());
}
void shieldGlyph(Glyph& g, bool filled) {
    if (filled) g.fill(shieldOutline());
    else g.stroke(shieldOutline());
}
void circleGlyph(Glyph& g, bool filled) {
    if (filled) g.fill(circ(12, 12, 10.2));
    else g.stroke(circ(12, 12, 9.4));
}
void squareGlyph(Glyph& g, bool filled) {
    const P s = rr(3.4, 3.4, 17.2, 17.2, 4);
    if (filled) g.fill(s);
    else g.stroke(s);
}
// dx and dy shift every coordinate, which lets callers reposition the picture without a transform.
void photoGlyph(Glyph& g, bool filled, qreal dx = 0, qreal dy = 0) {
    const P frame = rr(2.6 + dx, 4.4 + dy, 18.8, 15.2, 2.6);
    P hills = poly({{3.4 + dx, 18.2 + dy}, {8.8 + dx, 12.8 + dy}, {12.4 + dx, 16.2 + dy}, {15.4 + dx, 13.2 + dy},
                    {20.6 + dx, 18.2 + dy}});
    if (filled) {
        g.fill(frame);
        // The sun and the region below the hill line are cut out of the filled frame. The land
        // polygon extends the hill polyline down to y = 19.6, the frame's bottom edge.
        g.with(QTransform(), true, [&] {
            g.fill(circ(8 + dx, 9.4 + dy, 1.9));
            P land = hills;
            land.lineTo(20.6 + dx, 19.6 + dy);
            land.lineTo(3.4 + dx, 19.6 + dy);
            land.closeSubpath();
            g.fill(transformed(land, QTransform::fromTranslate(0, 0)));
        });
        // Refills the band from y 17.6 to 19.6, clipped to the frame's rounded corners. The hill
        // cut-out therefore ends above a solid bottom edge instead of opening the frame.
        g.fill(rr(2.6 + dx, 17.6 + dy, 18.8, 2, 0).intersected(frame));
    } else {
        g.stroke(frame);
        g.fill(circ(8 + dx, 9.4 + dy, 1.7));
        g.stroke(hills, 1.6);
    }
}
void speaker(Glyph& g) {
    P body = poly({{3.2, 9.2}, {7, 9.2}, {11.6, 5}, {11.6, 19}, {7, 14.8}, {3.2, 14.8}}, true);
    g.fill(body);
    // Stroking the filled body at width 1.2 grows it by 0.6 and rounds its sharp corners.
    g.stroke(body, 1.2);
}
void ecgLine(Glyph& g, qreal w) {
    g.stroke(poly({{5.2, 12.4}, {8.4, 12.4}, {10, 8.6}, {12.6, 16.2}, {14.6, 10.4}, {15.8, 12.4}, {18.8, 12.4}}), w);
}
void eyeShape(Glyph& g, bool filled) {
    P eye;
    eye.moveTo(2, 12);
    eye.cubicTo(4.6, 7.4, 8.2, 5.2, 12, 5.2);
    eye.cubicTo(15.8, 5.2, 19.4, 7.4, 22, 12);
    eye.cubicTo(19.4, 16.6, 15.8, 18.8, 12, 18.8);
    eye.cubicTo(8.2, 18.8, 4.6, 16.6, 2, 12);
    eye.closeSubpath();
    if (filled) {
        g.fill(eye);
        // Cuts a radius-4.3 hole and then refills a radius-2.7 pupil, which leaves a clear ring
        // 1.6 wide around the pupil.
        g.cut(circ(12, 12, 4.3));
        g.fill(circ(12, 12, 2.7));
    } else {
        g.stroke(eye);
        g.stroke(circ(12, 12, 3.3));
    }
}
void wifiArcs(Glyph& g, qreal dx = 0) {
    g.fill(circ(12 + dx, 18.6, 1.6));
    // All three arcs share the dot's centre and span the upper quadrant, from 45 to 135 degrees.
    // The outermost arc is trimmed to 47 to 133 degrees.
    g.stroke(arc(12 + dx, 18.6, 5, 45, 90), 2.0);
    g.stroke(arc(12 + dx, 18.6, 9.4, 45, 90), 2.0);
    g.stroke(arc(12 + dx, 18.6, 13.8, 47, 86), 2.0);
}
void gear(Glyph& g, qreal cx, qreal cy, qreal outer, bool filled) {
    // The tooth roots sit at 78 percent of the outer radius. In the filled form the axle hole has
    // a radius of 0.34 × outer, which is 3.26 for outer = 9.6.
    const P shape = gearShape(cx, cy, outer, outer * 0.78, 8);
    if (filled) {
        g.fill(shape);
        g.cut(circ(cx, cy, outer * 0.34));
    } else {
        g.stroke(shape, 1.6);
        g.stroke(circ(cx, cy, outer * 0.33), 1.6);
    }
}
void magnifier(Glyph& g, qreal w = 2.0) {
    g.stroke(circ(10.4, 10.4, 6.4), w);
    // The handle is drawn 0.4 thicker than the lens ring.
    g.stroke(ln(15.2, 15.2, 20.4, 20.4), w + 0.4);
}

// ---- Modifiers -----------------------------------------------------------------------------

const QTransform kInner = around(12, 12, 0.56);

// A glyph inside a circle outline.
Draw inCircle(const Draw& inner) {
    // The inner drawing adds to the outline, because the cut flag is false.
    return [inner](Glyph& g) {
        g.stroke(circ(12, 12, 9.4));
        g.with(kInner, false, [&] { inner(g); });
    };
}
// A glyph knocked out of a filled circle.
Draw inFilledCircle(const Draw& inner) {
    // The circle must be filled before the inner symbol runs in cutting mode. Otherwise the cuts
    // would find nothing to remove.
    return [inner](Glyph& g) {
        g.fill(circ(12, 12, 10.2));
        g.with(kInner, true, [&] { inner(g); });
    };
}
Draw inFilledSquare(const Draw& inner) {
    return [inner](Glyph& g) {
        g.fill(rr(2.8, 2.8, 18.4, 18.4, 4.4));
        g.with(kInner, true, [&] { inner(g); });
    };
}
// A diagonal slash with a clear gap around it.
Draw slashed(const Draw& base) {
    // A cut band of width 1.8 + 2.6 = 4.4 is removed along the diagonal, and the 1.8-wide slash is
    // drawn back on top. This leaves a gap of 1.3 on each side of the slash, wherever it crosses
    // the base.
    return [base](Glyph& g) {
        base(g);
        const P slash = ln(3.6, 3, 20.4, 21);
        g.cutStroke(slash, kWeight + 2.6);
        g.stroke(slash, kWeight);
    };
}
// A small badge at the lower right (or upper right), cut out of the base.
Draw badged(const Draw& base, const Draw& badge, QPointF centre = {18, 18}, qreal radius = 5.2) {
    // Captures base, badge and the placement by value, so the returned Draw stays valid after the
    // caller's temporaries go away.
    return [=](Glyph& g) {
        base(g);
        // The hole is 1.6 wider than the badge radius. The base keeps a clear margin around the
        // badge.
        g.cut(circ(centre.x(), centre.y(), radius + 1.6));
        // The badge is drawn as if for the full grid, scaled by radius / 9.6 about the centre, and
        // moved so that centre lands on centre. With a radius of 5.2 the scale is about 0.54, so
        // the badge's full-size ring of radius 9.4 ends up about 5.1 across from the badge centre.
        g.with(around(12, 12, radius / 9.6, 0, centre.x() - 12, centre.y() - 12), false, [&] { badge(g); });
    };
}

// ---- The table -----------------------------------------------------------------------------

std::map<QString, Draw> symbolTable() {
    // Each key becomes a file name in writeSymbols. std::map keeps the entries sorted by name, and
    // assigning an existing key replaces its drawing.
    std::map<QString, Draw> t;
    auto check = [](Glyph& g) { checkmark(g); };
    auto x = [](Glyph& g) { xmark(g); };
    auto minus = [](Glyph& g) { minusBar(g); };
    auto bang = [](Glyph& g) { exclamation(g); };
    auto clockOnly = [](Glyph& g) { clockFace(g); };
    auto lockFilled = [](Glyph& g) { lockShape(g, true); };

    t["checkmark"] = check;
    t["checkmark.circle"] = inCircle(check);
    t["checkmark.circle.fill"] = inFilledCircle(check);
    t["checkmark.square.fill"] = inFilledSquare(check);
    // The wavy seal has twelve lobes. The check sits inside at the shared 56 percent inner scale.
    t["checkmark.seal"] = [](Glyph& g) {
        g.stroke(sealShape(12, 12, 9, 0.85, 12), 1.6);
        g.with(kInner, false, [&] { checkmark(g); });
    };
    t["checkmark.seal.fill"] = [](Glyph& g) {
        g.fill(sealShape(12, 12, 9.8, 0.9, 12));
        g.with(kInner, true, [&] { checkmark(g, 2.3); });
    };
    t["checkmark.shield"] = [](Glyph& g) {
        shieldGlyph(g, false);
        // The shield's visual centre sits slightly above the grid centre, so the check is shrunk
        // around y = 11.6 rather than 12.
        g.with(around(12, 11.6, 0.5), false, [&] { checkmark(g, 2.4); });
    };
    t["checkmark.shield.fill"] = [](Glyph& g) {
        shieldGlyph(g, true);
        g.with(around(12, 11.6, 0.52), true, [&] { checkmark(g, 2.6); });
    };
    t["xmark"] = x;
    t["xmark.circle.fill"] = inFilledCircle(x);
    t["xmark.octagon"] = [](Glyph& g) {
        g.stroke(octagon(12, 12, 9.8));
        g.with(around(12, 12, 0.52), false, [&] { xmark(g, 2.3); });
    };
    t["xmark.shield.fill"] = [](Glyph& g) {
        shieldGlyph(g, true);
        g.with(around(12, 11.6, 0.46), true, [&] { xmark(g, 2.8); });
    };
    t["minus.circle.fill"] = inFilledCircle(minus);
    t["minus.square.fill"] = inFilledSquare(minus);
    t["exclamationmark"] = [](Glyph& g) { exclamation(g, 12, 3.6, 15, 20, 2.8); };
    t["exclamationmark.circle"] = inCircle(bang);
    t["exclamationmark.circle.fill"] = inFilledCircle(bang);
    t["exclamationmark.shield.fill"] = [](Glyph& g) {
        shieldGlyph(g, true);
        g.with(around(12, 12, 0.5), true, [&] { exclamation(g, 12, 4.5, 13.4, 18.6, 2.9); });
    };
    // The triangle is built once and copied into both lambdas that capture it.
    auto triangle = poly({{12, 3.6}, {21.2, 19.8}, {2.8, 19.8}}, true);
    t["exclamationmark.triangle"] = [triangle](Glyph& g) {
        g.stroke(triangle);
        g.with(around(12, 13.6, 0.5), false, [&] { exclamation(g, 12, 4.5, 14, 19.4, 3.0); });
    };
    t["exclamationmark.triangle.fill"] = [triangle](Glyph& g) {
        g.fill(triangle);
        // Stroking over the fill rounds the triangle's sharp corners and grows it by 0.9.
        g.stroke(triangle, 1.8);
        g.with(around(12, 13.6, 0.5), true, [&] { exclamation(g, 12, 4.5, 14, 19.4, 3.2); });
    };
    t["info.circle"] = inCircle([](Glyph& g) {
        // infoMark is small on the grid, so it is enlarged by 1.5 first. Combined with the 0.56
        // from inCircle, its net scale is 0.84.
        g.with(around(12, 12, 1.5), false, [&] { infoMark(g); });
    });
    t["questionmark.circle"] = inCircle([](Glyph& g) { g.with(around(12, 12, 1.25), false, [&] { question(g); }); });
    // The base chevron points down. Qt rotation runs clockwise on screen, so 90 turns it to point
    // left and -90 to point right.
    t["chevron.down"] = [](Glyph& g) { chevron(g, 0); };
    t["chevron.up"] = [](Glyph& g) { chevron(g, 180); };
    t["chevron.left"] = [](Glyph& g) { chevron(g, 90); };
    t["chevron.right"] = [](Glyph& g) { chevron(g, -90); };
    t["arrow.right"] = [](Glyph& g) { arrowRight(g); };
    t["arrow.up.right"] = [](Glyph& g) {
        g.stroke(ln(6, 18, 17.6, 6.4), 2.0);
        g.stroke(poly({{8.6, 6}, {18, 6}, {18, 15.4}}), 2.0);
    };
    t["arrow.down.circle"] = inCircle([](Glyph& g) { arrowDown(g, 2.6); });
    t["arrow.down.circle.fill"] = inFilledCircle([](Glyph& g) { arrowDown(g, 2.8); });
    t["arrow.down.to.line"] = [](Glyph& g) {
        g.stroke(ln(12, 3.4, 12, 15.4));
        g.stroke(poly({{6.8, 10.4}, {12, 15.6}, {17.2, 10.4}}));
        g.stroke(ln(4.6, 20.2, 19.4, 20.2));
    };
    t["arrow.down.to.line.compact"] = [](Glyph& g) {
        g.stroke(ln(12, 5, 12, 14.4));
        g.stroke(poly({{7.8, 10.4}, {12, 14.6}, {16.2, 10.4}}));
        g.stroke(ln(6.8, 18.8, 17.2, 18.8));
    };
    t["arrow.up.arrow.down"] = [](Glyph& g) {
        g.stroke(ln(8, 19.2, 8, 5));
        g.stroke(poly({{4.4, 8.6}, {8, 5}, {11.6, 8.6}}));
        g.stroke(ln(16, 4.8, 16, 19));
        g.stroke(poly({{12.4, 15.4}, {16, 19}, {19.6, 15.4}}));
    };
    t["arrow.clockwise"] = [](Glyph& g) {
        // The arc starts at 70 degrees and sweeps 290 degrees counter-clockwise, so it ends at 0
        // degrees and leaves a gap at the upper right. The head sits near the start: the start
        // point (about 14.67, 5.27) is offset by (2.2, 0.8), and the head points along (0.94,
        // 0.34), right and slightly down, in the clockwise direction.
        g.stroke(arc(12, 12.6, 7.8, 70, 290));
        const QPointF end = onCircle(12, 12.6, 7.8, 70);
        g.fill(arrowHeadFilled(end + QPointF(2.2, 0.8), QPointF(0.94, 0.34), 3.0));
    };
    t["arrow.triangle.2.circlepath"] = [](Glyph& g) {
        // Each arc sweeps 130 degrees clockwise, one from 160 to 30 degrees and the other from -20
        // to -150 degrees. The heads sit at the ends, 30 and 210 degrees, and point opposite ways
        // so the two halves chase each other round.
        g.stroke(arc(12, 12, 7.6, 160, -130));
        g.fill(arrowHeadFilled(onCircle(12, 12, 7.6, 30) + QPointF(0.9, 1.6), QPointF(0.5, 0.87), 2.9));
        g.stroke(arc(12, 12, 7.6, -20, -130));
        g.fill(arrowHeadFilled(onCircle(12, 12, 7.6, 210) + QPointF(-0.9, -1.6), QPointF(-0.5, -0.87), 2.9));
    };
    t["arrow.uturn.backward"] = [](Glyph& g) { uturnBackward(g); };
    t["arrow.uturn.backward.circle.fill"] = inFilledCircle([](Glyph& g) { uturnBackward(g, 2.7); });
    t["arrow.down.app.fill"] = [](Glyph& g) {
        appGlyph(g, true);
        g.with(around(12, 12, 0.6), true, [&] { arrowDown(g, 2.8); });
    };
    t["arrow.down.doc.fill"] = [](Glyph& g) {
        // The arrow is centred lower, around y = 14.4, so it sits in the page area below the
        // folded corner.
        pageGlyph(g, true);
        g.with(around(12, 14.4, 0.46), true, [&] { arrowDown(g, 3.2); });
    };
    t["circle"] = [](Glyph& g) { circleGlyph(g, false); };
    t["circle.dotted"] = [](Glyph& g) {
        // Sixteen dots, one every 22.5 degrees on a radius-9.2 ring.
        for (int i = 0; i < 16; ++i) g.fill(circ(onCircle(12, 12, 9.2, i * 22.5).x(), onCircle(12, 12, 9.2, i * 22.5).y(), 1.05));
    };
    t["circle.hexagongrid.fill"] = [](Glyph& g) {
        g.fill(circ(12, 12, 10.2));
        auto hex = [](qreal cx, qreal cy, qreal r) {
            P p;
            for (int i = 0; i < 6; ++i) {
                // Vertices at 30 + 60 × i degrees give hexagons with a point at the top.
                const QPointF point = onCircle(cx, cy, r, 30 + 60 * i);
                if (i == 0) p.moveTo(point);
                else p.lineTo(point);
            }
            p.closeSubpath();
            return p;
        };
        g.cut(hex(12, 12, 2.1));
        // Six hexagons sit at radius 5.1, every 60 degrees, around the central one. All seven are
        // knocked out of the filled disc.
        for (int i = 0; i < 6; ++i) {
            const QPointF c = onCircle(12, 12, 5.1, 60 * i);
            g.cut(hex(c.x(), c.y(), 2.1));
        }
    };
    t["square"] = [](Glyph& g) { squareGlyph(g, false); };
    t["stop.fill"] = [](Glyph& g) { g.fill(rr(5, 5, 14, 14, 3)); };
    t["square.grid.2x2"] = [](Glyph& g) {
        for (qreal xx : {3.4, 13.2})
            for (qreal yy : {3.4, 13.2}) g.stroke(rr(xx, yy, 7.4, 7.4, 2), 1.7);
    };
    t["square.grid.2x2.fill"] = [](Glyph& g) {
        for (qreal xx : {3, 13})
            for (qreal yy : {3, 13}) g.fill(rr(xx, yy, 8, 8, 2.2));
    };
    t["square.on.square"] = [](Glyph& g) {
        g.stroke(rr(8.4, 3, 12.6, 12.6, 2.8), 1.7);
        // The cut rect covers the front square plus a margin, which erases the back outline where
        // the front square overlaps it. The front square is then stroked into the cleared space.
        g.cut(rr(1.8, 7.2, 15.8, 15.8, 3.6));
        g.stroke(rr(3, 8.4, 12.6, 12.6, 2.8), 1.7);
    };
    t["square.on.square.dashed"] = [](Glyph& g) {
        g.stroke(rr(8.4, 3, 12.6, 12.6, 2.8), 1.7);
        g.cut(rr(1.8, 7.2, 15.8, 15.8, 3.6));
        g.dashed(rr(3, 8.4, 12.6, 12.6, 2.8), {1.4, 1.8}, 1.7);
    };
    t["square.stack.3d.up"] = [](Glyph& g) {
        g.stroke(poly({{12, 3}, {20.6, 7.6}, {12, 12.2}, {3.4, 7.6}}, true), 1.7);
        g.stroke(poly({{3.4, 11.9}, {12, 16.5}, {20.6, 11.9}}), 1.7);
        g.stroke(poly({{3.4, 16.2}, {12, 20.8}, {20.6, 16.2}}), 1.7);
    };
    t["app"] = [](Glyph& g) { appGlyph(g, false); };
    t["app.fill"] = [](Glyph& g) { appGlyph(g, true); };
    t["app.dashed"] = [](Glyph& g) { appGlyph(g, false, true); };
    t["app.badge.clock"] = badged([](Glyph& g) { appGlyph(g, false); }, clockOnly);
    t["lock.app.dashed"] = [](Glyph& g) {
        appGlyph(g, false, true);
        g.with(around(12, 12.4, 0.5), false, [&] { lockShape(g, true); });
    };
    t["doc"] = [](Glyph& g) { pageGlyph(g, false); };
    t["doc.fill"] = [](Glyph& g) { pageGlyph(g, true); };
    t["doc.text"] = [](Glyph& g) { pageGlyph(g, false, true); };
    t["doc.text.fill"] = [](Glyph& g) { pageGlyph(g, true, true); };
    t["doc.badge.clock"] = badged([](Glyph& g) { pageGlyph(g, false); }, clockOnly);
    t["doc.text.magnifyingglass"] = badged([](Glyph& g) { pageGlyph(g, false, true); },
                                           [](Glyph& g) { magnifier(g, 2.6); }, {17.6, 17.6}, 5.6);
    t["doc.on.doc.fill"] = [](Glyph& g) {
        // The back page is drawn first, offset up and right. The front page's outline is then
        // filled and stroked at 3.0 in cutting mode to clear a halo, and finally the front page is
        // drawn in the cleared space.
        g.with(around(12, 12, 0.82, 0, 2.6, -1.6), false, [&] { pageGlyph(g, true); });
        g.with(around(12, 12, 0.82, 0, -2.2, 2.4), true, [&] { g.fill(pageOutline()); g.stroke(pageOutline(), 3.0); });
        g.with(around(12, 12, 0.82, 0, -2.2, 2.4), false, [&] { pageGlyph(g, true); });
    };
    t["chart.bar.doc.horizontal"] = [](Glyph& g) { pageGlyph(g, false, false, true); };
    t["folder"] = [](Glyph& g) { folderGlyph(g, false); };
    t["folder.fill"] = [](Glyph& g) { folderGlyph(g, true); };
    t["folder.badge.plus"] = badged([](Glyph& g) { folderGlyph(g, false); }, [](Glyph& g) { plusBars(g, 3.0); });
    t["trash"] = [](Glyph& g) { trashGlyph(g, false); };
    t["trash.fill"] = [](Glyph& g) { trashGlyph(g, true); };
    t["trash.slash"] = slashed([](Glyph& g) { trashGlyph(g, false); });
    t["trash.slash.fill"] = slashed([](Glyph& g) { trashGlyph(g, true); });
    t["lock"] = [](Glyph& g) { lockShape(g, false); };
    t["lock.fill"] = lockFilled;
    t["lock.open"] = [](Glyph& g) { lockShape(g, false, true); };
    t["lock.slash"] = slashed([](Glyph& g) { lockShape(g, false); });
    t["lock.circle"] = inCircle([](Glyph& g) { g.with(around(12, 12, 1.05), false, [&] { lockShape(g, true); }); });
    t["lock.shield"] = [](Glyph& g) {
        shieldGlyph(g, false);
        g.with(around(12, 12, 0.5), false, [&] { lockShape(g, true); });
    };
    t["lock.shield.fill"] = [](Glyph& g) {
        shieldGlyph(g, true);
        g.with(around(12, 12, 0.5), true, [&] {
            g.fill(rr(5, 10.4, 14, 10.8, 2.6));
            // Only the lock body and a 2.6-wide shackle are drawn, with no keyhole. Both are cut
            // out of the filled shield at half scale.
            g.stroke(arc(12, 7.9, 4, 0, 180).united(ln(8, 7.9, 8, 10.6)).united(ln(16, 7.9, 16, 10.6)), 2.6);
        });
    };
    t["shield.lefthalf.filled"] = [](Glyph& g) {
        shieldGlyph(g, false);
        // Intersecting with the rectangle x 0..12 keeps only the left half of the shield, which is
        // then filled inside the outline.
        g.fill(shieldOutline().intersected(rr(0, 0, 12, 24, 0)));
    };
    t["magnifyingglass"] = [](Glyph& g) { magnifier(g); };
    t["magnifyingglass.circle.fill"] = inFilledCircle([](Glyph& g) { magnifier(g, 2.8); });
    t["ellipsis"] = [](Glyph& g) {
        for (qreal xx : {5.6, 12.0, 18.4}) g.fill(circ(xx, 12, 1.8));
    };
    t["ellipsis.circle"] = inCircle([](Glyph& g) {
        for (qreal xx : {5.2, 12.0, 18.8}) g.fill(circ(xx, 12, 2.2));
    });
    t["clock"] = clockOnly;
    t["clock.badge.checkmark"] = badged(clockOnly, [](Glyph& g) { checkmark(g, 3.0); });
    t["clock.arrow.circlepath"] = [](Glyph& g) {
        // The arc sweeps 300 degrees clockwise from 150 degrees, around a centre shifted right to
        // x = 12.6. The arrowhead marks the start at 150 degrees, and the hands are drawn about
        // the same shifted centre.
        g.stroke(arc(12.6, 12, 8.4, 150, -300));
        g.fill(arrowHeadFilled(onCircle(12.6, 12, 8.4, 150) + QPointF(-1.4, 1.8), QPointF(-0.35, 0.94), 3.0));
        g.stroke(poly({{12.6, 7.4}, {12.6, 12.2}, {15.6, 14.2}}), 1.7);
    };
    t["cpu.fill"] = [](Glyph& g) {
        g.fill(rr(5.6, 5.6, 12.8, 12.8, 2.6));
        // Carves a square ring into the die, and the pins are then added around it. Each side gets
        // three pins at 9, 12 and 15.
        g.cutStroke(rr(9, 9, 6, 6, 1.2), 1.5);
        for (qreal p : {9.0, 12.0, 15.0}) {
            g.stroke(ln(p, 2.6, p, 5), 1.5);
            g.stroke(ln(p, 19, p, 21.4), 1.5);
            g.stroke(ln(2.6, p, 5, p), 1.5);
            g.stroke(ln(19, p, 21.4, p), 1.5);
        }
    };
    t["memorychip.fill"] = [](Glyph& g) {
        P board = rr(2.4, 6.4, 19.2, 9.6, 1.6);
        // The notch is removed from the board before it is filled, so later cuts and pin strokes
        // are unaffected by it.
        board = board.subtracted(rr(11, 14, 2, 3, 0.6));
        g.fill(board);
        for (qreal xx : {4.6, 9.6, 14.6}) g.cut(rr(xx, 8.4, 4, 4.4, 0.8));
        for (qreal xx : {4.5, 7.0, 9.5, 14.5, 17.0, 19.5}) g.stroke(ln(xx, 17.2, xx, 18.8), 1.3);
    };
    t["desktopcomputer"] = [](Glyph& g) {
        g.stroke(rr(2.6, 3.6, 18.8, 12.8, 2.2));
        g.stroke(poly({{10.2, 16.6}, {9.6, 19.6}, {14.4, 19.6}, {13.8, 16.6}}), 1.5);
        g.stroke(ln(7.8, 20.4, 16.2, 20.4), 1.7);
    };
    t["display"] = [](Glyph& g) {
        g.stroke(rr(2.6, 3.6, 18.8, 12.8, 2.2));
        g.stroke(ln(12, 16.6, 12, 19.6), 1.7);
        g.stroke(ln(8, 20.2, 16, 20.2), 1.8);
    };
    t["externaldrive"] = [](Glyph& g) { driveGlyph(g, false, false); };
    t["externaldrive.fill"] = [](Glyph& g) { driveGlyph(g, true, false); };
    t["externaldrive.badge.minus"] = badged([](Glyph& g) { driveGlyph(g, false, false); },
                                            [](Glyph& g) { minusBar(g, 3.2); }, {18.2, 18.6}, 4.8);
    t["internaldrive"] = [](Glyph& g) { driveGlyph(g, false, true); };
    t["eject"] = [](Glyph& g) {
        g.stroke(poly({{12, 4.4}, {19, 12.6}, {5, 12.6}}, true), 1.7);
        g.stroke(rr(5, 16.2, 14, 3, 1.2), 1.7);
    };
    t["envelope"] = [](Glyph& g) {
        g.stroke(rr(2.6, 5, 18.8, 14, 2.6));
        g.stroke(poly({{3.6, 6.6}, {12, 13}, {20.4, 6.6}}), 1.7);
    };
    t["envelope.badge.fill"] = [](Glyph& g) {
        g.stroke(rr(2.6, 5.6, 17.2, 13.6, 2.6));
        g.stroke(poly({{3.6, 7.2}, {11.2, 13.2}, {17.6, 8.2}}), 1.7);
        g.cut(circ(19.6, 5.4, 4.8));
        g.fill(circ(19.6, 5.4, 3.3));
    };
    t["eye.fill"] = [](Glyph& g) { eyeShape(g, true); };
    t["eye.slash"] = slashed([](Glyph& g) { eyeShape(g, false); });
    t["flame.fill"] = [](Glyph& g) {
        P flame;
        flame.moveTo(12.2, 2.4);
        flame.cubicTo(13.4, 6.4, 18, 8.4, 18, 13.8);
        flame.cubicTo(18, 18, 15.4, 21.2, 12, 21.2);
        flame.cubicTo(8.6, 21.2, 6, 18.6, 6, 15);
        flame.cubicTo(6, 12, 7.6, 10.4, 8.8, 8.6);
        flame.cubicTo(9.2, 10.4, 9.8, 11.4, 10.8, 12.2);
        flame.cubicTo(10.4, 8.6, 11.2, 5, 12.2, 2.4);
        flame.closeSubpath();
        g.fill(flame);
        P core;
        core.moveTo(12, 12.4);
        core.cubicTo(13.6, 14.2, 14.6, 15.4, 14.6, 17);
        core.cubicTo(14.6, 18.6, 13.4, 19.4, 12, 19.4);
        core.cubicTo(10.6, 19.4, 9.4, 18.6, 9.4, 17);
        core.cubicTo(9.4, 15.2, 11, 14.2, 12, 12.4);
        core.closeSubpath();
        g.cut(core);
    };
    t["bolt.fill"] = [](Glyph& g) {
        const P bolt = poly({{13.6, 2.2}, {5.2, 13.4}, {11.2, 13.4}, {10, 21.8}, {18.8, 9.8}, {12.8, 9.8}}, true);
        g.fill(bolt);
        g.stroke(bolt, 1.0);
    };
    t["hammer.fill"] = [](Glyph& g) {
        QTransform h;
        h.translate(13.2, 7.2);
        h.rotate(42);
        // Every part is defined in a frame turned 42 degrees about (13.2, 7.2). The handle, head
        // and back claw are filled there, and a thin slot is then cut across the head.
        g.fill(h.map(rr(-1.35, 1.8, 2.7, 13.4, 1.35)));
        g.fill(h.map(rr(-5.6, -3, 11.6, 5.2, 1.3)));
        g.fill(h.map(rr(-7.6, -2.2, 2.6, 3.6, 0.8)));
        g.cut(h.map(rr(-5.2, 2.2, 10.4, 0.6, 0)));
    };
    t["wrench.and.screwdriver.fill"] = [](Glyph& g) {
        // Screwdriver from the top-left to the bottom-right.
        QTransform s;
        s.translate(12, 12);
        s.rotate(45);
        g.fill(s.map(rr(-9.8, -2.2, 7.6, 4.4, 1.8)));
        g.stroke(s.map(ln(-2.2, 0, 8.6, 0)), 1.8);
        // Wrench from the top-right to the bottom-left.
        QTransform w;
        w.translate(12, 12);
        w.rotate(-45);
        P wrench = rr(-9.4, -1.6, 14, 3.2, 1.6).united(circ(6.6, 0, 3.6));
        wrench = wrench.subtracted(rr(6.6, -1.5, 5, 3, 0.4));
        // Before the wrench is filled, a halo around its head is cleared from the screwdriver
        // already drawn. The outline is grown by a radius-5 circle, clipped to the canvas, and
        // trimmed to the wrench-frame region where x is greater than 2, so only the head end
        // clears a gap.
        g.cut(w.map(wrench.united(circ(6.6, 0, 5))).intersected(rr(0, 0, 24, 24, 0)).subtracted(
            w.map(rr(-12, -12, 14, 24, 0))));
        g.fill(w.map(wrench));
    };
    t["hand.raised"] = [](Glyph& g) {
        const P hand = handShape(false);
        g.stroke(hand, 1.5);
    };
    t["hand.raised.fill"] = [](Glyph& g) { g.fill(handShape(false)); };
    t["hand.raised.fingers.spread.fill"] = [](Glyph& g) { g.fill(handShape(true)); };
    t["house"] = [](Glyph& g) {
        g.stroke(poly({{3.2, 11.6}, {12, 3.8}, {20.8, 11.6}}));
        g.stroke(poly({{6, 9.6}, {6, 20.4}, {18, 20.4}, {18, 9.6}}));
        g.stroke(poly({{10.2, 20.4}, {10.2, 15}, {13.8, 15}, {13.8, 20.4}}), 1.6);
    };
    t["house.fill"] = [](Glyph& g) {
        g.stroke(poly({{3.2, 11.6}, {12, 3.8}, {20.8, 11.6}}));
        g.fill(poly({{6, 9.2}, {12, 4.4}, {18, 9.2}, {18, 20.6}, {6, 20.6}}, true));
        g.cut(rr(10.2, 14.6, 3.6, 6.4, 0.8));
    };
    t["icloud"] = [](Glyph& g) { cloudGlyph(g, false); };
    t["icloud.fill"] = [](Glyph& g) { cloudGlyph(g, true); };
    t["icloud.and.arrow.down.fill"] = [](Glyph& g) {
        cloudGlyph(g, true);
        g.with(around(12.6, 13.4, 0.42), true, [&] { arrowDown(g, 3.6); });
    };
    t["icloud.and.arrow.up"] = [](Glyph& g) {
        cloudGlyph(g, false);
        g.with(around(12.8, 15, 0.5), false, [&] {
            // Inside the half-scale block, a 6.4-wide band is cleared along the shaft first. The
            // 3.2-wide arrow then stands in a gap of 1.6 on each side, which comes to 0.8 on the
            // grid after scaling, across the cloud outline.
            g.cutStroke(ln(12, 19.5, 12, 5), 6.4);
            arrowUp(g, 3.2);
        });
    };
    t["key.fill"] = [](Glyph& g) {
        g.fill(circ(7.6, 12, 5));
        g.cut(circ(6.6, 12, 1.7));
        g.fill(rr(11, 10.6, 10.4, 2.8, 1.2));
        g.fill(rr(15.6, 12.4, 1.8, 4, 0.6));
        g.fill(rr(18.8, 12.4, 1.8, 3, 0.6));
    };
    t["line.3.horizontal.decrease"] = [](Glyph& g) {
        g.stroke(ln(3.6, 7, 20.4, 7));
        g.stroke(ln(6.8, 12, 17.2, 12));
        g.stroke(ln(9.8, 17, 14.2, 17));
    };
    t["list.bullet.rectangle"] = [](Glyph& g) {
        g.stroke(rr(2.6, 3.6, 18.8, 16.8, 2.8));
        for (qreal yy : {8.6, 12.0, 15.4}) {
            g.fill(circ(7, yy, 1.05));
            g.stroke(ln(10, yy, 17.6, yy), 1.5);
        }
    };
    t["mic.fill"] = [](Glyph& g) {
        g.fill(rr(8.8, 2.4, 6.4, 11.6, 3.2));
        P cradle;
        cradle.moveTo(5.8, 10.8);
        cradle.cubicTo(5.8, 14.6, 8.6, 17, 12, 17);
        cradle.cubicTo(15.4, 17, 18.2, 14.6, 18.2, 10.8);
        g.stroke(cradle, 1.7);
        g.stroke(ln(12, 17, 12, 20.4), 1.7);
        g.stroke(ln(8.8, 20.8, 15.2, 20.8), 1.7);
    };
    t["network"] = [](Glyph& g) { globeGlyph(g); };
    t["network.badge.shield.half.filled"] = badged([](Glyph& g) { globeGlyph(g); },
                                                   [](Glyph& g) {
                                                       g.stroke(shieldOutline(), 2.6);
                                                       g.fill(shieldOutline().intersected(rr(0, 0, 12, 24, 0)));
                                                   },
                                                   {18.2, 18}, 5.6);
    t["globe.badge.chevron.backward"] = badged([](Glyph& g) { globeGlyph(g); },
                                               [](Glyph& g) { chevron(g, 90, 3.4); }, {18.4, 18.2}, 5.2);
    t["number"] = [](Glyph& g) {
        g.stroke(ln(9.8, 3.8, 8, 20.2));
        g.stroke(ln(16, 3.8, 14.2, 20.2));
        g.stroke(ln(4.4, 8.8, 20, 8.8));
        g.stroke(ln(4, 15.2, 19.6, 15.2));
    };
    t["person.crop.circle.badge.questionmark"] = badged(
        [](Glyph& g) {
            g.stroke(circ(12, 12, 9.4));
            g.stroke(circ(12, 9.6, 3.2), 1.7);
            P shoulders;
            shoulders.moveTo(6.2, 18.4);
            shoulders.cubicTo(7.6, 15.8, 9.6, 14.6, 12, 14.6);
            shoulders.cubicTo(14.4, 14.6, 16.4, 15.8, 17.8, 18.4);
            g.stroke(shoulders, 1.7);
        },
        [](Glyph& g) { g.with(around(12, 12, 1.3), false, [&] { question(g); }); }, {18.4, 18.4}, 5.4);
    t["photo"] = [](Glyph& g) { photoGlyph(g, false); };
    t["photo.stack"] = [](Glyph& g) {
        g.with(around(12, 12, 0.86, 0, 0, 2), false, [&] { photoGlyph(g, false); });
        g.stroke(ln(5.6, 3.4, 18.4, 3.4), 1.6);
    };
    t["photo.stack.fill"] = [](Glyph& g) {
        g.with(around(12, 12, 0.86, 0, 0, 2), false, [&] { photoGlyph(g, true); });
        g.stroke(ln(5.6, 3.4, 18.4, 3.4), 1.6);
    };
    t["photo.on.rectangle.angled"] = [](Glyph& g) {
        g.with(around(12, 12, 0.78, -9, 1.8, -1.6), false, [&] { g.stroke(rr(2.6, 4.4, 18.8, 15.2, 2.6), 2.0); });
        g.with(around(12, 12, 0.78, 0, -1.2, 2.2), true, [&] { g.fill(rr(1.4, 3.2, 21.2, 17.6, 3.2)); });
        g.with(around(12, 12, 0.78, 0, -1.2, 2.2), false, [&] { photoGlyph(g, false); });
    };
    t["power"] = [](Glyph& g) {
        g.stroke(arc(12, 12.8, 8, 125, 290));
        g.stroke(ln(12, 3, 12, 11.4));
    };
    t["progress.indicator"] = [](Glyph& g) {
        for (int i = 0; i < 8; ++i) {
            // Each spoke is stroked into its own fresh Glyph, with an identity transform and no
            // cutting. Spoke 0, at the top, joins the main area. The others go to extra layers
            // whose opacity falls 0.1 per step clockwise, from 0.9 down to 0.3.
            Glyph spoke;
            const QPointF a = onCircle(12, 12, 4.6, 90 - 45 * i), b = onCircle(12, 12, 9.2, 90 - 45 * i);
            spoke.stroke(ln(a.x(), a.y(), b.x(), b.y()), 2.2);
            if (i == 0) g.area = g.area.united(spoke.area);
            else g.extra.push_back({spoke.area, 1.0 - i * 0.1});
        }
    };
    t["puzzlepiece.extension.fill"] = [](Glyph& g) {
        P piece = rr(3.6, 7.6, 13, 13, 2.4);
        piece = piece.united(circ(10.1, 6, 2.7)).united(circ(18.2, 14.1, 2.7));
        g.fill(piece);
    };
    t["rectangle.stack"] = [](Glyph& g) {
        g.stroke(rr(3, 8.4, 18, 12.4, 2.6));
        g.stroke(ln(5.6, 5.4, 18.4, 5.4), 1.6);
        g.stroke(ln(8.2, 2.8, 15.8, 2.8), 1.6);
    };
    t["rectangle.stack.badge.minus"] = badged(
        [](Glyph& g) {
            g.stroke(rr(3, 8.4, 18, 12.4, 2.6));
            g.stroke(ln(5.6, 5.4, 18.4, 5.4), 1.6);
            g.stroke(ln(8.2, 2.8, 15.8, 2.8), 1.6);
        },
        [](Glyph& g) { minusBar(g, 3.2); }, {18.6, 18.6}, 4.8);
    t["ruler.fill"] = [](Glyph& g) {
        QTransform r;
        r.translate(12, 12);
        r.rotate(-38);
        g.fill(r.map(rr(-10.4, -3.8, 20.8, 7.6, 1.4)));
        for (int i = 0; i < 7; ++i) {
            // The seven ticks run from x = -7.6 to 7.7 along the ruler's top edge, 2.55 apart.
            // Even ticks are 3.4 long and odd ones 2.0. All are carved into the rotated bar.
            const qreal xx = -7.6 + i * 2.55;
            const qreal len = (i % 2 == 0) ? 3.4 : 2.0;
            g.cutStroke(r.map(ln(xx, -3.8, xx, -3.8 + len)), 1.1);
        }
    };
    t["safari"] = [](Glyph& g) {
        g.stroke(circ(12, 12, 9.4));
        const P needle = poly({{16.6, 7.4}, {13.4, 13.4}, {7.4, 16.6}, {10.6, 10.6}}, true);
        // The whole needle is filled, then its lower-left half is cut away and stroked back as an
        // outline. This leaves one solid half and one hollow half.
        g.fill(needle);
        g.cut(poly({{13.4, 13.4}, {7.4, 16.6}, {10.6, 10.6}}, true).subtracted(circ(12, 12, 0.01)));
        g.stroke(poly({{13.4, 13.4}, {7.4, 16.6}, {10.6, 10.6}}, true), 1.3);
    };
    t["scope"] = [](Glyph& g) {
        g.stroke(circ(12, 12, 7));
        g.stroke(ln(12, 2.4, 12, 7));
        g.stroke(ln(12, 17, 12, 21.6));
        g.stroke(ln(2.4, 12, 7, 12));
        g.stroke(ln(17, 12, 21.6, 12));
        g.fill(circ(12, 12, 1.5));
    };
    t["server.rack"] = [](Glyph& g) {
        for (qreal yy : {3.6, 13.2}) {
            g.stroke(rr(3, yy, 18, 7.2, 2), 1.7);
            g.fill(circ(6.8, yy + 3.6, 1.05));
            g.fill(circ(9.8, yy + 3.6, 1.05));
            g.stroke(ln(14.4, yy + 3.6, 17.4, yy + 3.6), 1.5);
        }
    };
    auto boxOutline = poly({{12, 2.6}, {20.6, 7}, {20.6, 17}, {12, 21.4}, {3.4, 17}, {3.4, 7}}, true);
    t["shippingbox"] = [boxOutline](Glyph& g) {
        g.stroke(boxOutline, 1.7);
        g.stroke(poly({{3.6, 7.1}, {12, 11.4}, {20.4, 7.1}}), 1.6);
        g.stroke(ln(12, 11.4, 12, 21.2), 1.6);
        g.stroke(ln(7.8, 4.8, 16.2, 9.2), 1.6);
    };
    t["shippingbox.fill"] = [boxOutline](Glyph& g) {
        g.fill(boxOutline);
        g.stroke(boxOutline, 1.2);
        // The fold lines are carved 1.3 wide into the filled box, which was first rounded by a 1.2
        // stroke.
        g.cutStroke(poly({{3.4, 7}, {12, 11.4}, {20.6, 7}}), 1.3);
        g.cutStroke(ln(12, 11.4, 12, 21.8), 1.3);
        g.cutStroke(ln(7.8, 4.8, 16.2, 9.2), 1.3);
    };
    t["signature"] = [](Glyph& g) {
        P p;
        p.moveTo(3, 15.6);
        p.cubicTo(5, 12, 5.8, 5.6, 8, 5.6);
        p.cubicTo(10.2, 5.6, 7.2, 16, 9.6, 16);
        p.cubicTo(11.6, 16, 12.4, 10, 14, 10);
        p.cubicTo(15.6, 10, 14.8, 14.8, 16.4, 14.8);
        p.cubicTo(17.8, 14.8, 18.8, 12.8, 21, 12.4);
        g.stroke(p, 1.6);
        g.stroke(ln(3, 19.8, 21, 19.8), 1.6);
    };
    t["sparkles"] = [](Glyph& g) {
        g.fill(star4(9.6, 13.4, 7.4));
        g.fill(star4(17.6, 5.8, 3.6));
        g.fill(star4(18.4, 17.4, 2.6));
    };
    t["speaker.wave.2.fill"] = [](Glyph& g) {
        g.with(QTransform::fromTranslate(-1.2, 0), false, [&] { speaker(g); });
        g.stroke(arc(11, 12, 4.6, -42, 84), 1.7);
        g.stroke(arc(11, 12, 8.4, -46, 92), 1.7);
    };
    t["speaker.slash.fill"] = slashed([](Glyph& g) {
        g.with(QTransform::fromTranslate(1.8, 0), false, [&] { speaker(g); });
    });
    t["speedometer"] = [](Glyph& g) {
        // The dial sweeps 220 degrees clockwise from 200 to -20 degrees. The five ticks at 200,
        // 145, 90, 35 and -20 degrees are spaced 55 apart, so the end ticks match the arc ends.
        g.stroke(arc(12, 13.6, 9, 200, -220));
        for (int i = 0; i <= 4; ++i) {
            const qreal angle = 200 - i * 55;
            const QPointF a = onCircle(12, 13.6, 6.2, angle), b = onCircle(12, 13.6, 7.2, angle);
            g.stroke(ln(a.x(), a.y(), b.x(), b.y()), 1.4);
        }
        g.stroke(ln(12, 13.6, 15.8, 8.8), 1.8);
        g.fill(circ(12, 13.6, 1.9));
    };
    t["stethoscope"] = [](Glyph& g) {
        P tubes;
        tubes.moveTo(6.4, 3);
        tubes.lineTo(6.4, 8);
        tubes.cubicTo(6.4, 11.2, 8.2, 13.2, 10, 13.2);
        tubes.cubicTo(11.8, 13.2, 13.6, 11.2, 13.6, 8);
        tubes.lineTo(13.6, 3);
        g.stroke(tubes, 1.7);
        P hose;
        hose.moveTo(10, 13.2);
        hose.lineTo(10, 16.2);
        hose.cubicTo(10, 19.2, 12, 20.8, 14.2, 20.8);
        hose.cubicTo(16.4, 20.8, 17.8, 19.6, 17.8, 17.6);
        g.stroke(hose, 1.7);
        g.stroke(circ(17.8, 15.2, 2.4), 1.6);
    };
    t["switch.2"] = [](Glyph& g) {
        g.stroke(ln(3, 7.4, 12.6, 7.4));
        g.stroke(circ(16.6, 7.4, 3));
        g.fill(circ(7.4, 16.6, 3.6));
        g.stroke(ln(11.4, 16.6, 21, 16.6));
    };
    t["text.cursor"] = [](Glyph& g) {
        g.stroke(ln(12, 4.6, 12, 19.4));
        g.stroke(ln(8.8, 3.6, 15.2, 3.6), 1.6);
        g.stroke(ln(8.8, 20.4, 15.2, 20.4), 1.6);
    };
    t["textformat"] = [](Glyph& g) {
        g.stroke(poly({{2.6, 19}, {8.2, 5}, {13.8, 19}}), 1.9);
        g.stroke(ln(4.8, 14.2, 11.6, 14.2), 1.7);
        g.stroke(circ(17.8, 15.4, 3.2), 1.8);
        g.stroke(ln(21, 12, 21, 19), 1.8);
    };
    t["character.bubble"] = [](Glyph& g) {
        P bubble = rr(2.8, 3.4, 18.4, 13.6, 4.2).united(poly({{6.8, 15}, {5.6, 21}, {12, 16.6}}, true));
        g.stroke(bubble.simplified(), 1.7);
        g.stroke(poly({{8.8, 13.6}, {12, 6.4}, {15.2, 13.6}}), 1.6);
        g.stroke(ln(10, 11.2, 14, 11.2), 1.5);
    };
    t["video.fill"] = [](Glyph& g) {
        g.fill(rr(2, 6, 14, 12, 2.8));
        const P lens = poly({{17, 10.4}, {21.8, 7.4}, {21.8, 16.6}, {17, 13.6}}, true);
        g.fill(lens);
        g.stroke(lens, 1.0);
    };
    t["waveform"] = [](Glyph& g) {
        const qreal heights[7] = {3.6, 9, 15, 7.4, 12, 5.6, 2.6};
        for (int i = 0; i < 7; ++i) {
            const qreal xx = 3.6 + i * 2.8;
            g.stroke(ln(xx, 12 - heights[i] / 2, xx, 12 + heights[i] / 2), 1.7);
        }
    };
    t["waveform.path.ecg.rectangle"] = [](Glyph& g) {
        g.stroke(rr(2.6, 4, 18.8, 16, 3.2));
        ecgLine(g, 1.6);
    };
    t["waveform.path.ecg.rectangle.fill"] = [](Glyph& g) {
        g.fill(rr(2.4, 3.8, 19.2, 16.4, 3.4));
        g.with(QTransform(), true, [&] { ecgLine(g, 1.7); });
    };
    t["wifi"] = [](Glyph& g) { wifiArcs(g); };
    t["wifi.slash"] = slashed([](Glyph& g) { wifiArcs(g); });
    t["wifi.exclamationmark"] = [](Glyph& g) {
        // The wifi arcs are shrunk to 90 percent and moved left so the exclamation mark fits at x
        // = 20.6.
        g.with(around(12, 12, 0.9, 0, -2, 0.8), false, [&] { wifiArcs(g); });
        exclamation(g, 20.6, 8.6, 14.8, 19, 2.2);
    };
    t["gearshape"] = [](Glyph& g) { gear(g, 12, 12, 9.6, false); };
    t["gearshape.2.fill"] = [](Glyph& g) {
        gear(g, 9.6, 9.8, 7.6, true);
        // Clears a radius-6.6 disc before drawing the small gear, whose outer radius is 5.2. This
        // leaves a 1.4 gap where it overlaps the large gear.
        g.cut(circ(17.2, 16.8, 6.6));
        gear(g, 17.2, 16.8, 5.2, true);
    };
    t["brain.head.profile.fill"] = [](Glyph& g) {
        P head;
        head.moveTo(15, 21.4);
        head.lineTo(15, 17.8);
        head.lineTo(16.8, 17.8);
        head.cubicTo(18, 17.8, 18.7, 17.1, 18.7, 16);
        head.lineTo(18.7, 13.8);
        head.lineTo(20.6, 13.1);
        head.lineTo(18.8, 10.2);
        head.cubicTo(18.8, 5.8, 15.4, 2.6, 11, 2.6);
        head.cubicTo(6.4, 2.6, 3.4, 6.2, 3.4, 10.4);
        head.cubicTo(3.4, 13.4, 4.8, 15.2, 6.4, 16.6);
        head.lineTo(6.4, 21.4);
        head.closeSubpath();
        g.fill(head);
        P folds;
        folds.moveTo(7.4, 9.4);
        folds.cubicTo(7.4, 7.2, 9.4, 6, 11, 6.8);
        folds.cubicTo(12.2, 5.6, 14.8, 6, 15.2, 8.2);
        folds.moveTo(8.6, 12.8);
        folds.cubicTo(9.8, 11.2, 12, 11.2, 12.8, 12.8);
        folds.moveTo(11, 6.8);
        folds.cubicTo(10.6, 8, 11, 9.2, 12, 9.8);
        folds.moveTo(12.8, 12.8);
        folds.cubicTo(14, 12, 15.4, 12.4, 15.8, 13.6);
        // The folds path has four separate subpaths, each started with moveTo. All of them are
        // carved into the filled head at width 1.3.
        g.cutStroke(folds, 1.3);
    };
    t["birthday.cake"] = [](Glyph& g) {
        g.stroke(rr(3.8, 12, 16.4, 8.6, 2.2), 1.7);
        P icing;
        icing.moveTo(3.8, 15.6);
        icing.cubicTo(5.8, 17.4, 7.8, 14.2, 9.8, 15.8);
        icing.cubicTo(11.8, 17.4, 13.8, 14.2, 15.8, 15.8);
        icing.cubicTo(17.4, 17, 18.8, 15.6, 20.2, 15.2);
        g.stroke(icing, 1.5);
        for (qreal xx : {8.0, 12.0, 16.0}) {
            g.stroke(ln(xx, 8.8, xx, 12), 1.5);
            g.fill(ellipse(xx, 6.2, 1.05, 1.5));
        }
    };
    t["checklist"] = [](Glyph& g) {
        for (qreal yy : {5.6, 12.0, 18.4}) {
            g.stroke(poly({{2.8, yy}, {4.4, yy + 1.6}, {7.6, yy - 1.8}}), 1.6);
            g.stroke(ln(11, yy, 21, yy), 1.7);
        }
    };
    t["dot.radiowaves.left.and.right"] = [](Glyph& g) {
        g.fill(circ(12, 12, 2.1));
        g.stroke(arc(12, 12, 5.6, -40, 80), 1.7);
        g.stroke(arc(12, 12, 5.6, 140, 80), 1.7);
        g.stroke(arc(12, 12, 9.4, -42, 84), 1.7);
        g.stroke(arc(12, 12, 9.4, 138, 84), 1.7);
    };
    t["airpodspro"] = [](Glyph& g) {
        // The loop runs once for each side. side mirrors the bud's horizontal offset, the stem's
        // nudge and the highlight cut.
        for (int side : {-1, 1}) {
            const qreal cx = 12 + side * 4.6;
            P bud = ellipse(cx, 8.4, 3.8, 4.2);
            bud = bud.united(rr(cx - side * 0.4 - 1.4, 9.6, 2.8, 10.4, 1.4));
            g.fill(bud.simplified());
            g.cut(ellipse(cx + side * 1.6, 7.6, 1.0, 1.5));
        }
    };
    return t;
}

QString number(qreal v) {
    // Divides out kScale to return to grid units and formats with two decimals. Trailing zeros are
    // then trimmed, and a bare dot goes too. For example, 96 becomes "12.00", then "12.", then
    // "12", while 100 becomes "12.50", then "12.5".
    QString s = QString::number(v / kScale, 'f', 2);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) {
        const bool dot = s.endsWith('.');
        s.chop(1);
        // Stops once the dot itself has been removed, so zeros before the decimal point, such as
        // in "10", are kept.
        if (dot) break;
    }
    // A tiny negative value rounds to "-0.00" and trims to "-0", so it is written as "0".
    if (s == "-0") s = "0";
    return s;
}

QString svgPathData(const P& path) {
    QString d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const auto e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // A new subpath first closes the previous one with Z. This relies on every subpath
            // being closed, which holds for the filled outlines that simplified() returns.
            if (!d.isEmpty()) d += "Z";
            d += "M" + number(e.x) + " " + number(e.y);
            break;
        case QPainterPath::LineToElement:
            d += "L" + number(e.x) + " " + number(e.y);
            break;
        case QPainterPath::CurveToElement: {
            // In a QPainterPath, a cubic curve is stored as three elements: this control point,
            // then two data elements for the second control point and the end point. The loop
            // consumes all three here and skips ahead by two.
            const auto c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            d += "C" + number(e.x) + " " + number(e.y) + " " + number(c2.x) + " " + number(c2.y) + " " + number(end.x) +
                 " " + number(end.y);
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    // Closes the last subpath. An empty area produces an empty d attribute.
    if (!d.isEmpty()) d += "Z";
    return d;
}

QString svgDocument(const Glyph& g) {
    // The 24 × 24 viewBox matches the grid units that number() restores, so the paths fit without
    // any transform.
    QString out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">\n";
    auto addPath = [&](const P& area, qreal opacity) {
        // simplified() returns its path with the odd-even fill rule, so the SVG uses evenodd.
        // Holes left by cuts then render as holes.
        P p = area.simplified();
        out += "  <path fill=\"currentColor\" fill-rule=\"evenodd\"";
        // Full-opacity paths get no fill-opacity attribute. Translucent layers get their opacity
        // with two decimals.
        if (opacity < 1) out += " fill-opacity=\"" + QString::number(opacity, 'f', 2) + "\"";
        out += " d=\"" + svgPathData(p) + "\"/>\n";
    };
    addPath(g.area, 1);
    for (const Layer& layer : g.extra) addPath(layer.area, layer.opacity);
    out += "</svg>\n";
    return out;
}

}  // namespace

int writeSymbols(const QString& bundle) {
    // mkpath creates any missing parent folders and does nothing if the folder already exists.
    const QString folder = bundle + "/Symbols";
    QDir().mkpath(folder);
    const auto table = symbolTable();
    QStringList names;
    // Symbols are written in the map's sorted name order, and each one starts from a fresh Glyph.
    for (const auto& [name, draw] : table) {
        Glyph g;
        draw(g);
        QFile file(folder + "/" + name + ".svg");
        // Truncate overwrites an existing file of the same name. On the first failure the function
        // returns 1, and files already written remain.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        file.write(svgDocument(g).toUtf8());
        names << name;
    }
    // names is only used for this count. The function returns 0 once every symbol has been
    // written.
    std::printf("%d symbols written to %s\n", static_cast<int>(names.size()), qPrintable(folder));
    return 0;
}
