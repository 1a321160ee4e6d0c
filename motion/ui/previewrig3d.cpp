/*
 * Draws a platform on four actuators in a simple 3D projection, using QPainter alone. Each paint
 * sets the scale and centre, derives one plate pose from the actuator values, and sends points
 * from plate to world to screen. Boxes are collected as faces in m_faces by addBox and painted by
 * drawFaces, so the order of these calls decides what covers what. The caption's pitch, roll and
 * heave come from their own members, not from that pose.
 */
#include "motion/ui/previewrig3d.h"

#include "kivoui/theme.h"
#include "motion/ui/previewpainting.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace velarc {

namespace {

// Actuator bases FL, FR, RL, RR in world x, y.
constexpr double kBases[4][2] = {{-1, 1.25}, {1, 1.25}, {-1, -1.25}, {1, -1.25}};

QColor mix(const QColor &a, const QColor &b, double t)
{
    // t = 0 gives a and t = 1 gives b; the result is opaque whatever the alpha of the inputs.
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), 1.0f);
}

} // namespace

PreviewRig3D::PreviewRig3D(QWidget *parent)
    : QWidget(parent)
{
    setMinimumSize(380, 300);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The largest batch between two drawFaces calls is three boxes of six faces.
    m_faces.reserve(18);
}

QString PreviewRig3D::captionValue() const
{
    using previewpaint::signedValue;
    return tr("Pitch %1  Roll %2  Heave %3")
        .arg(signedValue(m_pitch, 1, QStringLiteral("°")), signedValue(m_roll, 1, QStringLiteral("°")),
             signedValue(m_heave * 100.0, 0, QStringLiteral("%")));
}

double PreviewRig3D::scaleFor(const QSizeF &size)
{
    // The tighter direction wins: at 380 by 300 the height gives 260 / 3.3 = 78.8 and the width
    // 90.5, so one world unit is about 79 pixels.
    return std::min((size.height() - 40) / 3.3, size.width() / 4.2);
}

PreviewRig3D::PlatePose PreviewRig3D::platePose(const std::array<float, 4> &a)
{
    // Drawn unclamped: the dialog clamps, the widget shows what it is given.
    double h[4];
    for (int i = 0; i < 4; ++i)
        h[i] = RestHeight + StrokeHalf * a[size_t(i)];
    PlatePose pose;
    pose.height = (h[0] + h[1] + h[2] + h[3]) / 4.0;
    // Front mean minus rear mean over the 2.5 between the axles in kBases; positive lifts the
    // front. Equal values on all four cancel out here and change only the height.
    pose.pitch = std::atan2(((h[0] + h[1]) - (h[2] + h[3])) / 2.0, 2.5);
    // Left mean minus right mean over the base width of 2; positive lifts the left side.
    pose.roll = std::atan2(((h[0] + h[2]) - (h[1] + h[3])) / 2.0, 2.0);
    return pose;
}

PreviewRig3D::Vec3 PreviewRig3D::plateToWorld(const Vec3 &l, const PlatePose &pose)
{
    const double cf = std::cos(pose.roll), sf = std::sin(pose.roll);
    const double ct = std::cos(pose.pitch), st = std::sin(pose.pitch);
    // Roll about the y axis comes first, then pitch about x, then the lift. Swapping the rotations
    // would change the result whenever both angles are non-zero.
    const double x = l.x * cf + l.z * sf;
    const double z1 = l.z * cf - l.x * sf;
    return {x, l.y * ct - z1 * st, l.y * st + z1 * ct + pose.height};
}

PreviewRig3D::Projected PreviewRig3D::project(const Vec3 &w, double scale, const QPointF &centre)
{
    const double cy = std::cos(ViewYaw), sy = std::sin(ViewYaw);
    // Larger depth means farther from the viewer; both sorts in this file rely on that.
    const double depth = w.y * cy - w.x * sy;
    Projected out;
    out.screen = QPointF(centre.x() + (w.x * cy + w.y * sy) * scale,
                         centre.y() - (depth * std::sin(ViewTilt) + w.z * std::cos(ViewTilt)) * scale);
    out.depth = depth;
    return out;
}

PreviewRig3D::Vec3 PreviewRig3D::wheelPoint(double t)
{
    // t = 0 is the top of the rim and growing t moves towards +x, the right-hand side.
    return {WheelRadius * std::sin(t), 0.93, 0.72 + WheelRadius * std::cos(t)};
}

PreviewRig3D::Projected PreviewRig3D::toScreen(const Vec3 &world) const
{
    // Uses the scale and centre that paintEvent stores, so they must be set before anything is
    // projected.
    return project(world, m_scale, m_centre);
}

void PreviewRig3D::addBox(const Vec3 &lo, const Vec3 &hi, const QColor &colour, const PlatePose &pose)
{
    const Vec3 local[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    Projected c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = toScreen(plateToWorld(local[i], pose));
    struct Side
    {
        int a, b, cc, d;
        double shade;
    };
    // Corner indices run round each face, so the polygon does not cross itself. Entry 1 is the
    // top, which the loop lightens instead of shading.
    static constexpr Side sides[6] = {{0, 1, 2, 3, 0.55}, {4, 5, 6, 7, 1.0}, {0, 1, 5, 4, 0.8},
                                      {2, 3, 7, 6, 0.7},  {1, 2, 6, 5, 0.65}, {0, 3, 7, 4, 0.75}};
    for (int i = 0; i < 6; ++i) {
        const Side &s = sides[i];
        Face f;
        f.corners = {c[s.a], c[s.b], c[s.cc], c[s.d]};
        f.depth = (c[s.a].depth + c[s.b].depth + c[s.cc].depth + c[s.d].depth) / 4.0;
        // A side with shade 0.8 keeps 0.55 + 0.36 = 0.91 of the colour; the top moves 12 % towards
        // white.
        f.fill = i == 1 ? mix(colour, Qt::white, 0.12) : mix(Qt::black, colour, 0.55 + 0.45 * s.shade);
        m_faces.push_back(f);
    }
}

void PreviewRig3D::drawFaces(QPainter &p)
{
    // Far faces go first so that nearer ones paint over them. One mean depth per face is enough
    // for small boxes, but not for a large face beneath others.
    std::sort(m_faces.begin(), m_faces.end(), [](const Face &a, const Face &b) { return a.depth > b.depth; });
    for (const Face &f : m_faces) {
        QPointF poly[4];
        for (int i = 0; i < 4; ++i)
            poly[i] = f.corners[size_t(i)].screen;
        p.setPen(QPen(mix(f.fill, Qt::black, 0.25), 1));
        p.setBrush(f.fill);
        p.drawPolygon(poly, 4);
    }
    // Empties the batch, otherwise the next drawFaces call would paint these faces again over
    // later ones.
    m_faces.clear();
}

void PreviewRig3D::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    previewpaint::background(p, this);
    previewpaint::caption(p, this, tr("3DOF rig"), captionValue());

    m_scale = scaleFor(size());
    m_centre = QPointF(width() * 0.5, height() * 0.7);
    const PlatePose pose = platePose(m_actuators);

    const QColor body = m_live ? kivo::theme::primary : kivo::theme::inkDisabled;
    const QColor plate = m_live ? kivo::theme::inkMuted : kivo::theme::border;

    // Floor.
    const Vec3 floor[4] = {{-1.25, -1.5, 0}, {1.25, -1.5, 0}, {1.25, 1.5, 0}, {-1.25, 1.5, 0}};
    QPointF floorPoly[4];
    for (int i = 0; i < 4; ++i)
        floorPoly[i] = toScreen(floor[i]).screen;
    p.setPen(Qt::NoPen);
    p.setBrush(kivo::theme::border);
    p.drawPolygon(floorPoly, 4);

    // Actuators, farthest first.
    std::array<int, 4> order{0, 1, 2, 3};
    // Compares the fixed floor points, so the order does not depend on the plate's pose.
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        return toScreen({kBases[a][0], kBases[a][1], 0}).depth > toScreen({kBases[b][0], kBases[b][1], 0}).depth;
    });
    for (int i : order) {
        const double x = kBases[i][0], y = kBases[i][1];
        const float value = m_actuators[size_t(i)];
        p.setPen(QPen(kivo::theme::inkSecondary, 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(toScreen({x, y, 0}).screen, toScreen({x, y, 0.45}).screen);
        QColor rod;
        // The 0.9 limit equals PreviewActuators::NearEndStop but is written separately; change
        // both together to keep the colours in step. Below it the rod blends by size, so 0.5 in
        // either direction is halfway to the accent colour.
        if (!m_live)
            rod = kivo::theme::inkDisabled;
        else if (std::abs(value) > 0.9f)
            rod = kivo::theme::danger;
        else
            rod = mix(kivo::theme::inkMuted, kivo::theme::accent, std::abs(value));
        p.setPen(QPen(rod, 5, Qt::SolidLine, Qt::RoundCap));
        // Starts at 0.4, inside the sleeve that ends at 0.45, so no gap shows, and ends at the
        // moving plate corner.
        p.drawLine(toScreen({x, y, 0.4}).screen, toScreen(plateToWorld({x, y, 0}, pose)).screen);
    }

    addBox({-1, -1.25, -0.08}, {1, 1.25, 0}, plate, pose);
    // Painted before the boxes standing on it are added: sorted together, the wide plate's mean
    // depth could put it over them.
    drawFaces(p);

    addBox({-0.42, -0.55, 0}, {0.42, 0.35, 0.22}, body, pose);
    addBox({-0.42, -0.72, 0}, {0.42, -0.52, 1.05}, body, pose);
    addBox({-0.06, 0.95, 0}, {0.06, 1.07, 0.62}, body, pose);
    drawFaces(p);

    // Steering wheel.
    const double w = m_wheelAngle * M_PI / 180.0;
    auto rim = [&](double t) { return toScreen(plateToWorld(wheelPoint(t), pose)).screen; };
    QPainterPath ring;
    for (int k = 0; k <= 48; ++k) {
        // k = 48 returns to the starting point and closes the ring.
        const QPointF pt = rim(k / 48.0 * 2 * M_PI + w);
        if (k == 0)
            ring.moveTo(pt);
        else
            ring.lineTo(pt);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kivo::theme::primary, 5));
    p.drawPath(ring);
    const QPointF hub = toScreen(plateToWorld({0, 0.93, 0.72}, pose)).screen;
    p.setPen(QPen(kivo::theme::primary, 3));
    // Spokes sit a quarter turn to each side of the rim mark and opposite it, so all turn with the
    // wheel angle.
    for (double t : {w + 1.5708, w - 1.5708, w + 3.14159})
        p.drawLine(hub, rim(t));
    p.setPen(Qt::NoPen);
    p.setBrush(kivo::theme::danger);
    p.drawEllipse(rim(w), 4, 4);
}

} // namespace velarc
