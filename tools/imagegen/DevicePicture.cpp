/*
 * Draws one calibration orientation as an image. A fixed rounded-box shape is rotated by one of
 * six pose matrices, lifted so its lowest point touches z = 0, and projected through an
 * orthographic camera fitted to the table and a fixed highest point, so every pose shares one
 * scale and framing. render paints back to front: background, table, shadow, arrows pointing away,
 * the body faces facing the viewer with their edges, face details, then the remaining arrows, axis
 * letters and caption. Hidden faces are dropped by the sign of their normal towards the camera,
 * not by sorting. The constructor clamps the pose to 1..POSE_COUNT, and title, subtitle and render
 * index the tables with it minus one.
 */
#include "DevicePicture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Device shape, in device units: half-length along X, half-width along Y, half-thickness along Z,
// and the radius of the rounded corners seen from above.
constexpr float HALF[3] = {1.5f, 0.95f, 0.32f};
// Must stay below HALF[0] and HALF[1], or the corner centres in outline would cross over.
constexpr float CORNER_RADIUS = 0.35f;
// Each corner gets CORNER_SEGMENTS + 1 points, so the outline has 4 × 11 = 44; the straight sides
// are the gaps between one corner's last point and the next corner's first.
constexpr int CORNER_SEGMENTS = 10;
// Measured from the face the axis leaves through, so a tip lies HALF[a] + 1.5 from the device
// centre.
constexpr float ARROW_LENGTH = 1.5f;

// The table top: z = 0, this large, this thick.
constexpr float TABLE_HALF_X = 2.8f;
constexpr float TABLE_HALF_Y = 2.2f;
constexpr float TABLE_THICKNESS = 0.28f;
// In X up the centre is lifted 1.5 and the X tip reaches 1.5 + 1.5 + 1.5 = 4.5, below this value.
constexpr float HIGHEST_POINT = 5.0f; // above every arrow tip and its letter: one scale for all pictures

// Indexed by device axis, in the same order as AXIS_LETTERS; the caption also takes the colour of
// the pose's axis.
const QColor AXIS_COLOURS[3] = {QColor(0xD6, 0x28, 0x28), QColor(0x2F, 0x9E, 0x44), QColor(0x1C, 0x64, 0xF2)};
const char *const AXIS_LETTERS[3] = {"X", "Y", "Z"};
const QColor BODY_COLOUR(0x4A, 0x55, 0x68);
const QColor BODY_EDGE(0x2D, 0x37, 0x48);

// Device-to-world rotations: column a is device axis a in table coordinates. The calibration
// orientation reads +1 G on its axis, so that axis points up.
constexpr float POSES[DevicePicture::POSE_COUNT][3][3] = {
    {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},  // X up
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  // Y up
    {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  // X down
    {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // Y down
    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, // Z down
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // Z up
};
// Which device axis reads ±1 G in a pose and whether it points up; title, subtitle, the thicker
// arrow and the caption colour come from it.
struct PoseName
{
    int axis;
    bool up;
};
// Each entry must match the column of POSES whose z is ±1: pose 3 has column 0 = (0, 0, −1), hence
// {0, false}.
constexpr PoseName POSE_NAMES[DevicePicture::POSE_COUNT] = {{0, true}, {1, true}, {0, false},
                                                            {1, false}, {2, false}, {2, true}};

// An orthographic camera above and in front of the table.
class Camera
{
public:
    Camera(float azimuthDeg, float elevationDeg)
    {
        // With the −55° and 32° used in render the camera direction is about (0.49, −0.69, 0.53):
        // in front (negative y), to the right and above.
        const float az = azimuthDeg * std::numbers::pi_v<float> / 180;
        const float el = elevationDeg * std::numbers::pi_v<float> / 180;
        m_toCamera = QVector3D(std::cos(el) * std::cos(az), std::cos(el) * std::sin(az), std::sin(el));
        const QVector3D forward = -m_toCamera;
        // Crossing with world z keeps right horizontal; this needs an elevation below 90°, where
        // forward would be parallel to z and the product zero.
        m_right = QVector3D::crossProduct(forward, QVector3D(0, 0, 1)).normalized();
        // Perpendicular to right and forward with a positive z part, so world z always projects
        // straight up on screen.
        m_up = QVector3D::crossProduct(m_right, forward).normalized();
    }

    // Chooses scale and offset so the projected bounding box of points fills area with its aspect
    // kept, centred; only right and up are used, so depth plays no part.
    void fit(const std::vector<QVector3D> &points, const QRectF &area)
    {
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const QVector3D &p : points) {
            const float x = QVector3D::dotProduct(p, m_right), y = QVector3D::dotProduct(p, m_up);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        // The smaller ratio keeps the box inside both sides of area; the points must span both
        // screen directions or this divides by zero.
        m_scale = std::min(float(area.width()) / (maxX - minX), float(area.height()) / (maxY - minY));
        // Screen y grows downward, hence the plus here and the minus in project.
        m_offset = QPointF(area.center().x() - m_scale * (minX + maxX) / 2, area.center().y() + m_scale * (minY + maxY) / 2);
    }

    QPointF project(const QVector3D &p) const
    {
        return {m_offset.x() + m_scale * QVector3D::dotProduct(p, m_right),
                m_offset.y() - m_scale * QVector3D::dotProduct(p, m_up)};
    }
    QPolygonF project(const std::vector<QVector3D> &points) const
    {
        QPolygonF polygon;
        for (const QVector3D &p : points)
            polygon << project(p);
        return polygon;
    }
    // The small margin counts faces seen edge-on as not facing.
    bool faces(const QVector3D &normal) const { return QVector3D::dotProduct(normal, m_toCamera) > 1e-4f; }
    float depth(const QVector3D &p) const { return QVector3D::dotProduct(p, m_toCamera); }
    float scale() const { return m_scale; }

private:
    QVector3D m_toCamera;
    QVector3D m_right;
    QVector3D m_up;
    float m_scale = 1;
    QPointF m_offset;
};

QColor shaded(const QColor &base, const QVector3D &normal)
{
    static const QVector3D light = QVector3D(-0.35f, -0.55f, 0.85f).normalized();
    const float lambert = std::max(0.0f, QVector3D::dotProduct(normal, light));
    // k runs from 0.55 for faces turned from the light up to 1.15 facing it; a top face with
    // normal (0, 0, 1) gets 0.55 + 0.6 × 0.79 ≈ 1.03, and each channel is clipped at 1.
    const float k = 0.55f + 0.6f * lambert;
    return QColor::fromRgbF(std::min(1.0f, base.redF() * k), std::min(1.0f, base.greenF() * k),
                            std::min(1.0f, base.blueF() * k));
}

// The device's outline seen from above (device XY plane), counter-clockwise.
std::vector<QPointF> outline()
{
    std::vector<QPointF> points;
    const float cx[4] = {1, -1, -1, 1};
    const float cy[4] = {1, 1, -1, -1};
    for (int corner = 0; corner < 4; ++corner) {
        const QPointF centre((HALF[0] - CORNER_RADIUS) * cx[corner], (HALF[1] - CORNER_RADIUS) * cy[corner]);
        for (int i = 0; i <= CORNER_SEGMENTS; ++i) {
            // Corner c sweeps from c × 90° to (c + 1) × 90°, so the points run counter-clockwise
            // starting at the +X+Y corner.
            const double a = (corner + double(i) / CORNER_SEGMENTS) * std::numbers::pi / 2;
            points.emplace_back(centre + QPointF(std::cos(a), std::sin(a)) * CORNER_RADIUS);
        }
    }
    return points;
}

// Andrew's monotone chain.
QPolygonF convexHull(QPolygonF points)
{
    // The monotone chain needs the points ordered by x, then by y.
    std::sort(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) {
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    });
    const auto cross = [](const QPointF &o, const QPointF &a, const QPointF &b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    // Room for both chains; the upper chain ends by repeating the first point, which the final
    // resize drops.
    QPolygonF hull(2 * points.size());
    qsizetype k = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Popping on cross ≤ 0 removes clockwise and collinear turns, leaving a counter-clockwise
        // hull without collinear points.
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // t is the lower chain's length plus one, so the upper pass never pops into the lower chain.
    for (qsizetype i = points.size() - 2, t = k + 1; i >= 0; --i) {
        while (k >= t && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    // The max keeps an empty input at size 0 instead of −1; a single point also gives an empty
    // hull.
    hull.resize(std::max<qsizetype>(k - 1, 0));
    return hull;
}

// Draws a shaft and a triangular head ending at to; solid arrows get a white halo under the shaft
// and a white rim on the head, dashed ones a lighter fill.
void drawArrow(QPainter &p, const QPointF &from, const QPointF &to, const QColor &colour, qreal width, bool dashed)
{
    const QLineF line(from, to);
    // Arrows shorter than a pixel, such as an axis pointing along the view, are skipped, which
    // also keeps the division below away from zero.
    if (line.length() < 1)
        return;
    const QPointF unit = (to - from) / line.length();
    const QPointF normal(-unit.y(), unit.x());
    // The head grows with the width: 6 px gives 27 px, 4 px gives 22 px.
    const qreal head = 12 + 2.5 * width;
    // The shaft stops at the head's base so its cap does not show through the tip.
    const QPointF base = to - unit * head;

    QPen halo(QColor(255, 255, 255, 200), width + 4, Qt::SolidLine, Qt::RoundCap);
    QPen pen(colour, width, dashed ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap);
    if (!dashed) {
        p.setPen(halo);
        p.drawLine(from, base);
    }
    p.setPen(pen);
    p.drawLine(from, base);

    QPolygonF tip;
    tip << to << base + normal * (head * 0.45) << base - normal * (head * 0.45);
    p.setPen(QPen(dashed ? colour : QColor(255, 255, 255, 200), 1.5));
    p.setBrush(dashed ? colour.lighter(135) : colour);
    p.drawPolygon(tip);
}

void drawLabel(QPainter &p, const QPointF &at, const QString &text, const QColor &colour, int pixelSize)
{
    QFont font = p.font();
    font.setPixelSize(pixelSize);
    font.setBold(true);
    QPainterPath path;
    const QFontMetricsF metrics(font);
    // Shifts by half the advance and half the cap height so the text is centred on at in both
    // directions.
    path.addText(at - QPointF(metrics.horizontalAdvance(text) / 2, -metrics.capHeight() / 2), font, text);
    // A wide white outline first, then the fill without a pen on top, keeps the letters readable
    // over arrows and faces.
    p.setPen(QPen(QColor(255, 255, 255, 230), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

} // namespace

// Out-of-range poses are clamped, so 0 becomes 1 and 9 becomes 6, keeping every lookup with m_pose
// − 1 in range.
DevicePicture::DevicePicture(int pose)
    : m_pose(std::clamp(pose, 1, POSE_COUNT))
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m_rotation[r][c] = POSES[m_pose - 1][r][c];
}

// Reads column axis of the rotation, so axis must be 0, 1 or 2.
QVector3D DevicePicture::deviceAxisInWorld(int axis) const
{
    return {m_rotation[0][axis], m_rotation[1][axis], m_rotation[2][axis]};
}

QString DevicePicture::title() const
{
    const PoseName &n = POSE_NAMES[m_pose - 1];
    // Pose 5 gives "Z down".
    return QStringLiteral("%1 %2").arg(QLatin1String(AXIS_LETTERS[n.axis]), n.up ? QStringLiteral("up") : QStringLiteral("down"));
}

QString DevicePicture::subtitle() const
{
    static const char *const colourNames[3] = {"red", "green", "blue"};
    const PoseName &n = POSE_NAMES[m_pose - 1];
    // Pose 4 gives "The Y axis (green arrow) points down into the table".
    return QStringLiteral("The %1 axis (%2 arrow) points %3")
        .arg(QLatin1String(AXIS_LETTERS[n.axis]), QLatin1String(colourNames[n.axis]),
             n.up ? QStringLiteral("up") : QStringLiteral("down into the table"));
}

QImage DevicePicture::render(const QSize &size) const
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Background.
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0xF7, 0xF9, 0xFC));
    sky.setColorAt(1, QColor(0xE2, 0xE8, 0xF0));
    p.fillRect(image.rect(), sky);

    // Where the device is: rotated, then lifted so that it rests on the table.
    const auto toWorld = [this](const QVector3D &d) {
        return QVector3D(m_rotation[0][0] * d.x() + m_rotation[0][1] * d.y() + m_rotation[0][2] * d.z(),
                         m_rotation[1][0] * d.x() + m_rotation[1][1] * d.y() + m_rotation[1][2] * d.z(),
                         m_rotation[2][0] * d.x() + m_rotation[2][1] * d.y() + m_rotation[2][2] * d.z());
    };
    const std::vector<QPointF> rim = outline();
    // The lowest world z over both caps sets lift: X up gives −1.5 and a lift of 1.5, Z up gives
    // −0.32 and a lift of 0.32.
    float lowest = 1e9f;
    for (const QPointF &q : rim)
        for (float z : {-HALF[2], HALF[2]})
            lowest = std::min(lowest, toWorld(QVector3D(float(q.x()), float(q.y()), z)).z());
    const QVector3D lift(0, 0, -lowest);
    const auto place = [&](const QVector3D &d) { return toWorld(d) + lift; };

    Camera camera(-55, 32);
    const float tx = TABLE_HALF_X, ty = TABLE_HALF_Y, tz = TABLE_THICKNESS;
    // Fits the table corners and a point at HIGHEST_POINT, never the device, so every pose gets
    // the same scale; the top 110 px stay free for the caption.
    camera.fit({{tx, ty, 0}, {-tx, ty, 0}, {-tx, -ty, -tz}, {tx, -ty, -tz}, {tx, ty, -tz}, {0, 0, HIGHEST_POINT}},
               QRectF(40, 110, size.width() - 80, size.height() - 130));

    // Table: top and the two sides that face the viewer.
    const QColor wood(0xD9, 0xB9, 0x8C);
    const std::vector<QVector3D> top = {{tx, ty, 0}, {-tx, ty, 0}, {-tx, -ty, 0}, {tx, -ty, 0}};
    const std::vector<QVector3D> front = {{-tx, -ty, 0}, {tx, -ty, 0}, {tx, -ty, -tz}, {-tx, -ty, -tz}};
    const std::vector<QVector3D> side = {{tx, -ty, 0}, {tx, ty, 0}, {tx, ty, -tz}, {tx, -ty, -tz}};
    // Front and right side first and the top last, so the top's outline covers their shared edges.
    p.setPen(QPen(wood.darker(150), 1.2));
    p.setBrush(wood.darker(125));
    p.drawPolygon(camera.project(front));
    p.setBrush(wood.darker(112));
    p.drawPolygon(camera.project(side));
    QLinearGradient grain(camera.project(top[1]), camera.project(top[3]));
    grain.setColorAt(0, wood.lighter(106));
    grain.setColorAt(1, wood);
    p.setBrush(grain);
    p.drawPolygon(camera.project(top));

    // Shadow: the device thrown onto the table by a light from above, behind and to the left.
    {
        // Not normalised: only its ratio to z is used.
        const QVector3D lightDir(0.08f, 0.14f, 1.0f);
        QPolygonF footprint;
        for (const QPointF &q : rim) {
            for (float z : {-HALF[2], HALF[2]}) {
                const QVector3D w = place(QVector3D(float(q.x()), float(q.y()), z));
                // Slides each point along the light ray down to z = 0; a point at z = 3 moves by
                // 0.24 in −x and 0.42 in −y.
                const QVector3D onTable = w - lightDir * (w.z() / lightDir.z());
                footprint << camera.project(QVector3D(onTable.x(), onTable.y(), 0));
            }
        }
        // The box is convex, so the hull of its 88 projected corners is the outline of its shadow.
        const QPolygonF hull = convexHull(footprint);
        p.setBrush(Qt::NoBrush);
        // Five translucent strokes of shrinking width stack up, darkest at the outline where all
        // five overlap, giving a soft edge.
        for (int i = 5; i >= 1; --i) {
            p.setPen(QPen(QColor(40, 30, 20, 14), i * 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolygon(hull);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 30, 20, 70));
        p.drawPolygon(hull);
    }

    // Axis arrows: from the middle of the face each axis leaves through.
    const QVector3D centre = lift;
    struct Arrow
    {
        int axis;
        QPointF from, to;
        bool behind, down;
    };
    std::vector<Arrow> arrows;
    for (int a = 0; a < 3; ++a) {
        const QVector3D dir = deviceAxisInWorld(a);
        // The arrow starts at the face the axis leaves through and ends ARROW_LENGTH beyond it.
        const QVector3D start = centre + dir * HALF[a];
        const QVector3D end = centre + dir * (HALF[a] + ARROW_LENGTH);
        // behind: the axis points away from the camera, so the body may cover its arrow; down: it
        // points into the table (world z below −0.5).
        arrows.push_back({a, camera.project(start), camera.project(end), !camera.faces(dir), dir.z() < -0.5f});
    }
    const PoseName &name = POSE_NAMES[m_pose - 1];
    // The axis named by the pose gets the thicker arrow.
    const auto arrowWidth = [&](int axis) { return axis == name.axis ? 6.0 : 4.0; };
    const auto arrowLabel = [&](const Arrow &a) {
        // The max guards a zero-length arrow; the letter sits 20 px past the tip along the arrow's
        // direction.
        const QPointF unit = (a.to - a.from) / std::max(1.0, QLineF(a.from, a.to).length());
        drawLabel(p, a.to + unit * 20, QLatin1String(AXIS_LETTERS[a.axis]), AXIS_COLOURS[a.axis], 26);
    };
    for (const Arrow &a : arrows) {
        // Arrows pointing away are drawn solid before the body, which covers their hidden part;
        // the same arrows are drawn dashed over it later.
        if (a.behind && !a.down)
            drawArrow(p, a.from, a.to, AXIS_COLOURS[a.axis], arrowWidth(a.axis), false);
    }

    // Device body: end caps (top and bottom faces) and the side strips, each if it faces the viewer.
    struct Face
    {
        std::vector<QVector3D> points;
        QVector3D normal;
    };
    std::vector<Face> faces;
    // faces[0] is the +Z cap and faces[1] the −Z cap; the edge pass below relies on that order.
    for (float sign : {1.0f, -1.0f}) {
        Face cap;
        for (const QPointF &q : rim)
            cap.points.push_back(place(QVector3D(float(q.x()), float(q.y()), sign * HALF[2])));
        cap.normal = toWorld(QVector3D(0, 0, sign));
        faces.push_back(cap);
    }
    for (size_t i = 0; i < rim.size(); ++i) {
        const QPointF &a = rim[i];
        const QPointF &b = rim[(i + 1) % rim.size()];
        const QPointF mid = (a + b) / 2;
        // Perpendicular to the edge; flipped when it points towards the device centre, so every
        // strip normal points outward.
        QPointF n(b.y() - a.y(), -(b.x() - a.x()));
        if (n.x() * mid.x() + n.y() * mid.y() < 0)
            n = -n;
        const QVector3D normal = QVector3D(float(n.x()), float(n.y()), 0).normalized();
        Face strip;
        strip.points = {place(QVector3D(float(a.x()), float(a.y()), HALF[2])), place(QVector3D(float(b.x()), float(b.y()), HALF[2])),
                        place(QVector3D(float(b.x()), float(b.y()), -HALF[2])), place(QVector3D(float(a.x()), float(a.y()), -HALF[2]))};
        strip.normal = toWorld(normal);
        faces.push_back(strip);
    }
    // The body is convex, so faces that face the viewer never overlap and culling alone gives the
    // right picture without depth sorting.
    for (const Face &f : faces) {
        if (!camera.faces(f.normal))
            continue;
        const QColor colour = shaded(BODY_COLOUR, f.normal);
        p.setPen(QPen(colour, 1.0)); // hides the seams between strips
        p.setBrush(colour);
        p.drawPolygon(camera.project(f.points));
    }
    // Crisp edges: the rims of the visible caps and the silhouette.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(BODY_EDGE, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPolygonF all;
    // Both caps feed the silhouette whether visible or not; only the caps that face the viewer get
    // their rim drawn.
    for (int c = 0; c < 2; ++c) {
        const QPolygonF cap = camera.project(faces[size_t(c)].points);
        all << cap;
        if (camera.faces(faces[size_t(c)].normal))
            p.drawPolygon(cap);
    }
    // The body is convex and spans the two caps, so the hull of both projected caps is its
    // outline.
    p.drawPolygon(convexHull(all));

    // Details on the faces, drawn when their face is visible.
    const auto facePoint = [&](float x, float y, float z) { return camera.project(place(QVector3D(x, y, z))); };
    // A 48-point circle on the face whose normal is device axis axisNormal, on its sign side; u
    // and v run along the next two axes in cyclic order, so for axis 2 they are x and y.
    const auto ellipseOn = [&](int axisNormal, float sign, float u, float v, float radius) {
        QPolygonF circle;
        for (int i = 0; i < 48; ++i) {
            const double t = 2 * std::numbers::pi * i / 48;
            float c[3];
            const int ua = (axisNormal + 1) % 3, va = (axisNormal + 2) % 3;
            c[axisNormal] = sign * HALF[axisNormal] * 1.001f;
            c[ua] = u + radius * float(std::cos(t));
            c[va] = v + radius * float(std::sin(t));
            circle << facePoint(c[0], c[1], c[2]);
        }
        return circle;
    };
    // The device's +Z normal in the world; whether it or its opposite faces the camera decides
    // which cap's details are drawn.
    const QVector3D up = toWorld(QVector3D(0, 0, 1));
    if (camera.faces(up)) {
        // Logo dot and name on the +Z face, reading along +X.
        p.setPen(QPen(QColor(255, 255, 255, 220), 2));
        p.setBrush(QColor(0xF6, 0xAD, 0x55));
        p.drawPolygon(ellipseOn(2, 1, -1.0f, 0.45f, 0.2f));
        QFont font = p.font();
        font.setPixelSize(40);
        font.setBold(true);
        font.setLetterSpacing(QFont::PercentageSpacing, 115);
        const QString name = QStringLiteral("ZEPHLIN");
        const QFontMetricsF metrics(font);
        const QRectF textRect(0, 0, metrics.horizontalAdvance(name), metrics.height());
        QPolygonF src, dst;
        src << textRect.topLeft() << textRect.topRight() << textRect.bottomRight() << textRect.bottomLeft();
        // The name fills this device rectangle on the +Z face, towards the −Y side.
        const float x0 = -0.75f, x1 = 1.05f, y0 = -0.78f, y1 = -0.36f;
        const float z = HALF[2] * 1.001f;
        // The text's top-left maps to (x0, y1), so its top edge faces +Y and it reads along +X.
        dst << facePoint(x0, y1, z) << facePoint(x1, y1, z) << facePoint(x1, y0, z) << facePoint(x0, y0, z);
        QTransform transform;
        // Maps the flat text rectangle onto the projected face quad; if no mapping exists the name
        // is left out.
        if (QTransform::quadToQuad(src, dst, transform)) {
            // save and restore keep this transform and font from reaching later drawing.
            p.save();
            p.setTransform(transform);
            p.setFont(font);
            p.setPen(QColor(0xE2, 0xE8, 0xF0));
            p.drawText(textRect, Qt::AlignCenter, name);
            p.restore();
        }
    }
    // Shown when the −Z face turns to the camera, as in Z down.
    if (camera.faces(-up)) {
        // Bottom: four screws and a label.
        p.setPen(QPen(QColor(0x71, 0x80, 0x96), 1.5));
        p.setBrush(QColor(0xA0, 0xAE, 0xC0));
        QPolygonF label;
        const float z = -HALF[2] * 1.001f;
        label << facePoint(-0.7f, 0.4f, z) << facePoint(0.7f, 0.4f, z) << facePoint(0.7f, -0.4f, z) << facePoint(-0.7f, -0.4f, z);
        p.drawPolygon(label);
        p.setBrush(QColor(0x1A, 0x20, 0x2C));
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f})
                p.drawPolygon(ellipseOn(2, -1, sx * (HALF[0] - 0.38f), sy * (HALF[1] - 0.33f), 0.07f));
    }
    // The slots lie in the y–z plane just outside the +X face.
    if (camera.faces(toWorld(QVector3D(1, 0, 0)))) {
        // USB port on the +X end.
        const float x = HALF[0] * 1.002f;
        const auto slot = [&](float hy, float hz) {
            QPolygonF s;
            s << facePoint(x, -hy, -hz) << facePoint(x, hy, -hz) << facePoint(x, hy, hz) << facePoint(x, -hy, hz);
            return s;
        };
        p.setPen(QPen(QColor(0x71, 0x80, 0x96), 1.5));
        p.setBrush(QColor(0xCB, 0xD5, 0xE0));
        // A lighter shell 0.68 × 0.26 device units, then a dark opening 0.52 × 0.14 inside it.
        p.drawPolygon(slot(0.34f, 0.13f));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1A, 0x20, 0x2C));
        p.drawPolygon(slot(0.26f, 0.07f));
    }

    // Arrows in front, then, dashed, the parts hidden by the device or the table.
    for (const Arrow &a : arrows) {
        // The dashes over the body show the hidden part; over the solid part drawn earlier they
        // simply merge.
        if (a.behind && !a.down)
            drawArrow(p, a.from, a.to, AXIS_COLOURS[a.axis], arrowWidth(a.axis), true);
    }
    for (const Arrow &a : arrows) {
        // Arrows towards the camera go after the body so they lie on top of it.
        if (!a.behind && !a.down)
            drawArrow(p, a.from, a.to, AXIS_COLOURS[a.axis], arrowWidth(a.axis), false);
    }
    for (const Arrow &a : arrows) {
        // Arrows into the table are only ever drawn dashed, after the table and body, so they show
        // through both.
        if (a.down)
            drawArrow(p, a.from, a.to, AXIS_COLOURS[a.axis], arrowWidth(a.axis), true);
    }
    // Letters last, so no arrow or face covers them.
    for (const Arrow &a : arrows)
        arrowLabel(a);

    // "up" marker at the right.
    {
        // World z projects straight up on screen, so this fixed 130 px vertical arrow is true up
        // in every pose.
        const QPointF base(size.width() - 70, 330), tip(size.width() - 70, 200);
        drawArrow(p, base, tip, QColor(0x71, 0x80, 0x96), 4, false);
        drawLabel(p, base + QPointF(0, 26), QStringLiteral("up"), QColor(0x71, 0x80, 0x96), 22);
    }

    // Caption.
    QFont titleFont = p.font();
    titleFont.setPixelSize(44);
    titleFont.setBold(true);
    p.setFont(titleFont);
    const QString titleText = title();
    // The title takes the colour of the pose's axis arrow.
    p.setPen(AXIS_COLOURS[name.axis]);
    p.drawText(QRectF(36, 20, size.width() - 72, 56), Qt::AlignLeft | Qt::AlignVCenter, titleText);
    QFont subFont = p.font();
    subFont.setPixelSize(22);
    subFont.setBold(false);
    p.setFont(subFont);
    p.setPen(QColor(0x2D, 0x37, 0x48));
    p.drawText(QRectF(38, 74, size.width() - 72, 30), Qt::AlignLeft | Qt::AlignVCenter, subtitle());

    // Ends painting before the image is returned.
    p.end();
    return image;
}
