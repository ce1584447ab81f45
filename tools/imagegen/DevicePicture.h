#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QVector3D>

// A drawing of the Zephlin resting on a table in one of the six calibration orientations, seen
// from above and in front (an orthographic three-quarter view): the device as a rounded box with
// its USB port on the +X end and its logo dot and name on the +Z face, its axes as coloured arrows
// (X red, Y green, Z blue; dashed where they are hidden by the device or the table) and a caption
// naming the orientation.
class DevicePicture
{
public:
    // Orientations in the order of the calibration: 1 X up, 2 Y up, 3 X down, 4 Y down, 5 Z down,
    // 6 Z up.
    static constexpr int POSE_COUNT = 6;

    explicit DevicePicture(int pose);

    QImage render(const QSize &size) const;

    // The caption, e.g. "X up" and "X axis pointing up".
    QString title() const;
    QString subtitle() const;

    // Device axis a (0 x, 1 y, 2 z) expressed in table coordinates (x right-back, y left-back,
    // z up) for this orientation.
    QVector3D deviceAxisInWorld(int axis) const;

private:
    int m_pose;
    float m_rotation[3][3]; // device to world, column a = device axis a
};
