// The 3-D axes' orthographic projection: the default view and the three named views.
#include "plot/Axes3D.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Screen directions (right, up) of the unit axes; values rounded to 1e-9.
QPointF screen(const Axes3D &axes, int axis)
{
    std::array<double, 3> d{};
    d[size_t(axis)] = 1.0;
    const QPointF p = axes.project_direction(d);
    return QPointF(std::round(p.x() * 1e9) / 1e9, std::round(p.y() * 1e9) / 1e9);
}

} // namespace

TEST(Axes3D, NamedViewsLookAlongAnAxis)
{
    struct Case
    {
        const char *view;
        double elevation, azimuth;
        QPointF x, y, z;
    };
    const Case cases[] = {
        {"XY", 90, -90, {1, 0}, {0, 1}, {0, 0}}, // down the Z axis: X right, Y up
        {"XZ", 0, -90, {1, 0}, {0, 0}, {0, 1}},  // along the Y axis: X right, Z up
        {"YZ", 0, 0, {0, 0}, {1, 0}, {0, 1}},    // along the X axis: Y right, Z up
    };
    for (const Case &c : cases) {
        Axes3D axes;
        ASSERT_TRUE(axes.set_named_view(QString::fromLatin1(c.view)));
        EXPECT_EQ(axes.elevation(), c.elevation) << c.view;
        EXPECT_EQ(axes.azimuth(), c.azimuth) << c.view;
        EXPECT_EQ(screen(axes, 0), c.x) << c.view;
        EXPECT_EQ(screen(axes, 1), c.y) << c.view;
        EXPECT_EQ(screen(axes, 2), c.z) << c.view;
    }
}

TEST(Axes3D, DefaultViewIsFromAboveAndInFront)
{
    Axes3D axes;
    EXPECT_EQ(axes.elevation(), 30.0);
    EXPECT_EQ(axes.azimuth(), -60.0);
    EXPECT_FALSE(axes.set_named_view(QStringLiteral("XX")));
    EXPECT_EQ(axes.elevation(), 30.0);
    // Z points straight up on the page; X and Y both run to the right, X down the page, Y up it.
    EXPECT_DOUBLE_EQ(screen(axes, 2).x(), 0.0);
    EXPECT_GT(screen(axes, 2).y(), 0.0);
    EXPECT_GT(screen(axes, 0).x(), 0.0);
    EXPECT_GT(screen(axes, 1).x(), 0.0);
    EXPECT_LT(screen(axes, 0).y(), 0.0);
    EXPECT_GT(screen(axes, 1).y(), 0.0);
}

TEST(Axes3D, TicksAreRoundValuesInsideTheRange)
{
    EXPECT_EQ(Axes3D::nice_ticks(-512.0, 498.0), (QList<double>{-500, -250, 0, 250}));
    EXPECT_EQ(Axes3D::nice_ticks(0.0, 1.0), (QList<double>{0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}));
}
