// Multi-page PDF documents: per-page sizes, text kept as text, figures drawn as vector output.
#include "plot/PdfDocument.h"

#include "plot/Axes.h"
#include "plot/Axes3D.h"
#include "plot/PlotCanvas.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// "pdfinfo -f 1 -l 99" lines "Page    n size: w x h pts" -> sizes.
QList<QSizeF> pdfinfoSizes(const QString &path)
{
    // Asks `pdfinfo` for pages 1 to 99 and collects each "Page n size: w x h pts" line in page
    // order. A run that does not finish within 30 s gives an empty list, which then fails the
    // comparison.
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), path});
    if (!process.waitForFinished(30000))
        return {};
    static const QRegularExpression line(QStringLiteral(R"(Page\s+\d+\s+size:\s+([\d.]+)\s+x\s+([\d.]+)\s+pts)"));
    QList<QSizeF> sizes;
    for (auto it = line.globalMatch(QString::fromLocal8Bit(process.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    }
    return sizes;
}

QString pdftotext(const QString &path)
{
    QProcess process;
    // `-layout` keeps the page layout, and "-" sends the text to standard output. A timeout gives
    // an empty string.
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(PdfDocument, PagesHaveTheirOwnSizesAndTextStaysText)
{
    // The test is skipped rather than failed where `pdfinfo` cannot be found.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("pages.pdf"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        PdfDocument document(&file);
        QFont font;
        font.setPointSizeF(12);
        // Page sizes are in inches and come out at 72 points per inch: 8.5x11 gives 612x792, 8.5x5
        // gives 612x360 and 4x3 gives 288x216.
        document.begin_page(QSizeF(8.5, 11));
        document.figure_text(QPointF(0.1, 0.8), QStringLiteral("First page text"), font);
        QImage image(100, 20, QImage::Format_RGB32);
        image.fill(Qt::blue);
        // (306, 396) is half of 612x792, the centre of the first page in points.
        document.image_at(QPointF(306, 396), image, 0.5);

        PlotCanvas canvas(QSizeF(8.5, 5), 1, nullptr, 72.0);
        canvas.axes().line(QList<double>{0, 1, 2}, QList<double>{1, 3, 2});
        canvas.axes().set_xlabel(QStringLiteral("Samples axis"));
        document.begin_page(QSizeF(8.5, 5));
        document.draw_figure(canvas);

        Axes3D axes;
        axes.plot({{{0, 0, 0}, {1, 2, 3}}, Qt::black, 0.3, QStringLiteral("Path")});
        axes.set_labels(QStringLiteral("X, mG"), QStringLiteral("Y, mG"), QStringLiteral("Z, mG"));
        axes.set_font(font);
        document.begin_page(QSizeF(4, 3));
        document.draw_figure(axes);
        // Three `begin_page` calls give three pages.
        EXPECT_EQ(document.page_count(), 3);
    }
    EXPECT_EQ(pdfinfoSizes(path), (QList<QSizeF>{QSizeF(612, 792), QSizeF(612, 360), QSizeF(288, 216)}));
    const QString text = pdftotext(path);
    // The labels are found by text extraction, which shows they were written as text rather than
    // as pixels.
    EXPECT_TRUE(text.contains(QLatin1String("First page text")));
    EXPECT_TRUE(text.contains(QLatin1String("Samples axis")));
    EXPECT_TRUE(text.contains(QLatin1String("Z, mG")));
}
