// The shock response spectrum window: the three curves on log-log axes and the table of their
// peaks, options that compute it anew or are refused, uneven samples, the CSV, and Esc or Ctrl+W.
#include "analysis/ui/SrsWindow.h"
#include "plot/Axes.h"
#include "plot/NavigationToolbar.h"
#include "plot/PlotCanvas.h"
#include "support/MessageBoxCapture.h"
#include "support/Screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <numbers>

namespace {

// A 50 g, 11 ms half-sine sampled at 1000 Hz, 10 ms after the span's start at 12.5 s, then 0.5 s
// of quiet.
SrsWindow::Source half_sine_shock()
{
    SrsWindow::Source source;
    source.variable = QStringLiteral("High-G Z");
    source.unit = QStringLiteral("g");
    source.file_stem = QStringLiteral("drop_0518");
    source.span = QStringLiteral("12.500 s to 13.021 s");
    for (int i = 0; i <= 521; ++i) {
        const double t = i / 1000.0;
        const double pulse = t - 0.010;
        source.t.push_back(12.5 + t);
        source.y.push_back(pulse > 0.0 && pulse < 0.011 ? 50.0 * std::sin(std::numbers::pi * pulse / 0.011) : 0.0);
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
    window.resize(900, 680);
    window.show();
    QCoreApplication::processEvents();
    save_screenshot(window, name);
}

} // namespace

TEST(SrsWindow, ShowsTheThreeCurvesOnLogLogAxesAndThePeaksOfEach)
{
    SrsWindow window(half_sine_shock());
    ASSERT_TRUE(window.srs().valid()) << window.srs().problem().toStdString();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("SRS - High-G Z"));
    EXPECT_EQ(window.summaryLabel->text(),
              QStringLiteral("Shock response spectrum of High-G Z over 12.500 s to 13.021 s (absolute acceleration, "
                             "Q = 10, Smallwood's ramp-invariant filter): 40 natural frequencies from 10 Hz to "
                             "95.1366 Hz, 12 to the octave; 522 samples at 1000 Hz (from the channel's time stamps)."));
    EXPECT_TRUE(window.noteLabel->isHidden());

    // The options as used: the defaults, the highest frequency a tenth of the rate.
    EXPECT_EQ(window.qBox->value(), 10.0);
    EXPECT_EQ(window.perOctaveBox->currentText(), QStringLiteral("12"));
    EXPECT_EQ(window.fLoBox->value(), 10.0);
    EXPECT_EQ(window.fHiBox->value(), 100.0);

    Axes &axes = window.canvas->axes();
    EXPECT_TRUE(axes.xlog());
    EXPECT_TRUE(axes.ylog());
    EXPECT_EQ(axes.xlabel(), QStringLiteral("Natural frequency, Hz"));
    EXPECT_EQ(axes.ylabel(), QStringLiteral("Peak absolute acceleration, g"));
    ASSERT_EQ(axes.series_count(), 4); // the three curves and the maximax peak's mark
    EXPECT_EQ(axes.series_style(0).label, QStringLiteral("Maximax"));
    EXPECT_EQ(axes.series_style(1).label, QStringLiteral("Positive"));
    EXPECT_EQ(axes.series_style(2).label, QStringLiteral("Negative"));
    EXPECT_EQ(axes.series_y(0).size(), 40);
    EXPECT_EQ(axes.series_x(3), QList<double>{window.srs().maximax_peak().frequency_hz});
    EXPECT_GT(axes.xlim().first, 0.0);
    EXPECT_GT(axes.ylim().first, 0.0);

    // The maximax peak of a 50 g, 11 ms half-sine with Q = 10: 82.0 g (1.64 times the pulse) at
    // 75.5 Hz, 0.83 / duration.
    ASSERT_EQ(window.peakTable->rowCount(), 3);
    const auto cell = [&](int row, int column) { return window.peakTable->item(row, column)->text(); };
    EXPECT_EQ(cell(0, 0), QStringLiteral("Maximax"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("75.51"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("81.99"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("Positive"));
    EXPECT_EQ(cell(1, 2), cell(0, 2));
    EXPECT_EQ(cell(2, 0), QStringLiteral("Negative"));
    EXPECT_NEAR(cell(2, 1).toDouble(), window.srs().negative_peak().frequency_hz, 0.01);
    EXPECT_LT(cell(2, 2).toDouble(), cell(0, 2).toDouble());
    EXPECT_EQ(window.peakTable->horizontalHeaderItem(2)->text(), QStringLiteral("Peak, g"));

    // The figure saves as every figure does.
    QTemporaryDir dir;
    for (const char *suffix : {"png", "pdf", "svg"}) {
        const QString path = dir.filePath(QStringLiteral("srs.") + QLatin1String(suffix));
        EXPECT_TRUE(window.toolbar->save_figure_to(path)) << suffix;
        EXPECT_GT(QFileInfo(path).size(), 1000) << suffix;
    }
    if (!screenshot_folder().isEmpty())
        window.toolbar->save_figure_to(QDir(screenshot_folder()).filePath(QStringLiteral("srs-half-sine-figure.pdf")));
    picture(window, QStringLiteral("srs-half-sine.png"));
}

TEST(SrsWindow, NewOptionsComputeItAnewAndThoseItRefusesAreSaid)
{
    SrsWindow window(half_sine_shock());
    const double before = window.srs().maximax_peak().value;

    window.qBox->setValue(25.0);
    EXPECT_EQ(window.srs().options().q, 25.0);
    EXPECT_GT(window.srs().maximax_peak().value, before); // less damping, a higher peak
    window.perOctaveBox->setCurrentText(QStringLiteral("3"));
    EXPECT_EQ(window.srs().frequencies().size(), 10u);
    EXPECT_EQ(window.canvas->axes().series_y(0).size(), 10);

    // A highest frequency below the lowest: no spectrum, and why.
    window.fHiBox->setValue(5.0);
    EXPECT_FALSE(window.srs().valid());
    EXPECT_EQ(window.summaryLabel->text(),
              QStringLiteral("No shock response spectrum of High-G Z over 12.500 s to 13.021 s: The lowest frequency "
                             "(10 Hz) must be below the highest (5 Hz)."));
    EXPECT_EQ(window.canvas->axes().series_count(), 0);
    EXPECT_FALSE(window.csvButton->isEnabled());
    EXPECT_EQ(window.peakTable->item(0, 0), nullptr);
    EXPECT_EQ(window.fHiBox->value(), 5.0);

    window.fHiBox->setValue(300.0);
    window.qBox->setValue(0.0);
    EXPECT_EQ(window.summaryLabel->text(),
              QStringLiteral("No shock response spectrum of High-G Z over 12.500 s to 13.021 s: Q must be a number "
                             "above 0.5 (damping below critical), not 0."));

    // Above a quarter of the rate: a spectrum with a warning.
    window.qBox->setValue(10.0);
    ASSERT_TRUE(window.srs().valid());
    EXPECT_TRUE(window.csvButton->isEnabled());
    EXPECT_FALSE(window.noteLabel->isHidden());
    EXPECT_TRUE(window.noteLabel->text().startsWith(
        QStringLiteral("The highest frequency (300 Hz) is above a quarter of the sample rate (250 Hz)")))
        << window.noteLabel->text().toStdString();
    picture(window, QStringLiteral("srs-warning.png"));
}

// Times with a gap: resampled onto the even grid, and the window says so.
TEST(SrsWindow, SaysWhenTheSamplesWereResampled)
{
    SrsWindow::Source source = half_sine_shock();
    source.t.erase(source.t.begin() + 300, source.t.begin() + 400);
    source.y.erase(source.y.begin() + 300, source.y.begin() + 400);
    SrsWindow window(std::move(source));
    ASSERT_TRUE(window.srs().valid());
    EXPECT_TRUE(window.srs().resampled());
    EXPECT_FALSE(window.noteLabel->isHidden());
    EXPECT_EQ(window.noteLabel->text(),
              QStringLiteral("The samples are not evenly spaced in time (1 gap of 101 ms): they were resampled onto "
                             "an even grid of 1000 Hz by linear interpolation before filtering."));
    EXPECT_EQ(window.peakTable->item(0, 2)->text(), QStringLiteral("81.99")); // the shock is untouched
    picture(window, QStringLiteral("srs-resampled.png"));
}

TEST(SrsWindow, WritesTheCurvesAsCsvOrSaysWhyNot)
{
    SrsWindow window(half_sine_shock());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("srs.csv"));
    ASSERT_TRUE(window.save_csv_to(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 10 + 40 + 1); // the last line ends with a line break
    const QList<QByteArray> head = lines.mid(0, 10);
    // The rate as the time stamps give it (12.5 s + i ms, each rounded to a double), in its shortest
    // exact form; the highest frequency a tenth of it.
    const auto shortest = [](double value) {
        char digits[32];
        return QByteArray(digits, std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    };
    const double rate = window.srs().sample_rate();
    EXPECT_NEAR(rate, 1000.0, 1e-9);
    const QList<QByteArray> expected{
        "# variable: High-G Z",
        "# unit: g",
        "# span: 12.500 s to 13.021 s",
        "# sample rate: " + shortest(rate) + " Hz",
        "# Q: 10",
        "# frequencies per octave: 12",
        "# f_lo: 10 Hz",
        "# f_hi: " + shortest(rate / 10.0) + " Hz",
        "# resampled: no",
        "frequency_hz,positive_g,negative_g,maximax_g",
    };
    EXPECT_EQ(head, expected);
    EXPECT_TRUE(lines[10].startsWith("10,"));
    EXPECT_EQ(window.toolbar->proposed_name(), QStringLiteral("drop_0518_High-G Z_srs"));

    MessageBoxCapture boxes;
    window.set_message_box_handler(boxes.handler());
    const QString nowhere = dir.filePath(QStringLiteral("no/such/folder/srs.csv"));
    EXPECT_FALSE(window.save_csv_to(nowhere));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(std::get<0>(boxes.shown()[0]).startsWith(QStringLiteral("Cannot write the CSV file ") + nowhere));

    // Without a spectrum there is nothing to write.
    window.fLoBox->setValue(200.0);
    EXPECT_FALSE(window.save_csv_to(path + QStringLiteral(".none")));
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_EQ(std::get<0>(boxes.shown()[1]),
              QStringLiteral("There is no shock response spectrum to save: The lowest frequency (200 Hz) must be "
                             "below the highest (100 Hz)."));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".none")));
}

// It opens centred over the main window (maximised, as it opens), and Esc or Ctrl+W closes it.
TEST(SrsWindow, OpensCentredOverTheMainWindowAndEscOrCtrlWCloseIt)
{
    QWidget main;
    main.setGeometry(main.screen()->availableGeometry());
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto *child = new QWidget(&main);

    for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::CTRL, Qt::Key_W)}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        QPointer<SrsWindow> window = new SrsWindow(half_sine_shock(), child);
        EXPECT_TRUE(window->isWindow());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QPoint offset = window->frameGeometry().center() - main.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 8) << offset.x() << ", " << offset.y();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, keys.key(), keys.keyboardModifiers());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        delete window;
    }
}
