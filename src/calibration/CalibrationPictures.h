#pragma once

#include <QString>

// The pictures of the calibration, in the resources: drawn by zephlin-imagegen, shown by the
// wizard and the report.
inline constexpr char RED_DOT_PICTURE[] = "red dot.svg";
inline constexpr char REPORT_BANNER_PICTURE[] = "banner.jpg";

// The picture of orientation `pose` (1 to 6) of the six-side calibration.
inline QString orientation_picture(int pose)
{
    return QStringLiteral("calibration_%1.JPG").arg(pose);
}
