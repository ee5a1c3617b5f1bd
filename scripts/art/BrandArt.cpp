// Corvane's brand images, drawn from code: the crystalline core (idle and scanning), a section
// medallion for each section, flat sidebar tiles, the device-metric tiles and the maker's word
// mark. Everything is vector geometry and gradients on transparent backgrounds, so the images
// sit on the app's dark backdrops; every glow fades out well inside the image edge.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QVector3D>
#include <QtMath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Takes each channel in the 0..1 range that QColor::fromRgbF expects, narrowing it to float. Alpha
// defaults to opaque.
QColor rgb(double r, double g, double b, double a = 1) {
    return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}
// Takes the colour by value and changes only the copy's alpha, so palette constants passed in stay
// unchanged. alpha(kIce, 0) keeps the hue but is fully transparent, which the gradients use as a
// fade-out stop.
QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}
// Blends every channel linearly, alpha included, from a at t = 0 to b at t = 1. t is clamped
// first, so mix(a, b, 1.4) returns b and a negative t returns a. Half way, mix(black, white, 0.5)
// gives a grey of 0.5.
QColor mix(const QColor& a, const QColor& b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                            static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// Palette (matches the app's theme).
const QColor kIce = rgb(0.388, 0.843, 0.902);
const QColor kMint = rgb(0.667, 0.875, 0.847);
const QColor kAmber = rgb(0.957, 0.659, 0.353);
const QColor kCoral = rgb(1.0, 0.42, 0.388);
const QColor kViolet = rgb(0.71, 0.541, 0.796);
// kInk and kDeep are near-black tints used as the dark end of mixes, so shaded areas stay tinted
// rather than going pure black.
const QColor kInk = rgb(0.02, 0.047, 0.057);
const QColor kDeep = rgb(0.031, 0.078, 0.09);

// Premultiplied ARGB suits QPainter compositing. The fill is required because a newly constructed
// QImage holds uninitialised pixels, and every drawing here assumes a fully transparent start.
QImage canvas(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QRadialGradient glow(QPointF centre, double radius, const QColor& colour, double strength) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0.0, alpha(colour, strength));
    g.setColorAt(0.35, alpha(colour, strength * 0.55));
    g.setColorAt(0.7, alpha(colour, strength * 0.16));
    g.setColorAt(1.0, alpha(colour, 0));
    return g;
}

// The disc is exactly as large as the gradient radius, so its edge lands on the zero-alpha stop
// and shows no border. save/restore keep the caller's pen and brush.
void fillGlow(QPainter& p, QPointF centre, double radius, const QColor& colour, double strength) {
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(glow(centre, radius, colour, strength));
    p.drawEllipse(centre, radius, radius);
    p.restore();
}

// Builds a four-point star from quadratic curves. Each tip sits r from the centre, and each
// control point sits at (±w, ±w), which pulls the sides inward. With r = 10 and the default waist,
// w = 1.6 and the spikes are thin; a larger waist gives a fatter star.
QPainterPath star(QPointF c, double r, double waist = 0.16) {
    QPainterPath p;
    const double w = r * waist;
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
    p.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
    p.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
    p.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
    p.closeSubpath();
    return p;
}

// A soft white glow 1.6 times the star's radius, at 35 % of the requested opacity, goes under a
// star painted at the full requested opacity.
void sparkle(QPainter& p, QPointF c, double r, double opacity) {
    fillGlow(p, c, r * 1.6, Qt::white, 0.35 * opacity);
    p.save();
    p.setOpacity(opacity);
    p.fillPath(star(c, r), Qt::white);
    p.restore();
}

// ---- The crystal -----------------------------------------------------------------------------

struct GemStyle {
    QColor body;        // main tint
    QColor light;       // lit facets
    QColor energy;      // inner glow
    // Scales the radii of the inner glows. Their alpha is capped at the value for 1.0, so values
    // above 1 only widen the glow.
    double energyStrength = 1.0;
    // Peak alpha of the white facet edges, reached on fully lit facets.
    double edgeOpacity = 0.55;
    bool scanBand = false;  // a bright band across the waist
};

// A hexagonal bipyramid seen slightly from above, centred at `centre`, `unit` pixels per unit.
void drawGem(QPainter& p, QPointF centre, double unit, const GemStyle& style) {
    // Fixed view: an 18° turn about the vertical axis and a 14° tilt, so the hexagonal ring reads
    // as a flattened ellipse with its upper side visible.
    const double yaw = qDegreesToRadians(18.0), tilt = qDegreesToRadians(14.0);
    // Rotates a model point and keeps z as depth. Screen y grows downward as in Qt, so model y =
    // -1.2 is the upper apex.
    auto project = [&](QVector3D v) {
        // yaw about Y, then tilt about X (towards the viewer); orthographic.
        const double x1 = v.x() * std::cos(yaw) + v.z() * std::sin(yaw);
        const double z1 = -v.x() * std::sin(yaw) + v.z() * std::cos(yaw);
        const double y2 = v.y() * std::cos(tilt) - z1 * std::sin(tilt);
        const double z2 = v.y() * std::sin(tilt) + z1 * std::cos(tilt);
        return QVector3D(static_cast<float>(x1), static_cast<float>(y2), static_cast<float>(z2));
    };
    // The lower apex is farther from the ring than the upper one: 1.44 below versus 1.12 above the
    // ring at y = -0.08, so the bottom point is longer.
    const QVector3D top = project({0, -1.2f, 0}), bottom = project({0, 1.36f, 0});
    std::array<QVector3D, 6> ring;
    // Six ring vertices, 60° apart, on a circle of radius 0.84.
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3.0;
        ring[static_cast<std::size_t>(i)] = project({static_cast<float>(0.84 * std::cos(a)), -0.08f, static_cast<float>(0.84 * std::sin(a))});
    }
    auto screen = [&](const QVector3D& v) { return QPointF(centre.x() + v.x() * unit, centre.y() + v.y() * unit); };
    // One triangular facet: its projected vertices, the centroid depth used for sorting, and the
    // outward normal used for lighting.
    struct Face {
        std::array<QVector3D, 3> v;
        double depth;
        QVector3D normal;
    };
    std::vector<Face> faces;
    // Each ring edge joins both apexes, giving 12 facets in all.
    for (int i = 0; i < 6; ++i) {
        const QVector3D a = ring[static_cast<std::size_t>(i)], b = ring[static_cast<std::size_t>((i + 1) % 6)];
        for (const QVector3D& apex : {top, bottom}) {
            Face f{{apex, a, b}, 0, {}};
            // The winding of (apex, a, b) runs opposite ways for the upper and lower apex, so the
            // cross product alone can point inward; the next test corrects that.
            QVector3D n = QVector3D::crossProduct(a - apex, b - apex).normalized();
            // Outward: away from the gem's centre.
            const QVector3D mid = (apex + a + b) / 3.0f;
            // The origin lies inside the convex solid, so an outward normal points the same way as
            // the facet centroid. A negative dot product means the normal is reversed.
            if (QVector3D::dotProduct(n, mid) < 0) n = -n;
            f.normal = n;
            f.depth = mid.z();
            faces.push_back(f);
        }
    }
    // Painter's order: a larger z is farther from the viewer, so the farther facets are drawn
    // first and the nearer ones cover them.
    std::sort(faces.begin(), faces.end(), [](const Face& l, const Face& r) { return l.depth > r.depth; });
    const QVector3D lightDir = QVector3D(-0.55f, -0.7f, -0.45f).normalized();

    // The union of all 12 triangles is the gem's outline. It later clips the inner glow and is
    // stroked as the rim.
    QPainterPath silhouette;
    for (const Face& f : faces) {
        QPainterPath tri;
        tri.moveTo(screen(f.v[0]));
        tri.lineTo(screen(f.v[1]));
        tri.lineTo(screen(f.v[2]));
        tri.closeSubpath();
        silhouette = silhouette.united(tri);
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Back facets first (seen through the glass), then the front ones.
    for (const Face& f : faces) {
        // A facet counts as front-facing when its normal points toward the viewer, which is
        // negative z after projection.
        const bool front = f.normal.z() < 0;
        // Brightness is the cosine between the normal and the light direction. It is clamped so
        // facets turned away get 0 rather than a negative value.
        const double lit = std::clamp(static_cast<double>(QVector3D::dotProduct(f.normal, -lightDir)), 0.0, 1.0);
        QPainterPath tri;
        tri.moveTo(screen(f.v[0]));
        tri.lineTo(screen(f.v[1]));
        tri.lineTo(screen(f.v[2]));
        tri.closeSubpath();
        const QPointF a = screen(f.v[0]);
        // The gradient runs from the apex to the midpoint of the opposite edge, so each facet is
        // shaded along its length.
        const QPointF b = (screen(f.v[1]) + screen(f.v[2])) / 2;
        QLinearGradient shade(a, b);
        // Base tint: from a much darker body (darker(260)) toward the body by 0.35 + 0.5·lit, then
        // toward the light colour by 0.7·lit². At lit = 1 that is 85 % body, then 70 % light. At
        // lit = 0 it is 35 % of the way to body with no light. Squaring lit means only strongly
        // lit facets pick up much highlight.
        const QColor base = mix(mix(style.body.darker(260), style.body, 0.35 + 0.5 * lit), style.light, lit * lit * 0.7);
        if (front) {
            // Front facets are fairly opaque, with alpha 0.7 to 0.98 at the apex end. Back facets
            // stay darker and at most 0.55, so they read as seen through the glass.
            shade.setColorAt(0, alpha(mix(base, style.light, 0.3), 0.7 + 0.28 * lit));
            shade.setColorAt(1, alpha(mix(base.darker(125), style.body, 0.3), 0.58 + 0.25 * lit));
        } else {
            shade.setColorAt(0, alpha(base.darker(170), 0.55));
            shade.setColorAt(1, alpha(base.darker(220), 0.45));
        }
        p.fillPath(tri, shade);
    }
    // The energy inside, clipped to the crystal and added as light.
    p.save();
    // Clipping to the outline and adding light with Plus lets the glow brighten the facets beneath
    // it without spilling past the gem.
    p.setClipPath(silhouette);
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    const QPointF heart = screen(project({0, 0.05f, 0}));
    // energyStrength scales both radii, but min(1, …) caps the alpha at 0.55. With the scanning
    // strength of 1.25, the outer glow widens to about 1.19 units and stays at 0.55 alpha.
    fillGlow(p, heart, unit * 0.95 * style.energyStrength, style.energy, 0.55 * std::min(1.0, style.energyStrength));
    fillGlow(p, heart, unit * 0.38 * style.energyStrength, Qt::white, 0.55 * std::min(1.0, style.energyStrength));
    if (style.scanBand) {
        // A vertical gradient 0.44 units tall, white in the middle and transparent at both edges.
        // The clip trims the 4-unit-wide rectangle to the gem.
        QLinearGradient band(0, heart.y() - unit * 0.22, 0, heart.y() + unit * 0.22);
        band.setColorAt(0, alpha(style.energy, 0));
        band.setColorAt(0.5, alpha(Qt::white, 0.5));
        band.setColorAt(1, alpha(style.energy, 0));
        p.fillRect(QRectF(heart.x() - unit * 2, heart.y() - unit * 0.22, unit * 4, unit * 0.44), band);
    }
    // Ends the clip and Plus mode, so the edge strokes below composite normally.
    p.restore();
    // Edges of the front facets, and a bright rim on the lit edges.
    for (const Face& f : faces) {
        // Back facets get no edge lines; only the facets facing the viewer are outlined.
        if (f.normal.z() >= 0) continue;
        const double lit = std::clamp(static_cast<double>(QVector3D::dotProduct(f.normal, -lightDir)), 0.0, 1.0);
        QPainterPath tri;
        tri.moveTo(screen(f.v[0]));
        tri.lineTo(screen(f.v[1]));
        tri.lineTo(screen(f.v[2]));
        tri.closeSubpath();
        // Edge alpha runs from 35 % of edgeOpacity on unlit facets to all of it on fully lit ones.
        // The width has a 1 px floor, e.g. 1.66 px at unit 138.
        p.setPen(QPen(alpha(Qt::white, style.edgeOpacity * (0.35 + 0.65 * lit)), std::max(1.0, unit * 0.012), Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tri);
    }
    // Strokes the rim around the whole outline. At unit 17 the 0.016 factor gives 0.27 px, so the
    // 1 px floor applies.
    p.setPen(QPen(alpha(mix(style.light, Qt::white, 0.5), 0.8), std::max(1.0, unit * 0.016)));
    p.drawPath(silhouette);
    p.restore();
}

// An orbit ring around the crystal: `back` draws the half behind it, else the front half.
void drawOrbit(QPainter& p, QPointF centre, double rx, double ry, double rotation, const QColor& colour, double strength,
               bool back, double width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    p.translate(centre);
    // Drawing in a translated, rotated frame tilts the ellipse by `rotation` degrees around
    // `centre`.
    p.rotate(rotation);
    QPainterPath arc;
    const QRectF box(-rx, -ry, 2 * rx, 2 * ry);
    // Qt measures positive angles counter-clockwise from three o'clock. The back half therefore
    // sweeps 0° to 180° across the top of the ellipse, and the front half sweeps 180° to 360°
    // across the bottom, the part that passes in front of the gem.
    arc.arcMoveTo(box, back ? 0 : 180);
    arc.arcTo(box, back ? 0 : 180, 180);
    // The gradient runs horizontally and fades to transparent at both ends of the major axis, so
    // each half tapers where it meets the other. The back half gets 0.35 of strength and the front
    // half 0.9.
    QLinearGradient g(-rx, 0, rx, 0);
    g.setColorAt(0, alpha(colour, 0));
    g.setColorAt(0.3, alpha(colour, strength * (back ? 0.35 : 0.9)));
    g.setColorAt(0.7, alpha(colour, strength * (back ? 0.35 : 0.9)));
    g.setColorAt(1, alpha(colour, 0));
    p.setPen(QPen(QBrush(g), width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(arc);
    p.restore();
}

// Draws the core on a 512 px square in this order: halo, back halves of the rings, gem, then front
// halves, so each ring appears to pass behind and in front of the crystal. `scanning` adds an
// amber glow and a second ring, warms the energy tint, raises energy and edge strength, turns on
// the scan band and adds two sparkles.
QImage coreImage(bool scanning) {
    const int size = 512;
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The centre sits 6 px above the image middle. The 230 px halo stays inside the 256 px
    // half-width, so the glow fades to nothing before the edge.
    const QPointF c(256, 250);
    // Halo.
    fillGlow(p, c, 230, kIce, scanning ? 0.34 : 0.22);
    if (scanning) fillGlow(p, c + QPointF(30, 30), 170, kAmber, 0.16);
    // Rings behind.
    drawOrbit(p, c + QPointF(0, 8), 206, 54, -9, kIce, scanning ? 1.0 : 0.75, true, 3.2);
    if (scanning) drawOrbit(p, c + QPointF(0, 8), 160, 40, 7, kAmber, 0.9, true, 2.4);
    // Aggregate order is body, light, energy, energyStrength, edgeOpacity, scanBand. When
    // scanning, 35 % amber is mixed into the energy tint.
    GemStyle style{kIce, rgb(0.85, 0.98, 1.0), scanning ? mix(kIce, kAmber, 0.35) : kIce, scanning ? 1.25 : 0.95,
                   scanning ? 0.75 : 0.6, scanning};
    drawGem(p, c, 138, style);
    drawOrbit(p, c + QPointF(0, 8), 206, 54, -9, kIce, scanning ? 1.0 : 0.75, false, 3.2);
    if (scanning) drawOrbit(p, c + QPointF(0, 8), 160, 40, 7, kAmber, 0.9, false, 2.4);
    // A satellite on the ring.
    const QPointF moon = c + QPointF(0, 8) + QPointF(-158, 40);
    fillGlow(p, moon, 26, scanning ? kAmber : kIce, 0.6);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(moon, 5.5, 5.5);
    sparkle(p, {368, 104}, scanning ? 17 : 13, 0.95);
    sparkle(p, {146, 140}, 8, 0.7);
    if (scanning) {
        sparkle(p, {378, 330}, 10, 0.85);
        sparkle(p, {128, 318}, 7, 0.75);
    }
    return image;
}

// ---- Symbols rendered white ---------------------------------------------------------------------

QString gBundle;

// Loads `<gBundle>/Symbols/<name>.svg`, so gBundle must already be set; writeBrand sets it first.
// A missing or invalid file leaves the emblem undrawn and reports no error.
void drawSymbol(QPainter& p, const QString& name, const QRectF& rect, const QColor& colour) {
    QSvgRenderer svg(gBundle + "/Symbols/" + name + ".svg");
    if (!svg.isValid()) return;
    // Renders into a square at twice the target width, then scales down, e.g. a 34 px slot becomes
    // a 68 px glyph. The square glyph assumes rect is square as well.
    const int px = static_cast<int>(std::ceil(rect.width() * 2));
    QImage glyph(px, px, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    {
        QPainter g(&glyph);
        g.setRenderHint(QPainter::Antialiasing);
        svg.render(&g, QRectF(0, 0, px, px));
        // SourceIn keeps the glyph's alpha but replaces its colour, so every drawn pixel takes
        // `colour` whatever colours the SVG uses.
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        g.fillRect(glyph.rect(), colour);
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // This runs after the inner painter's scope has closed, so no painter is still active on the
    // glyph. SmoothPixmapTransform filters the 2× downscale.
    p.drawImage(rect, glyph);
    p.restore();
}

// Emblems that are not plain symbols.
using Emblem = std::function<void(QPainter&, const QRectF&, const QColor&)>;

Emblem symbolEmblem(const QString& name) {
    // Captures the name by value, so the emblem stays valid after the caller's QString is gone.
    return [name](QPainter& p, const QRectF& r, const QColor& c) { drawSymbol(p, name, r, c); };
}

// A diamond 0.92 of the slot tall and 0.6 wide is filled, then facet lines are erased out of it.
Emblem gemEmblem() {
    return [](QPainter& p, const QRectF& r, const QColor& c) {
        const QPointF m = r.center();
        const double w = r.width();
        QPainterPath gem;
        gem.moveTo(m.x(), m.y() - w * 0.46);
        gem.lineTo(m.x() + w * 0.3, m.y() - w * 0.02);
        gem.lineTo(m.x(), m.y() + w * 0.46);
        gem.lineTo(m.x() - w * 0.3, m.y() - w * 0.02);
        gem.closeSubpath();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(gem, c);
        QPainterPath facet;
        facet.moveTo(m.x() - w * 0.3, m.y() - w * 0.02);
        facet.lineTo(m.x() + w * 0.06, m.y() + w * 0.06);
        facet.lineTo(m.x() + w * 0.3, m.y() - w * 0.02);
        facet.moveTo(m.x() + w * 0.06, m.y() + w * 0.06);
        facet.lineTo(m.x(), m.y() + w * 0.46);
        facet.moveTo(m.x() + w * 0.06, m.y() + w * 0.06);
        facet.lineTo(m.x(), m.y() - w * 0.46);
        // DestinationOut with an opaque pen removes the fill along the facet lines. The cuts
        // become transparent and the backdrop shows through, rather than being drawn in another
        // colour.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(QPen(Qt::black, std::max(1.0, w * 0.05), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(facet);
        p.restore();
    };
}

Emblem bubblesEmblem() {
    // One outlined ring and two filled dots, each sized as a fraction of the slot width.
    return [](QPainter& p, const QRectF& r, const QColor& c) {
        const double w = r.width();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, std::max(1.0, w * 0.075)));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(r.left() + w * 0.38, r.top() + w * 0.42), w * 0.3, w * 0.3);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(r.left() + w * 0.76, r.top() + w * 0.3), w * 0.15, w * 0.15);
        p.drawEllipse(QPointF(r.left() + w * 0.72, r.top() + w * 0.74), w * 0.2, w * 0.2);
        p.restore();
    };
}

Emblem fanEmblem() {
    // Three identical blades are drawn, each a closed pair of cubic curves from the hub, rotated
    // 120° apart about the slot centre. A solid hub disc of radius 0.1·w goes on top.
    return [](QPainter& p, const QRectF& r, const QColor& c) {
        const QPointF m = r.center();
        const double w = r.width();
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 3; ++i) {
            QPainterPath blade;
            blade.moveTo(0, 0);
            blade.cubicTo(w * 0.05, -w * 0.28, w * 0.34, -w * 0.46, w * 0.44, -w * 0.2);
            blade.cubicTo(w * 0.32, -w * 0.1, w * 0.16, -w * 0.02, 0, 0);
            QTransform t;
            t.translate(m.x(), m.y());
            t.rotate(i * 120.0);
            p.fillPath(t.map(blade), c);
        }
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(m, w * 0.1, w * 0.1);
        p.restore();
    };
}

Emblem batteryEmblem() {
    return [](QPainter& p, const QRectF& r, const QColor& c) {
        const double w = r.width();
        // The body spans 78 % of the slot width. The terminal nub sits 3 % past its right edge,
        // and the charge bar is inset more on the right, so it reads as partly full.
        const QRectF body(r.left() + w * 0.06, r.top() + w * 0.28, w * 0.78, w * 0.44);
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, std::max(1.0, w * 0.06)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, w * 0.1, w * 0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(body.right() + w * 0.03, r.top() + w * 0.42, w * 0.07, w * 0.16), w * 0.03, w * 0.03);
        p.drawRoundedRect(body.adjusted(w * 0.08, w * 0.08, -w * 0.26, -w * 0.08), w * 0.04, w * 0.04);
        p.restore();
    };
}

// ---- Medallions, tiles, metrics ---------------------------------------------------------------

// A glass medallion in the accent colour with the emblem, an orbit ring and a small crystal.
QImage sectionImage(const QColor& accent, const Emblem& emblem) {
    const int size = 256;
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(128, 124);
    const double r = 70;
    fillGlow(p, c, 120, accent, 0.3);
    // Only the back half of the ring is drawn here. The front half is drawn after the sphere and
    // emblem, so the ring wraps around them.
    drawOrbit(p, c + QPointF(0, 6), 110, 30, -12, accent, 0.85, true, 2.2);
    // Body: a deep glass sphere lit from the top-left.
    QRadialGradient body(c + QPointF(-24, -30), r * 1.55);
    body.setColorAt(0, mix(accent, Qt::white, 0.35));
    body.setColorAt(0.45, accent);
    body.setColorAt(1, mix(accent, kInk, 0.78));
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawEllipse(c, r, r);
    // Inner shade to give depth, then a rim light.
    QRadialGradient inner(c + QPointF(10, 18), r);
    inner.setColorAt(0.6, alpha(kInk, 0));
    inner.setColorAt(1, alpha(kInk, 0.45));
    p.setBrush(inner);
    p.drawEllipse(c, r, r);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(alpha(mix(accent, Qt::white, 0.6), 0.7), 2));
    // The rim circle is inset by 1 px, so the 2 px pen stays inside the sphere's edge.
    p.drawEllipse(c, r - 1, r - 1);
    // Gloss.
    QLinearGradient gloss(c.x(), c.y() - r, c.x(), c.y());
    gloss.setColorAt(0, alpha(Qt::white, 0.5));
    gloss.setColorAt(1, alpha(Qt::white, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QPointF(c.x() - 6, c.y() - r * 0.5), r * 0.72, r * 0.42);
    // Emblem with a soft glow.
    const QRectF slot(c.x() - 40, c.y() - 40, 80, 80);
    {
        // The emblem is drawn on its own full-size layer, so a tinted copy can be spread behind
        // it.
        QImage emblemLayer = canvas(size, size);
        QPainter e(&emblemLayer);
        emblem(e, slot, Qt::white);
        // The layer's painter must end before the image is copied and modified.
        e.end();
        // QImage copies share data until written. Painting into halo below detaches it, so
        // emblemLayer keeps the white emblem.
        QImage halo = emblemLayer;
        {
            QPainter h(&halo);
            h.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // Recolours the copy to the accent whitened by 40 %, keeping the emblem's alpha.
            h.fillRect(halo.rect(), alpha(mix(accent, Qt::white, 0.4), 1));
        }
        p.save();
        p.setOpacity(0.55);
        // Nine copies on a 3×3 grid of ±2 px offsets, all shifted 2 px down, at 55 % opacity, act
        // as a simple blur that reads as a glow just below the emblem. The crisp white layer is
        // drawn last, on top.
        for (int dx = -2; dx <= 2; dx += 2)
            for (int dy = -2; dy <= 2; dy += 2) p.drawImage(QPointF(dx, dy + 2), halo);
        p.restore();
        p.drawImage(QPointF(0, 0), emblemLayer);
    }
    drawOrbit(p, c + QPointF(0, 6), 110, 30, -12, accent, 0.85, false, 2.2);
    // The little crystal riding the ring.
    GemStyle gem{mix(accent, kIce, 0.4), mix(accent, Qt::white, 0.7), mix(accent, Qt::white, 0.3), 0.9, 0.7};
    // The small gem sits 88 px right of and 34 px below the centre. It is drawn after the front
    // ring, so it stays on top of it.
    const QPointF moon = c + QPointF(88, 34);
    fillGlow(p, moon, 28, accent, 0.5);
    drawGem(p, moon, 17, gem);
    sparkle(p, {62, 62}, 7, 0.8);
    return image;
}

// The flat sidebar tile: an accent squircle with a white emblem.
QImage navigationIcon(const QColor& accent, const Emblem& emblem) {
    const int size = 64;
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A 4 px margin around the 56 px tile leaves room for the antialiased border.
    const QRectF tile(4, 4, 56, 56);
    QPainterPath shape;
    shape.addRoundedRect(tile, 14, 14);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0, mix(accent, Qt::white, 0.18));
    fill.setColorAt(1, mix(accent, kInk, 0.28));
    p.fillPath(shape, fill);
    // The gradient ends at the tile's vertical centre, and the default pad spread keeps the lower
    // half at the transparent end stop, so the sheen covers only the top half.
    QLinearGradient sheen(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    sheen.setColorAt(0, alpha(Qt::white, 0.22));
    sheen.setColorAt(1, alpha(Qt::white, 0));
    p.fillPath(shape, sheen);
    p.setPen(QPen(alpha(Qt::white, 0.25), 1));
    p.drawPath(shape);
    emblem(p, QRectF(15, 15, 34, 34), rgb(0.98, 1, 1));
    return image;
}

// Works like the sidebar tile, but on 128 px, with an outer glow, a darker diagonal fill and an
// emblem tinted toward the accent instead of white.
QImage metricImage(const QColor& accent, const Emblem& emblem) {
    const int size = 128;
    QImage image = canvas(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(18, 18, 92, 92);
    // The glow is centred at 64 with radius 62, so it ends 2 px short of the image edge.
    fillGlow(p, tile.center(), 62, accent, 0.32);
    QPainterPath shape;
    shape.addRoundedRect(tile, 26, 26);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0, mix(accent, kDeep, 0.35));
    fill.setColorAt(1, mix(accent, kInk, 0.82));
    p.fillPath(shape, fill);
    QLinearGradient sheen(tile.topLeft(), QPointF(tile.left(), tile.center().y()));
    sheen.setColorAt(0, alpha(Qt::white, 0.2));
    sheen.setColorAt(1, alpha(Qt::white, 0));
    p.fillPath(shape, sheen);
    p.setPen(QPen(alpha(mix(accent, Qt::white, 0.5), 0.55), 1.5));
    p.drawPath(shape);
    QImage emblemLayer = canvas(size, size);
    {
        QPainter e(&emblemLayer);
        emblem(e, QRectF(40, 40, 48, 48), mix(accent, Qt::white, 0.55));
    }
    p.save();
    p.setOpacity(0.5);
    // Two copies, 2 px above and 2 px below, are added with Plus at 50 % opacity to brighten the
    // area around the emblem. The emblem itself is then drawn normally on top.
    p.setCompositionMode(QPainter::CompositionMode_Plus);
    for (int d : {-2, 2}) p.drawImage(QPointF(0, d), emblemLayer);
    p.restore();
    p.drawImage(QPointF(0, 0), emblemLayer);
    return image;
}

// ---- The maker's word mark ------------------------------------------------------------------

// "PLENHART" in geometric capitals of our own, with a faceted monogram, white on transparent,
// 3016 x 560 (drawn at half size and scaled).
QImage wordmark() {
    const int w = 3016, h = 560;
    QImage image = canvas(w, h);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Stroke width 62 sets every letter's weight. `half` is used below to inset strokes, so their
    // outer edges land on the letter box.
    const double stroke = 62;
    QPen pen(Qt::white, stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Miter limit is in pen widths, so mitred corners may reach up to 248 px from the join.
    pen.setMiterLimit(4);
    // Monogram: a faceted diamond.
    {
        // The monogram diamond is 420 px tall and 340 px wide, so it spans x 80 to 420 and y 70 to
        // 490.
        const QPointF m(250, 280);
        QPainterPath gem;
        gem.moveTo(m.x(), m.y() - 210);
        gem.lineTo(m.x() + 170, m.y() - 40);
        gem.lineTo(m.x(), m.y() + 210);
        gem.lineTo(m.x() - 170, m.y() - 40);
        gem.closeSubpath();
        p.fillPath(gem, Qt::white);
        // Erasing with DestinationOut cuts 26 px transparent lines through the filled diamond.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        QPainterPath cuts;
        cuts.moveTo(m.x() - 170, m.y() - 40);
        cuts.lineTo(m.x() + 40, m.y() + 10);
        cuts.lineTo(m.x() + 170, m.y() - 40);
        cuts.moveTo(m.x() + 40, m.y() + 10);
        cuts.lineTo(m.x(), m.y() + 210);
        cuts.moveTo(m.x() + 40, m.y() + 10);
        cuts.lineTo(m.x(), m.y() - 210);
        p.setPen(QPen(Qt::black, 26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(cuts);
        // SourceOver must be restored here, otherwise every letter stroke below would erase rather
        // than paint.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Letters on a 300-unit cap height, baseline 430.
    const double top = 130, base = 430, cap = base - top;
    const double half = stroke / 2;
    // Letters start at x = 560, right of the monogram's 420 px edge. Each letter advances x by its
    // own width plus the 78 px gap.
    double x = 560;
    const double advance = 255, gap = 78;
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Builds a stroke path for a D-shaped bowl whose outer edges touch topY, bottomY and left +
    // width. For the P, topY = 130 and bottomY = 298, so r = 84 − 31 = 53. The top bar runs to
    // left + 151, and the arc box spans left + 98 to left + 204, whose stroke's outer edge lands
    // at left + 235 = left + width.
    auto bowl = [&](double left, double topY, double bottomY, double width) {
        QPainterPath path;
        path.moveTo(left, topY + half);
        const double r = (bottomY - topY) / 2 - half;
        path.lineTo(left + width - r - half, topY + half);
        path.arcTo(QRectF(left + width - half - 2 * r, topY + half, 2 * r, 2 * r), 90, -180);
        path.lineTo(left, bottomY - half);
        return path;
    };
    // P
    p.drawLine(QPointF(x + half, top), QPointF(x + half, base));
    // The bowl closes at 56 % of the cap height, y = 298.
    p.drawPath(bowl(x + half, top, top + cap * 0.56, advance - 20));
    x += advance - 20 + gap;
    // L
    p.drawPolyline(QPolygonF({QPointF(x + half, top), QPointF(x + half, base - half), QPointF(x + advance - 40, base - half)}));
    x += advance - 40 + gap;
    // E
    p.drawPolyline(QPolygonF({QPointF(x + advance - 40, top + half), QPointF(x + half, top + half), QPointF(x + half, base - half),
                              QPointF(x + advance - 40, base - half)}));
    // The middle bar stops 30 px shorter than the top and bottom arms.
    p.drawLine(QPointF(x + half, top + cap / 2), QPointF(x + advance - 70, top + cap / 2));
    x += advance - 40 + gap;
    // N
    pen.setJoinStyle(Qt::BevelJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF({QPointF(x + half, base), QPointF(x + half, top + half), QPointF(x + advance - half, base - half),
                              QPointF(x + advance - half, top)}));
    x += advance + gap;
    // Mitred joins are restored, so the following letters get square corners again.
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // H
    p.drawLine(QPointF(x + half, top), QPointF(x + half, base));
    p.drawLine(QPointF(x + advance - half, top), QPointF(x + advance - half, base));
    p.drawLine(QPointF(x + half, top + cap / 2), QPointF(x + advance - half, top + cap / 2));
    x += advance + gap;
    // A
    p.drawPolyline(QPolygonF({QPointF(x + half * 0.6, base), QPointF(x + advance / 2 + 10, top + half * 0.8),
                              QPointF(x + advance + 20 - half * 0.6, base)}));
    // The crossbar sits at 68 % of the cap height, y = 334.
    p.drawLine(QPointF(x + 62, top + cap * 0.68), QPointF(x + advance - 42, top + cap * 0.68));
    x += advance + 20 + gap;
    // R
    p.drawLine(QPointF(x + half, top), QPointF(x + half, base));
    p.drawPath(bowl(x + half, top, top + cap * 0.56, advance - 20));
    // The leg starts on the bowl's lower stroke, at y = 298 − 31 = 267, and runs to the baseline.
    p.drawLine(QPointF(x + advance * 0.42, top + cap * 0.56 - half), QPointF(x + advance - 24, base));
    x += advance + gap;
    // T
    p.drawLine(QPointF(x, top + half), QPointF(x + advance + 10, top + half));
    p.drawLine(QPointF(x + (advance + 10) / 2, top + half), QPointF(x + (advance + 10) / 2, base));
    return image;
}

// Writes a PNG. A failure is printed to stderr with the path and returned as false, not thrown.
bool save(const QImage& image, const QString& path) {
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

// Writes every image into `bundle` and returns 0 when all saved and 1 otherwise, suited to a
// process exit code.
int writeBrand(const QString& bundle) {
    // Must be set before any symbol emblem is drawn, because drawSymbol builds its SVG paths from
    // it.
    gBundle = bundle;
    // Creates missing parent folders. Its result is not checked, so a failure surfaces as save
    // errors below.
    QDir().mkpath(bundle);
    // `ok &= …` keeps going after a failure, so one unwritable file does not stop the others.
    bool ok = true;
    ok &= save(coreImage(false), bundle + "/corvane-core-idle.png");
    ok &= save(coreImage(true), bundle + "/corvane-core-scan.png");

    struct Section {
        const char* icon;
        const char* image;  // nullptr: the section uses the core image
        QColor accent;
        Emblem emblem;
    };
    // Each row yields a 64 px sidebar tile and, unless image is nullptr, a 256 px medallion with
    // the same accent and emblem.
    const std::vector<Section> sections = {
        {"corvane-nav-status-flat", "corvane-section-status", kMint, symbolEmblem("speedometer")},
        {"corvane-nav-overview-flat", nullptr, kIce, gemEmblem()},
        {"corvane-nav-cleanup-flat", "corvane-section-cleanup", kMint, symbolEmblem("sparkles")},
        {"corvane-nav-integrity-flat", "corvane-section-integrity", rgb(0.43, 0.83, 0.79), symbolEmblem("checkmark.shield.fill")},
        {"corvane-nav-startup-flat", "corvane-section-startup", kAmber, symbolEmblem("power")},
        {"corvane-nav-apps-flat", "corvane-section-apps", rgb(0.48, 0.68, 1.0), symbolEmblem("square.grid.2x2.fill")},
        {"corvane-nav-duplicates-flat", "corvane-section-clutter", kCoral, symbolEmblem("doc.on.doc.fill")},
        {"corvane-nav-map-flat", "corvane-section-map", kViolet, bubblesEmblem()},
        {"corvane-nav-cloud-flat", "corvane-section-cloud", rgb(0.38, 0.76, 0.96), symbolEmblem("icloud.fill")},
        {"corvane-nav-tools-flat", "corvane-section-toolbox", rgb(0.94, 0.58, 0.79), symbolEmblem("wrench.and.screwdriver.fill")},
        {"corvane-nav-activity-flat", "corvane-section-activity", rgb(0.64, 0.86, 0.53), symbolEmblem("clock.arrow.circlepath")},
    };
    for (const Section& s : sections) {
        ok &= save(navigationIcon(s.accent, s.emblem), bundle + "/" + s.icon + ".png");
        if (s.image) ok &= save(sectionImage(s.accent, s.emblem), bundle + "/" + s.image + ".png");
    }

    // Each name maps to an accent and an emblem, and each becomes a 128 px metric tile whose file
    // name embeds the name.
    const std::vector<std::pair<const char*, std::pair<QColor, Emblem>>> metrics = {
        {"storage", {kMint, symbolEmblem("internaldrive")}},
        {"memory", {kViolet, symbolEmblem("memorychip.fill")}},
        {"cpu", {kIce, symbolEmblem("cpu.fill")}},
        {"gpu", {kViolet, symbolEmblem("square.stack.3d.up")}},
        {"fan", {kMint, fanEmblem()}},
        {"battery", {kAmber, batteryEmblem()}},
        {"network", {kIce, symbolEmblem("wifi")}},
        {"devices", {kCoral, symbolEmblem("dot.radiowaves.left.and.right")}},
    };
    for (const auto& [name, look] : metrics)
        ok &= save(metricImage(look.first, look.second), bundle + "/corvane-metric-" + name + ".png");

    ok &= save(wordmark(), bundle + "/plenhart-white.png");
    // A one-line summary goes to stdout whatever the outcome; the details of any failure were
    // already printed to stderr.
    std::printf("brand images %s in %s\n", ok ? "written" : "FAILED", qPrintable(bundle));
    return ok ? 0 : 1;
}
