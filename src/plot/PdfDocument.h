#pragma once

#include <QFont>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>

class Axes3D;
class PlotCanvas;
class QCPPainter;
class QIODevice;
class QPdfWriter;

// A multi-page PDF document written to an open device. Every page has its own size in inches;
// the painter's unit is the point (1/72 inch), origin at the top-left corner of the page. Pages
// are drawn as vector output: text stays text, lines stay lines.
//
// A page is started by begin_page() and completed by the next begin_page() or by close(); the
// destructor closes the document. The PDF writer reports no write errors: draw into a QBuffer and
// save the finished bytes with save_whole_file, which checks every step.
class PdfDocument
{
public:
    explicit PdfDocument(QIODevice *device, const QString &title = QString());
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Starts a new page of the given size; returns its painter.
    QCPPainter &begin_page(QSizeF inches);
    QCPPainter &painter();
    QSizeF page_points() const { return m_pagePoints; }
    int page_count() const { return m_pages; }

    // Text whose baseline starts at a point given in fractions of the page, measured from its
    // bottom-left corner.
    void figure_text(QPointF fraction, const QString &text, const QFont &font);
    // Lines of text with their left edge at fraction.x() and the baseline of the last line at
    // fraction.y(); the lines above rise from there, each 1.2 times the height of its ink above
    // the baseline (at least that of "lp") above the next.
    void figure_text_block(QPointF fraction, const QStringList &lines, const QFont &font);
    // An image drawn at `pointsPerPixel`, centred on a point given in points from the bottom-left
    // corner of the page, without a frame.
    void image_at(QPointF centrePoints, const QImage &image, double pointsPerPixel);

    // A whole-page figure: the canvas drawn at the page's size (give it a dpi of 72), or a 3-D plot.
    void draw_figure(PlotCanvas &canvas);
    void draw_figure(Axes3D &axes);

    // Completes the last page and closes the document; later calls do nothing.
    void close();

private:
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QCPPainter> m_painter;
    QSizeF m_pagePoints;
    int m_pages = 0;
    bool m_closed = false;
};
