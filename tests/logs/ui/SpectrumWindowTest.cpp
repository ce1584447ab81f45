// The spectrum window: what it says about the samples, the peaks it lists, a new segment length,
// and the spectrum written as CSV (and what a file that cannot be written gives).
#include "logs/ui/SpectrumWindow.h"
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"
#include "support/MessageBoxCapture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// 150 Hz sampled at `rate` Hz for 20 s, the times rounded to `resolution` seconds.
SpectrumWindow::Source tone(double rate, double resolution)
{
    SpectrumWindow::Source source;
    source.variable = QStringLiteral("Low-G X");
    source.unit = QStringLiteral("g");
    source.file_stem = QStringLiteral("flight_0518");
    source.span = QStringLiteral("the whole log");
    for (int i = 0; i < int(20 * rate); ++i) {
        const double t = 18.5 + i / rate;
        source.t.push_back(std::floor(t / resolution) * resolution);
        source.y.push_back(0.5 * std::sin(2.0 * std::numbers::pi * 150.0 * t));
    }
    return source;
}

} // namespace

TEST(SpectrumWindow, ShowsTheDensityItsPeaksAndHowTheRateWasFound)
{
    SpectrumWindow window(tone(1000.0, 1e-6));
    EXPECT_TRUE(window.spectrum().valid());
    EXPECT_TRUE(window.summaryLabel->text().contains(QStringLiteral("20000 samples at 1000 Hz")))
        << window.summaryLabel->text().toStdString();
    EXPECT_TRUE(window.samplingLabel->isHidden());
    EXPECT_EQ(window.canvas->axes().ylabel(), QStringLiteral("PSD, g²/Hz"));
    EXPECT_TRUE(window.canvas->axes().ylog());
    ASSERT_EQ(window.peakTable->rowCount(), int(window.spectrum().peaks().size()));
    ASSERT_GE(window.peakTable->rowCount(), 1);
    EXPECT_NEAR(window.peakTable->item(0, 0)->text().toDouble(), 150.0, window.spectrum().resolution());

    // Another segment length: the spectrum is made anew.
    const std::size_t before = window.spectrum().segment_length();
    window.segmentBox->setCurrentIndex(0);
    EXPECT_EQ(window.spectrum().segment_length(), PowerSpectrum::MIN_SEGMENT);
    EXPECT_NE(window.spectrum().segment_length(), before);

    // Whole milliseconds at 800 Hz: resampled, and the window says so.
    SpectrumWindow coarse(tone(800.0, 1e-3));
    EXPECT_FALSE(coarse.samplingLabel->isHidden());
    EXPECT_TRUE(coarse.samplingLabel->text().contains(QStringLiteral("resampled onto an even grid of 800.0")))
        << coarse.samplingLabel->text().toStdString();
    EXPECT_NEAR(coarse.spectrum().sample_rate(), 800.0, 0.1);
}

TEST(SpectrumWindow, WritesTheSpectrumAsCsvOrSaysWhyNot)
{
    SpectrumWindow window(tone(1000.0, 1e-6));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("spectrum.csv"));
    ASSERT_TRUE(window.save_csv_to(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readLine(), QByteArray("frequency_Hz,PSD_g^2/Hz\n"));
    EXPECT_EQ(file.readAll().count('\n'), qsizetype(window.spectrum().frequencies().size()));

    MessageBoxCapture boxes;
    window.set_message_box_handler(boxes.handler());
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/spectrum.csv"));
    EXPECT_FALSE(window.save_csv_to(nowhere));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(std::get<0>(boxes.shown()[0]).startsWith(QStringLiteral("Cannot write the CSV file ") + nowhere));
}
