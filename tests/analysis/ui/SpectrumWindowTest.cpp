// The spectrum window: what it says about the samples, the peaks it lists, a new segment length,
// and the spectrum written as CSV (and what a file that cannot be written gives).
#include "common/ResourcePath.h"
#include "analysis/ui/SpectrumWindow.h"
#include "plot/Axes.h"
#include "plot/PlotCanvas.h"
#include "support/MessageBoxCapture.h"
#include "support/Screenshots.h"
#include "widgets/ResourceFonts.h"

#include <QApplication>
#include <QDir>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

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

// With ZEPHLIN_SCREENSHOT_DIR naming a folder, `window` is saved there as `name`, drawn with the
// program's fonts and style sheet.
void picture(QWidget &window, const QString &name)
{
    if (screenshot_folder().isEmpty())
        return;
    const ProgramLook look;
    window.resize(900, 650);
    window.show();
    QCoreApplication::processEvents();
    save_screenshot(window, name);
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
    // Comment lines name what the spectrum is of, then the header and one line per frequency.
    EXPECT_EQ(file.readLine(), QByteArray("# variable: Low-G X\n"));
    EXPECT_EQ(file.readLine(), QByteArray("# unit: g\n"));
    EXPECT_EQ(file.readLine(), QByteArray("# span: the whole log\n"));
    QByteArray line = file.readLine();
    while (line.startsWith('#'))
        line = file.readLine();
    EXPECT_EQ(line, QByteArray("frequency_Hz,PSD_g^2/Hz\n"));
    EXPECT_EQ(file.readAll().count('\n'), qsizetype(window.spectrum().frequencies().size()));

    MessageBoxCapture boxes;
    window.set_message_box_handler(boxes.handler());
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/spectrum.csv"));
    EXPECT_FALSE(window.save_csv_to(nowhere));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(std::get<0>(boxes.shown()[0]).startsWith(QStringLiteral("Cannot write the CSV file ") + nowhere));
}

// The peaks are listed by their RMS, their frequencies to the decimal place the bin width
// justifies (bins of 0.24 Hz: one decimal).
TEST(SpectrumWindow, ListsPeaksByRmsWithTheDecimalsOfTheBin)
{
    SpectrumWindow::Source source = tone(1000.0, 1e-6);
    for (std::size_t i = 0; i < source.t.size(); ++i)
        source.y[i] += 0.7 * std::sin(2.0 * std::numbers::pi * 40.0 * source.t[i]);
    SpectrumWindow window(std::move(source));
    ASSERT_DOUBLE_EQ(window.spectrum().resolution(), 1000.0 / 4096.0);
    ASSERT_GE(window.peakTable->rowCount(), 2);
    // 0.7 g at 40 Hz before 0.5 g at 150 Hz, each in the bin nearest it.
    EXPECT_EQ(window.peakTable->item(0, 0)->text(), QStringLiteral("40.0"));
    EXPECT_EQ(window.peakTable->item(1, 0)->text(), QStringLiteral("149.9"));
    for (int row = 1; row < window.peakTable->rowCount(); ++row)
        EXPECT_GE(window.peakTable->item(row - 1, 1)->text().toDouble(), window.peakTable->item(row, 1)->text().toDouble());
    picture(window, QStringLiteral("spectrum-peaks.png"));
}

// One bad time stamp: no spectrum, and the window says what is wrong with the time stamps.
TEST(SpectrumWindow, SaysWhatIsWrongWithTheTimeStamps)
{
    SpectrumWindow::Source bad = tone(1000.0, 1e-6);
    bad.t[1000] = 4294967.295;
    SpectrumWindow refused(std::move(bad));
    EXPECT_FALSE(refused.spectrum().valid());
    EXPECT_TRUE(refused.summaryLabel->text().startsWith(
        QStringLiteral("No spectrum of Low-G X over the whole log: The time stamps of these 20000 samples span ")))
        << refused.summaryLabel->text().toStdString();
    EXPECT_FALSE(refused.samplingLabel->isHidden());
    EXPECT_TRUE(refused.samplingLabel->text().startsWith(
        QStringLiteral("What is wrong with the time stamps: 1 time stamp goes back (by 4294947.")))
        << refused.samplingLabel->text().toStdString();
    EXPECT_TRUE(refused.samplingLabel->text().endsWith(QStringLiteral(". A span that leaves them out has a spectrum.")));
    EXPECT_FALSE(refused.csvButton->isEnabled());
    picture(refused, QStringLiteral("spectrum-bad-time-stamp.png"));

    // A clock that restarts from zero halfway (at 28.5 s): put in time order and resampled, and
    // said so.
    SpectrumWindow::Source restarted = tone(1000.0, 1e-6);
    for (std::size_t i = restarted.t.size() / 2; i < restarted.t.size(); ++i)
        restarted.t[i] -= 28.5;
    SpectrumWindow sorted(std::move(restarted));
    EXPECT_TRUE(sorted.spectrum().valid());
    EXPECT_FALSE(sorted.samplingLabel->isHidden());
    EXPECT_TRUE(sorted.samplingLabel->text().startsWith(
        QStringLiteral("The samples are not evenly spaced in time (1 time stamp goes back (by 28.499 s); 1 gap longer "
                       "than twice the usual interval (8.501 s)): they were put in time order")))
        << sorted.samplingLabel->text().toStdString();
    EXPECT_NEAR(sorted.spectrum().sample_rate(), 1000.0, 0.01);
    picture(sorted, QStringLiteral("spectrum-clock-restart.png"));
}

// It opens centred over the main window (maximised, as it opens), and Esc or Ctrl+W closes it.
TEST(SpectrumWindow, OpensCentredOverTheMainWindowAndEscOrCtrlWCloseIt)
{
    QWidget main;
    main.setGeometry(main.screen()->availableGeometry());
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto *child = new QWidget(&main);

    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        QPointer<SpectrumWindow> window = new SpectrumWindow(tone(1000.0, 1e-6), child);
        EXPECT_TRUE(window->isWindow());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QPoint offset = window->frameGeometry().center() - main.frameGeometry().center();
        // (Within the frame's margins, which are not known before it is shown.)
        EXPECT_LE(offset.manhattanLength(), 8) << offset.x() << ", " << offset.y();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
        // Closed, and gone (it deletes itself on closing).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        delete window;
    }
}
