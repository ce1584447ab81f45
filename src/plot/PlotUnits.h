#pragma once

// Lengths of the plotting layer: figure sizes in inches, line widths, marker and font sizes in
// points (1/72 inch), everything on screen in pixels at the canvas's dots per inch.
inline constexpr double POINTS_PER_INCH = 72.0;
inline constexpr double DEFAULT_DPI = 100.0;

double points_to_pixels(double points, double dpi);
double pixels_to_points(double pixels, double dpi);
double inches_to_pixels(double inches, double dpi);
double pixels_to_inches(double pixels, double dpi);

// The logical dots per inch of the primary screen, DEFAULT_DPI without a screen.
double screen_dpi();
