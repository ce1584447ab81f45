/*
 * Converts lengths between points, pixels and inches at a given dpi, and reports the primary
 * screen's dpi.
 */
#include "PlotUnits.h"

#include <QGuiApplication>
#include <QScreen>

double points_to_pixels(double points, double dpi)
{
    // For example, 10 points at 100 dpi is 10 × 100 / 72, about 13.9 pixels.
    return points * dpi / POINTS_PER_INCH;
}

double pixels_to_points(double pixels, double dpi)
{
    return pixels * POINTS_PER_INCH / dpi;
}

double inches_to_pixels(double inches, double dpi)
{
    return inches * dpi;
}

double pixels_to_inches(double pixels, double dpi)
{
    return pixels / dpi;
}

double screen_dpi()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const double dpi = screen->logicalDotsPerInch();
        // A reported dpi of zero or below falls back to DEFAULT_DPI.
        if (dpi > 0.0)
            return dpi;
    }
    return DEFAULT_DPI;
}
