#pragma once

#include "calibration/SphereCoverage.h"

#include <QWidget>

// The sphere of directions as the rotation step covers it: the 100 equal-area cells drawn as a
// 10 × 10 map (longitude across, height along z up the side, +z at the top), covered cells filled,
// with the share covered and the share needed written under it.
class SphereCoverageView : public QWidget
{
    Q_OBJECT

public:
    explicit SphereCoverageView(QWidget *parent = nullptr);

    void set_coverage(const SphereCoverage &coverage, int target_cells);
    const SphereCoverage &coverage() const { return m_coverage; }
    // "Sphere coverage: 37 % (50 % needed)".
    QString caption() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SphereCoverage m_coverage;
    int m_target = 0;
};
