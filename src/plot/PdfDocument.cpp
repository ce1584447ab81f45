/*
 * Writes a PDF page by page through a QCPPainter on a QPdfWriter whose resolution makes one
 * painter unit one point. begin_page() must come first: it sizes the page, creates the painter on
 * the first call and starts a new page after that. The drawing methods take positions measured
 * from the bottom of the page and turn them into the painter's top-down points. close() ends the
 * painter and frees the writer once; the destructor calls it.
 */
#include "PdfDocument.h"

#include "Axes3D.h"
#include "PlotCanvas.h"
#include "PlotUnits.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Lines of a text block stand this many times the height of their ink above the baseline apart:
// tight enough for a page of figures, loose enough that descenders never touch the next line.
constexpr double TEXT_LINE_SPACING = 1.2;

} // namespace

PdfDocument::PdfDocument(QIODevice *device, const QString &title)
    : m_writer(std::make_unique<QPdfWriter>(device))
{
    // With resolution equal to points per inch, one device unit is one point.
    m_writer->setResolution(int(POINTS_PER_INCH));
    m_writer->setCreator(QStringLiteral("Zephlin Desktop"));
    if (!title.isEmpty())
        m_writer->setTitle(title);
}

PdfDocument::~PdfDocument()
{
    close();
}

QCPPainter &PdfDocument::begin_page(QSizeF inches)
{
    // ExactMatch keeps the given size instead of snapping to a nearby standard paper size.
    const QPageSize size(inches, QPageSize::Inch, QString(), QPageSize::ExactMatch);
    m_writer->setPageLayout(QPageLayout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // Constructing the painter opens the first page; each later page needs newPage().
    if (!m_painter) {
        m_painter = std::make_unique<QCPPainter>(m_writer.get());
    } else {
        m_writer->newPage();
    }
    m_painter->setMode(QCPPainter::pmVectorized);
    m_painter->setMode(QCPPainter::pmNoCaching);
    m_painter->setMode(QCPPainter::pmNonCosmetic);
    m_painter->resetTransform();
    m_pagePoints = QSizeF(inches.width() * POINTS_PER_INCH, inches.height() * POINTS_PER_INCH);
    ++m_pages;
    return *m_painter;
}

QCPPainter &PdfDocument::painter()
{
    return *m_painter;
}

void PdfDocument::figure_text(QPointF fraction, const QString &text, const QFont &font)
{
    m_painter->save();
    m_painter->setFont(font);
    m_painter->setPen(Qt::black);
    // Fractions count up from the bottom, e.g. (0.5, 0.9) on a page 720 points high puts the
    // baseline 72 points below the top.
    m_painter->drawText(QPointF(fraction.x() * m_pagePoints.width(), (1.0 - fraction.y()) * m_pagePoints.height()), text);
    m_painter->restore();
}

void PdfDocument::figure_text_block(QPointF fraction, const QStringList &lines, const QFont &font)
{
    m_painter->save();
    m_painter->setFont(font);
    m_painter->setPen(Qt::black);
    const QFontMetricsF metrics(font, m_writer.get());
    // How far each line's ink rises above its baseline, at least as far as that of "lp".
    const double lpRise = -metrics.tightBoundingRect(QStringLiteral("lp")).top();
    auto rise = [&](const QString &line) {
        return line.isEmpty() ? lpRise : std::max(lpRise, -metrics.tightBoundingRect(line).top());
    };
    const double x = fraction.x() * m_pagePoints.width();
    double baseline = (1.0 - fraction.y()) * m_pagePoints.height();
    // Lines are laid from the last upwards, starting at the given baseline; an empty line draws
    // nothing but still takes the height of "lp".
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).isEmpty())
            m_painter->drawText(QPointF(x, baseline), lines.at(i));
        baseline -= TEXT_LINE_SPACING * rise(lines.at(i));
    }
    m_painter->restore();
}

void PdfDocument::image_at(QPointF centrePoints, const QImage &image, double pointsPerPixel)
{
    const QSizeF size(image.width() * pointsPerPixel, image.height() * pointsPerPixel);
    // The centre's y is measured from the bottom of the page.
    const QPointF centre(centrePoints.x(), m_pagePoints.height() - centrePoints.y());
    m_painter->drawImage(QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size), image);
}

void PdfDocument::draw_figure(PlotCanvas &canvas)
{
    const double scale = POINTS_PER_INCH / canvas.dpi();
    // The plot is laid out at the page size in canvas pixels and then scaled down to points, so it
    // fills the page with text sized as at the canvas's dpi.
    const int w = int(std::lround(m_pagePoints.width() / scale));
    const int h = int(std::lround(m_pagePoints.height() / scale));
    m_painter->save();
    m_painter->scale(scale, scale);
    canvas.custom_plot()->toPainter(m_painter.get(), w, h);
    m_painter->restore();
}

void PdfDocument::draw_figure(Axes3D &axes)
{
    m_painter->save();
    axes.render(*m_painter, QRectF(QPointF(0, 0), m_pagePoints));
    m_painter->restore();
}

void PdfDocument::close()
{
    // A second close(), such as the destructor's after an explicit one, does nothing.
    if (m_closed)
        return;
    m_closed = true;
    // The painter is ended before the writer is destroyed so the last page is finished.
    if (m_painter)
        m_painter->end();
    m_painter.reset();
    m_writer.reset();
}
