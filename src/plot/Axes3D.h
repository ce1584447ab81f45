#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <vector>

class QPainter;

// A 3-D line plot drawn by an orthographic projection: a box of axes (the three back panes with
// their grid, each axis with ticks, tick labels and a label), lines joining 3-D points, a legend
// and left and right titles. The view is given by an elevation and an azimuth in degrees.
//
// Looking direction: from (cos e·cos a, cos e·sin a, sin e) towards the origin. The default view
// (30°, −60°) shows the box from above and in front; (90°, −90°) looks down the Z axis with X to the
// right and Y up; (0°, −90°) looks along the Y axis with X to the right and Z up; (0°, 0°) looks
// along the X axis with Y to the right and Z up.
class Axes3D
{
public:
    static constexpr double DEFAULT_ELEVATION = 30.0;
    static constexpr double DEFAULT_AZIMUTH = -60.0;

    struct Line
    {
        std::vector<std::array<double, 3>> points;
        QColor colour;
        double widthPt = 1.0;
        QString label;
    };

    // The named views: "XY", "XZ", "YZ"; false for any other name (the view is left as it is).
    bool set_named_view(const QString &name);
    void view_init(double elevation, double azimuth);
    double elevation() const { return m_elevation; }
    double azimuth() const { return m_azimuth; }

    void plot(const Line &line) { m_lines.push_back(line); }
    const std::vector<Line> &lines() const { return m_lines; }

    void set_labels(const QString &x, const QString &y, const QString &z) { m_labels = {x, y, z}; }
    void set_titles(const QString &left, const QString &right)
    {
        m_leftTitle = left;
        m_rightTitle = right;
    }
    void set_legend(bool on) { m_legend = on; }
    void set_grid(bool on) { m_grid = on; }
    // The font of all text; titles are drawn 1.2 times as large.
    void set_font(const QFont &font) { m_font = font; }
    void set_grid_pen(const QColor &colour, double widthPt, bool dashed);

    // Screen direction (right, up) of a data-space direction under the current view.
    QPointF project_direction(const std::array<double, 3> &direction) const;

    // The ticks chosen for an axis between lower and upper (about five round values).
    static QList<double> nice_ticks(double lower, double upper);

    // Draws the figure into `area` (painter units are points).
    void render(QPainter &painter, const QRectF &area) const;

private:
    double m_elevation = DEFAULT_ELEVATION;
    double m_azimuth = DEFAULT_AZIMUTH;
    std::vector<Line> m_lines;
    std::array<QString, 3> m_labels;
    QString m_leftTitle;
    QString m_rightTitle;
    bool m_legend = false;
    bool m_grid = false;
    QFont m_font;
    QColor m_gridColour = QColor(0xb0, 0xb0, 0xb0);
    double m_gridWidth = 0.8;
    bool m_gridDashed = false;
};
