/*
 * Draws a 3D line plot onto a QPainter by orthographic projection. view_init and set_named_view
 * store the elevation and azimuth, and set_grid_pen the grid pen; render reads that state and
 * never changes it, so settings made before a render show in that render. render finds the data
 * limits per axis and maps them into a box whose half-extents are BOX_ASPECT. It then draws the
 * back panes, the optional grid, the data lines, one ticked and labelled edge per axis, the titles
 * and the legend, in that order, so later parts lie on top. nice_ticks supplies the tick values
 * for both the grid and the axis edges.
 */
#include "Axes3D.h"

#include "PlainTicker.h"
#include "PlotStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using Vec = std::array<double, 3>;

constexpr Vec BOX_ASPECT = {1.0, 1.0, 0.75}; // half-extents of the drawn box per axis
// Length of each tick mark; it is also counted in the distance from a tick to its label.
constexpr double TICK_LENGTH_PT = 3.5;

double dot(const Vec &a, const Vec &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// An orthographic view: a point's page position is its components along right and up, scaled and
// shifted by origin. The up component is negated because page y grows downward.
struct Projection
{
    Vec right;
    Vec up;
    Vec eye;
    double scale = 1.0;
    QPointF origin;

    QPointF operator()(const Vec &p) const
    {
        return origin + QPointF(dot(p, right) * scale, -dot(p, up) * scale);
    }
    // Same mapping without scale or origin, for measuring how far the box extends on the page
    // before the scale is chosen.
    QPointF direction(const Vec &d) const { return QPointF(dot(d, right), -dot(d, up)); }
};

// The screen directions of a view from `elevation` and `azimuth` (degrees): right and up on the
// screen, and the direction towards the eye.
Projection view_projection(double elevation, double azimuth)
{
    // Example: elevation 90, azimuth -90 gives right {1,0,0}, up {0,1,0} and eye {0,0,1}, so x
    // runs right, y runs up and the view looks down the z axis.
    const double e = radians(elevation);
    const double a = radians(azimuth);
    Projection proj;
    proj.right = {-std::sin(a), std::cos(a), 0.0};
    proj.up = {-std::sin(e) * std::cos(a), -std::sin(e) * std::sin(a), std::cos(e)};
    proj.eye = {std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
    return proj;
}

} // namespace

bool Axes3D::set_named_view(const QString &name)
{
    // Unknown names leave the view unchanged and return false. "XZ" (0, -90) gives right {1,0,0},
    // up {0,0,1}; "YZ" (0, 0) gives right {0,1,0}, up {0,0,1}.
    if (name == QLatin1String("XY"))
        view_init(90.0, -90.0);
    else if (name == QLatin1String("XZ"))
        view_init(0.0, -90.0);
    else if (name == QLatin1String("YZ"))
        view_init(0.0, 0.0);
    else
        return false;
    return true;
}

// Only stored; the projection is rebuilt from these angles on each render and project_direction
// call.
void Axes3D::view_init(double elevation, double azimuth)
{
    m_elevation = elevation;
    m_azimuth = azimuth;
}

// Takes effect only while m_grid is on. The width feeds both the pen and the dash pattern in
// render.
void Axes3D::set_grid_pen(const QColor &colour, double widthPt, bool dashed)
{
    m_gridColour = colour;
    m_gridWidth = widthPt;
    m_gridDashed = dashed;
}

// Unlike Projection::direction, the up component is not negated, so positive means up on the
// screen. Components below 1e-12 become exactly zero; in the XY view, cos(90°) leftovers of about
// 6e-17 would otherwise show.
QPointF Axes3D::project_direction(const std::array<double, 3> &direction) const
{
    const Projection proj = view_projection(m_elevation, m_azimuth);
    auto clean = [](double v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
    return QPointF(clean(dot(direction, proj.right)), clean(dot(direction, proj.up)));
}

// Aims at about five intervals. The step is the first of 1, 2, 2.5, 5 and 10 times the power of
// ten below raw that is at least raw. Example: 0 to 7 gives raw 1.4, magnitude 1, step 2 and ticks
// 0, 2, 4, 6. An empty, reversed or non-finite range yields just {lower}.
QList<double> Axes3D::nice_ticks(double lower, double upper)
{
    if (!(upper > lower) || !std::isfinite(lower) || !std::isfinite(upper))
        return {lower};
    const double raw = (upper - lower) / 5.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = m * magnitude;
        if (step >= raw)
            break;
    }
    QList<double> ticks;
    // The 1e-9 tolerance keeps a bound that is a multiple of step, up to rounding, as a tick. The
    // loop is capped at 100 ticks.
    const double first = std::ceil(lower / step - 1e-9);
    for (int i = 0; i < 100; ++i) {
        const double t = (first + i) * step;
        if (t > upper + step * 1e-9)
            break;
        // Snaps near-zero sums such as 5.5e-17 to an exact 0 so they don't show as tiny values.
        ticks.append(std::abs(t) < step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

void Axes3D::render(QPainter &painter, const QRectF &area) const
{
    // Saved here and restored at the end, so the pens, brushes and fonts set below don't leak to
    // the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(area, Qt::white);

    const QFont font = m_font;
    QFont titleFont = font;
    titleFont.setPointSizeF(font.pointSizeF() * TITLE_FONT_SCALE);
    // Measured against the painter's device so text sizes match what is drawn there.
    const QFontMetricsF metrics(font, painter.device());
    const QFontMetricsF titleMetrics(titleFont, painter.device());
    const double pad = 0.4 * font.pointSizeF();

    // Data limits with a small margin, mapped onto the box [-aspect, aspect] per axis.
    Vec lower{}, upper{};
    // Limits start inverted so the first finite coordinate sets both. Non-finite coordinates are
    // skipped one component at a time.
    for (int k = 0; k < 3; ++k) {
        lower[k] = std::numeric_limits<double>::infinity();
        upper[k] = -std::numeric_limits<double>::infinity();
    }
    for (const Line &line : m_lines)
        for (const Vec &p : line.points)
            for (int k = 0; k < 3; ++k)
                if (std::isfinite(p[k])) {
                    lower[k] = std::min(lower[k], p[k]);
                    upper[k] = std::max(upper[k], p[k]);
                }
    // An axis with no finite values gets 0 to 1. A flat one is widened by 0.5 each side, then 2 %
    // is added. Example: every z equal to 3 gives 2.5..3.5, then 2.48..3.52.
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(lower[k])) {
            lower[k] = 0.0;
            upper[k] = 1.0;
        }
        if (upper[k] - lower[k] <= 0.0) {
            lower[k] -= 0.5;
            upper[k] += 0.5;
        }
        const double margin = (upper[k] - lower[k]) * 0.02;
        lower[k] -= margin;
        upper[k] += margin;
    }
    // Maps lower..upper linearly onto -aspect..aspect. Example: x limits 0..10 put x = 5 at 0 and
    // x = 10 at 1.
    auto to_box = [&](const Vec &p) {
        Vec b;
        for (int k = 0; k < 3; ++k)
            b[k] = ((p[k] - lower[k]) / (upper[k] - lower[k]) * 2.0 - 1.0) * BOX_ASPECT[k];
        return b;
    };

    Projection proj = view_projection(m_elevation, m_azimuth);

    // Titles above the plot area.
    const double titleHeight = titleMetrics.height() + 2 * pad;
    // Room for tick labels and axis labels around the box.
    const double labelRoom = 2.0 * metrics.height() + metrics.horizontalAdvance(QStringLiteral("-00000")) * 0.6 + 2 * pad;
    // Leaves labelRoom on the left, right and bottom for tick and axis labels, and the title
    // height on top.
    const QRectF plotArea = area.adjusted(labelRoom, titleHeight + pad, -labelRoom, -labelRoom);

    // Scale the projected box into the plot area.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    // The eight box corners come from the three bits of i. The scale is the smaller of the two fit
    // ratios, so the box keeps its shape; origin then centres its projected extent in plotArea.
    for (int i = 0; i < 8; ++i) {
        const Vec c = {(i & 1 ? 1 : -1) * BOX_ASPECT[0], (i & 2 ? 1 : -1) * BOX_ASPECT[1], (i & 4 ? 1 : -1) * BOX_ASPECT[2]};
        const QPointF d = proj.direction(c);
        minX = std::min(minX, d.x());
        maxX = std::max(maxX, d.x());
        minY = std::min(minY, d.y());
        maxY = std::max(maxY, d.y());
    }
    proj.scale = std::min(plotArea.width() / std::max(maxX - minX, 1e-9), plotArea.height() / std::max(maxY - minY, 1e-9));
    proj.origin = plotArea.center() - QPointF((minX + maxX) / 2 * proj.scale, (minY + maxY) / 2 * proj.scale);

    // Back panes: for each axis the face of the box on the side away from the eye.
    Vec paneSide{};
    // Each pane lies on the side of the box away from the eye: if eye[k] is zero or positive, the
    // pane for axis k is at -aspect.
    for (int k = 0; k < 3; ++k)
        paneSide[k] = proj.eye[k] >= 0.0 ? -1.0 : 1.0;
    auto corner = [&](int k, double s, int i, double u, int j, double v) {
        Vec p{};
        p[k] = s * BOX_ASPECT[k];
        p[i] = u * BOX_ASPECT[i];
        p[j] = v * BOX_ASPECT[j];
        return proj(p);
    };
    const QPen edgePen(Qt::black, 0.8);
    for (int k = 0; k < 3; ++k) {
        // A face seen edge-on would collapse into a line. In the XY view, the x and y eye
        // components are about 4e-33, so only the z pane (the floor) is drawn.
        if (std::abs(proj.eye[k]) < 1e-9)
            continue; // seen edge-on
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        QPolygonF face;
        face << corner(k, paneSide[k], i, -1, j, -1) << corner(k, paneSide[k], i, 1, j, -1)
             << corner(k, paneSide[k], i, 1, j, 1) << corner(k, paneSide[k], i, -1, j, 1);
        painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 0.8));
        painter.setBrush(QColor(0xf2, 0xf2, 0xf2));
        painter.drawPolygon(face);
    }

    // Ticks of each axis, and the grid on the two back panes that contain the axis direction.
    std::array<QList<double>, 3> ticks;
    for (int k = 0; k < 3; ++k)
        ticks[k] = nice_ticks(lower[k], upper[k]);
    if (m_grid) {
        QPen gridPen(m_gridColour, m_gridWidth);
        gridPen.setCapStyle(Qt::FlatCap);
        if (m_gridDashed)
            gridPen.setDashPattern({3.7 / std::max(m_gridWidth, 0.1), 1.6 / std::max(m_gridWidth, 0.1)});
        painter.setPen(gridPen);
        painter.setBrush(Qt::NoBrush);
        for (int k = 0; k < 3; ++k) {
            for (double t : ticks[k]) {
                const double n = ((t - lower[k]) / (upper[k] - lower[k]) * 2.0 - 1.0);
                for (int other = 0; other < 3; ++other) {
                    if (other == k || std::abs(proj.eye[other]) < 1e-9)
                        continue;
                    // The axis indices sum to 3, so this gives the remaining one. Example: k = 0
                    // and other = 2 give free = 1, and the line runs across the floor pane along
                    // y.
                    const int free = 3 - k - other;
                    Vec p0{}, p1{};
                    p0[k] = p1[k] = n * BOX_ASPECT[k];
                    p0[other] = p1[other] = paneSide[other] * BOX_ASPECT[other];
                    p0[free] = -BOX_ASPECT[free];
                    p1[free] = BOX_ASPECT[free];
                    painter.drawLine(proj(p0), proj(p1));
                }
            }
        }
    }

    // Data lines, in the order given (later ones on top).
    painter.setBrush(Qt::NoBrush);
    // Lines are not depth-sorted against each other or the box.
    for (const Line &line : m_lines) {
        QPen pen(line.colour, line.widthPt);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        QPainterPath path;
        bool started = false;
        for (const Vec &p : line.points) {
            // A point with any non-finite coordinate breaks the line; the next finite point starts
            // a new subpath with moveTo.
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                started = false;
                continue;
            }
            const QPointF q = proj(to_box(p));
            if (started)
                path.lineTo(q);
            else
                path.moveTo(q);
            started = true;
        }
        painter.drawPath(path);
    }

    // Axis lines with ticks and labels: for each axis, of its four parallel box edges the one that
    // lies lowest on the page (leftmost for an upright axis), on the outline of the box.
    const QPointF centre = proj(Vec{0, 0, 0});
    painter.setFont(font);
    for (int k = 0; k < 3; ++k) {
        Vec unit{};
        unit[k] = BOX_ASPECT[k];
        const QPointF along = proj.direction(unit) * proj.scale;
        // Example: the z axis in the XY view has no page length, so it gets no edge, ticks or
        // label.
        if (std::hypot(along.x(), along.y()) < 1e-6)
            continue; // the axis points at the viewer
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        // Counts as upright when its horizontal page extent is under half its vertical extent.
        const bool upright = std::abs(along.x()) < std::abs(along.y()) * 0.5;
        double bestScore = -1e300;
        double si = -1, sj = -1;
        for (double u : {-1.0, 1.0})
            for (double v : {-1.0, 1.0}) {
                Vec m{};
                m[i] = u * BOX_ASPECT[i];
                m[j] = v * BOX_ASPECT[j];
                const QPointF q = proj(m) - centre;
                // Prefer the edge farthest out; lowest for level axes, leftmost for upright ones.
                const double score = upright ? -q.x() * 1.0 + q.y() * 0.01 : q.y() - std::abs(q.x()) * 0.01;
                if (score > bestScore + 1e-9) {
                    bestScore = score;
                    si = u;
                    sj = v;
                }
            }
        Vec e0{}, e1{}, mid{};
        e0[k] = -BOX_ASPECT[k];
        e1[k] = BOX_ASPECT[k];
        e0[i] = e1[i] = mid[i] = si * BOX_ASPECT[i];
        e0[j] = e1[j] = mid[j] = sj * BOX_ASPECT[j];
        const QPointF p0 = proj(e0), p1 = proj(e1);
        painter.setPen(edgePen);
        painter.drawLine(p0, p1);

        // Outward direction on the page: away from the box centre, perpendicular to the edge.
        QPointF outward = proj(mid) - centre;
        const QPointF dir = (p1 - p0) / std::max(std::hypot((p1 - p0).x(), (p1 - p0).y()), 1e-9);
        outward -= dir * (outward.x() * dir.x() + outward.y() * dir.y());
        double len = std::hypot(outward.x(), outward.y());
        // The edge passes through the centre on the page, so its normal is used instead, turned to
        // point down the page.
        if (len < 1e-6) {
            outward = QPointF(dir.y(), -dir.x());
            if (outward.y() < 0)
                outward = -outward;
            len = 1.0;
        }
        outward /= len;

        // The tick spacing is passed to tick_text with each value; a single tick falls back to 1.
        const double step = ticks[k].size() > 1 ? ticks[k][1] - ticks[k][0] : 1.0;
        double labelReach = 0.0;
        for (double t : ticks[k]) {
            const double n = ((t - lower[k]) / (upper[k] - lower[k]) * 2.0 - 1.0);
            Vec tp = e0;
            tp[k] = n * BOX_ASPECT[k];
            const QPointF base = proj(tp);
            painter.drawLine(base, base + outward * TICK_LENGTH_PT);
            const QString text = tick_text(t, step);
            const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
            // Distance from a tick to its label's centre: tick length, pad, and half the label's
            // extent along outward. Example: outward (0,1) gives 3.5 + pad + height/2.
            const double reach = TICK_LENGTH_PT + pad
                                 + 0.5 * (std::abs(outward.x()) * size.width() + std::abs(outward.y()) * size.height());
            // Adds a second half-extent to reach the label's far side. The largest such value over
            // all ticks places the axis label clear of every tick label.
            labelReach = std::max(labelReach, reach + 0.5 * (std::abs(outward.x()) * size.width() + std::abs(outward.y()) * size.height()));
            const QPointF c = base + outward * reach;
            painter.drawText(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()),
                             Qt::AlignCenter, text);
        }
        // The axis label sits beside the edge midpoint, past labelReach plus pad plus half its own
        // extent.
        if (!m_labels[size_t(k)].isEmpty()) {
            const QString text = m_labels[size_t(k)];
            const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
            const QPointF c = proj(mid) + outward * (labelReach + pad + 0.5 * (std::abs(outward.x()) * size.width() + std::abs(outward.y()) * size.height()));
            painter.drawText(QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height()),
                             Qt::AlignCenter, text);
        }
    }

    // Titles: left and right above the plot area.
    painter.setPen(Qt::black);
    painter.setFont(titleFont);
    // Both titles share this rectangle and differ only in alignment.
    const QRectF titleRect(area.left() + 2 * pad, area.top() + pad, area.width() - 4 * pad, titleMetrics.height());
    if (!m_leftTitle.isEmpty())
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, m_leftTitle);
    if (!m_rightTitle.isEmpty())
        painter.drawText(titleRect, Qt::AlignRight | Qt::AlignVCenter, m_rightTitle);

    // Legend in the upper right corner of the plot area.
    if (m_legend) {
        painter.setFont(font);
        // Only lines with a non-empty label are listed; with none, no legend is drawn.
        QList<const Line *> entries;
        double textWidth = 0.0;
        for (const Line &line : m_lines)
            if (!line.label.isEmpty()) {
                entries.append(&line);
                textWidth = std::max(textWidth, metrics.horizontalAdvance(line.label));
            }
        if (!entries.isEmpty()) {
            const double sample = 2.0 * font.pointSizeF();
            const double rowHeight = metrics.height();
            // Row layout: pad, a sample line of twice the font size, pad, then the text and a
            // trailing pad.
            const QSizeF box(pad * 3 + sample + textWidth + pad, entries.size() * rowHeight + 2 * pad);
            const QRectF frame(area.right() - 2 * pad - box.width(), titleRect.bottom() + 2 * pad, box.width(), box.height());
            painter.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 0.8));
            painter.setBrush(QColor(255, 255, 255, 230));
            painter.drawRoundedRect(frame, 2, 2);
            for (qsizetype r = 0; r < entries.size(); ++r) {
                const double y = frame.top() + pad + (r + 0.5) * rowHeight;
                // The sample is at least 1 wide so very thin lines stay visible.
                painter.setPen(QPen(entries[r]->colour, std::max(entries[r]->widthPt, 1.0)));
                painter.drawLine(QPointF(frame.left() + pad, y), QPointF(frame.left() + pad + sample, y));
                painter.setPen(Qt::black);
                painter.drawText(QRectF(frame.left() + 2 * pad + sample, y - rowHeight / 2, textWidth + pad, rowHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter, entries[r]->label);
            }
        }
    }
    // Restores the state saved at the start, including the antialiasing hint, font, pen and brush.
    painter.restore();
}
