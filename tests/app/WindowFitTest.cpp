// The main window on a 1366 x 768 laptop screen (the offscreen platform's screen, set by CTest from
// laptop-screen.json), connected to the simulated device and with the program's fonts and style
// sheet: everything stays on the screen and every control of the left panel stays reachable.
#include "app/ParameterTable.h"
#include "app/WindowParts.h"
#include "common/ResourcePath.h"
#include "support/ScopedParams.h"
#include "support/Screenshots.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"
#include "widgets/RecentFilesMenu.h"
#include "widgets/ResourceFonts.h"
#include "widgets/TextDialog.h"

#include <QDir>
#include <QMenuBar>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

constexpr QSize LAPTOP_SCREEN(1366, 768);
// What a maximised window of such a laptop has for itself under Windows at 100 % scale: the screen
// less the taskbar (40 px) and the window's title bar (31 px).
constexpr QSize LAPTOP_WINDOW(1366, 768 - 40 - 31);

struct FitCase
{
    const char *what;
    QStringList simArgs;
    const char *screenshot; // file name under ZEPHLIN_SCREENSHOT_DIR, when set
};

const FitCase FIT_CASES[] = {
    {"a healthy device", {}, "connected-1366x768.png"},
    // The longest status: every error and warning flag listed under "Status:".
    {"a device with every flag set", {QStringLiteral("--error-flags"), QStringLiteral("0x7FF"),
                                      QStringLiteral("--warning-flags"), QStringLiteral("0x1F")},
     "every-flag-1366x768.png"},
};

// The program's look, as start-up applies it, for the lifetime of a test.

QRect rectIn(const QWidget &window, const QWidget &widget)
{
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

// Every control of the left panel lies whole inside the window's central area (not under the
// status bar), at no less than its smallest size; no column of the parameter table is clipped;
// no readout is squeezed below the size its text needs.
void expectEverythingReachable(App &window)
{
    const QRect central = rectIn(window, *window.centralWidget());
    QList<QWidget *> controls{Access::readouts(window).status_label(), &Access::parameter_table(window)};
    for (QPushButton *button : window.findChildren<QPushButton *>())
        if (button->text() == QLatin1String("Configure Settings") || button->text() == QLatin1String("Calibrate Device"))
            controls << button;
    ASSERT_EQ(controls.size(), 4);
    for (QWidget *control : std::as_const(controls)) {
        const QString name = control->metaObject()->className() + QStringLiteral(" ")
                             + (qobject_cast<QPushButton *>(control) ? qobject_cast<QPushButton *>(control)->text() : QString());
        EXPECT_TRUE(control->isVisible()) << name.toStdString();
        EXPECT_TRUE(central.contains(rectIn(window, *control))) << name.toStdString();
        EXPECT_GE(control->height(), control->minimumSizeHint().height()) << name.toStdString();
        EXPECT_GE(control->width(), control->minimumSizeHint().width()) << name.toStdString();
    }

    const ParameterTable &table = Access::parameter_table(window);
    int columns = 0;
    for (int c = 0; c < table.columnCount(); ++c) {
        EXPECT_GE(table.columnWidth(c), table.needed_width(c)) << "column " << c;
        columns += table.columnWidth(c);
    }
    EXPECT_LE(columns, table.viewport()->width());
    EXPECT_EQ(table.horizontalScrollBar()->maximum(), 0);

    for (Readout r : ALL_READOUTS) {
        const QLabel &label = Access::readouts(window).readout(r);
        EXPECT_TRUE(central.contains(rectIn(window, label))) << int(r);
        EXPECT_GE(label.height(), label.minimumSizeHint().height()) << int(r);
        EXPECT_GE(label.width(), label.minimumSizeHint().width()) << int(r);
    }
}

} // namespace

TEST(WindowFit, TheConnectedWindowFitsALaptopScreen)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->geometry().size(), LAPTOP_SCREEN)
        << "run with QT_QPA_PLATFORM=offscreen:configfile=tests/app/laptop-screen.json (as CTest does)";
    const ScopedParams shipped;
    const ProgramLook look;
    for (const FitCase &c : FIT_CASES) {
        SCOPED_TRACE(c.what);
        SimProcess sim(c.simArgs);
        ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
        const PortDescription port = sim.port();
        App window([port] { return QList<PortDescription>{port}; });
        Access::port_menu(window).showPopup();
        Access::port_menu(window).hidePopup();
        Access::connect_button(window).click();
        ASSERT_TRUE(showsConnected(window));

        const ParameterTable &table = Access::parameter_table(window);
        const DeviceReadouts &readouts = Access::readouts(window);
        ASSERT_TRUE(waitUntil([&] {
            for (int r = 0; r < table.rowCount(); ++r)
                if (table.value_text(r).isEmpty())
                    return false;
            for (Readout r : ALL_READOUTS)
                if (readouts.readout(r).text().isEmpty())
                    return false;
            return readouts.status_label()->text().startsWith(QStringLiteral("Model: Zephlin"));
        }));
        settle();

        // Maximised on the screen, the window stays on it; it can be as small as the part of the
        // screen a maximised window has.
        EXPECT_TRUE(screen->geometry().contains(window.frameGeometry()))
            << window.frameGeometry().width() << " x " << window.frameGeometry().height();
        EXPECT_LE(window.minimumSizeHint().width(), LAPTOP_WINDOW.width());
        EXPECT_LE(window.minimumSizeHint().height(), LAPTOP_WINDOW.height());
        EXPECT_LE(window.minimumHeight(), LAPTOP_WINDOW.height());
        EXPECT_LE(window.minimumWidth(), LAPTOP_WINDOW.width());
        expectEverythingReachable(window);

        // At that size, with the title bar and the taskbar taken off, everything is still there.
        window.showNormal();
        window.setGeometry(QRect(QPoint(0, 0), LAPTOP_WINDOW));
        settle();
        EXPECT_EQ(window.size(), LAPTOP_WINDOW);
        expectEverythingReachable(window);
        EXPECT_TRUE(window.statusBar()->isVisible());
        EXPECT_LE(rectIn(window, *window.statusBar()).bottom(), window.height() - 1);

        save_screenshot(window, QString::fromLatin1(c.screenshot));
    }
}

// Pictures of the File menu with Open Recent, and of the About and Licenses texts, into
// ZEPHLIN_SCREENSHOT_DIR (skipped without it).
TEST(WindowFit, MenuAndNotesScreenshots)
{
    const QString shots = screenshot_folder();
    if (shots.isEmpty())
        GTEST_SKIP() << "set ZEPHLIN_SCREENSHOT_DIR to a folder";
    const ScopedParams shipped;
    const ProgramLook look;
    App window([] { return QList<PortDescription>{}; });
    RecentFilesMenu &recent = Access::recent_files(window);
    const QStringList saved = recent.files();
    recent.clear_files();
    for (const char *log : {"/home/pilot/flights/2024-03-01/flight-01.txt", "/home/pilot/flights/2024-03-01/flight-02.txt",
                            "/home/pilot/flights/2024-03-02/flight-03.txt"})
        recent.add(QString::fromLatin1(log));
    QMenu *file = window.menuBar()->actions().constFirst()->menu();
    file->popup(window.mapToGlobal(QPoint(0, window.menuBar()->height())));
    file->setActiveAction(recent.menuAction());
    recent.popup(file->mapToGlobal(QPoint(file->width(), file->actionGeometry(recent.menuAction()).top())));
    QTest::qWait(200);
    EXPECT_TRUE(window.screen()->grabWindow(0).copy(0, 0, 900, 300).save(QDir(shots).filePath(QStringLiteral("file-menu-open-recent.png"))));
    recent.hide();
    file->hide();
    recent.clear_files();
    for (qsizetype i = saved.size() - 1; i >= 0; --i)
        recent.add(saved.at(i));

    for (const auto &[title, notes, picture] :
         {std::tuple{"About Zephlin", "about_notes.txt", "about.png"}, std::tuple{"Licenses", "license_notes.txt", "licenses.png"},
          std::tuple{"Release Notes", "release_notes.txt", "release-notes.png"}}) {
        TextDialog dialog(QString::fromLatin1(title), QString::fromLatin1(notes));
        dialog.resize(640, 700);
        dialog.show();
        QTest::qWait(50);
        EXPECT_TRUE(save_screenshot(dialog, QString::fromLatin1(picture)));
    }
}
