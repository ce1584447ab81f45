/*
 * Draws a SphereCoverage as a grid of cells, one row per band and one column per sector, with a
 * caption of percentages below it. set_coverage stores a copy of the coverage and the target cell
 * count, then schedules a repaint. paintEvent reads both back, and caption() turns them into whole
 * percentages of CELL_COUNT. The widget keeps a fixed size taken from sizeHint.
 */
#include "SphereCoverageView.h"

#include <QPainter>

namespace {

constexpr int CELL_PIXELS = 26;
constexpr int CAPTION_PIXELS = 24;
const QColor COVERED_COLOUR(0x2e, 0x9d, 0x4f);
const QColor OPEN_COLOUR(0xe4, 0xe4, 0xe4);
const QColor GRID_COLOUR(Qt::white);

} // namespace

SphereCoverageView::SphereCoverageView(QWidget *parent)
    : QWidget(parent)
{
    // With a fixed policy, layouts give the widget exactly sizeHint and never stretch the grid.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SphereCoverageView::set_coverage(const SphereCoverage &coverage, int target_cells)
{
    m_coverage = coverage;
    m_target = target_cells;
    update();
}

QString SphereCoverageView::caption() const
{
    // With 100 cells of equal area a cell is one percent of the sphere.
    const int covered = 100 * m_coverage.covered() / SphereCoverage::CELL_COUNT;
    // Integer division rounds down, so a target that is not a whole percent is shown one percent
    // low.
    const int needed = 100 * m_target / SphereCoverage::CELL_COUNT;
    return QStringLiteral("Sphere coverage: %1 % (%2 % needed)").arg(covered).arg(needed);
}

QSize SphereCoverageView::sizeHint() const
{
    // The +1 leaves room for the 1-pixel outline on the far right and bottom edges, which a
    // rectangle drawn with a pen covers.
    return {SphereCoverage::SECTORS * CELL_PIXELS + 1, SphereCoverage::BANDS * CELL_PIXELS + 1 + CAPTION_PIXELS};
}

void SphereCoverageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(GRID_COLOUR);
    for (int band = 0; band < SphereCoverage::BANDS; ++band) {
        // Band 0 goes in the bottom row, at y = (BANDS - 1) × 26, and the last band goes in the
        // top row at y = 0.
        const int y = (SphereCoverage::BANDS - 1 - band) * CELL_PIXELS; // +z at the top
        for (int sector = 0; sector < SphereCoverage::SECTORS; ++sector) {
            // Cells are numbered band by band, so cell band × SECTORS + sector is the sector-th
            // cell of that band.
            const bool covered = m_coverage.covers(band * SphereCoverage::SECTORS + sector);
            painter.setBrush(covered ? COVERED_COLOUR : OPEN_COLOUR);
            painter.drawRect(sector * CELL_PIXELS, y, CELL_PIXELS, CELL_PIXELS);
        }
    }
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect captionBox(0, SphereCoverage::BANDS * CELL_PIXELS + 1, width(), CAPTION_PIXELS);
    painter.drawText(captionBox, Qt::AlignCenter, caption());
}
