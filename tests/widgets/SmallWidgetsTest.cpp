// The window's small pieces: the announcing combo box, the text window of the About menu and the
// message box seam.
#include "common/ResourcePath.h"
#include "widgets/HLineCustom.h"
#include "widgets/MessageBox.h"
#include "widgets/QComboBoxCustom.h"
#include "widgets/TextDialog.h"
#include "widgets/VLineCustom.h"
#include "support/MessageBoxCapture.h"

#include <QAbstractItemView>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

// The slot connected to customPopupSignal runs before the list view becomes visible, so it can
// refill the items that the popup then shows.
TEST(QComboBoxCustom, AnnouncesThePopupBeforeOpeningIt)
{
    QComboBoxCustom combo;
    combo.addItem(QStringLiteral("Select Device"));
    combo.show();
    bool listShownDuringSlot = true;
    int announcements = 0;
    QObject::connect(&combo, &QComboBoxCustom::customPopupSignal, &combo, [&] {
        ++announcements;
        listShownDuringSlot = combo.view()->isVisible();
        combo.clear();
        combo.addItems({QStringLiteral("A (a)"), QStringLiteral("B (b)")});
    });
    combo.showPopup();
    EXPECT_EQ(announcements, 1);
    // The slot saw the view still hidden, so the signal was emitted before the popup opened.
    EXPECT_FALSE(listShownDuringSlot);
    EXPECT_EQ(combo.count(), 2);
    // Clearing and adding items inside the slot makes the first new item current.
    EXPECT_EQ(combo.currentText(), QStringLiteral("A (a)"));
    combo.hidePopup();
}

TEST(LineSeparators, SunkenLines)
{
    VLineCustom v;
    HLineCustom h;
    EXPECT_EQ(v.frameShape(), QFrame::VLine);
    EXPECT_EQ(h.frameShape(), QFrame::HLine);
    EXPECT_EQ(v.frameShadow(), QFrame::Sunken);
    EXPECT_EQ(h.frameShadow(), QFrame::Sunken);
}

// Points resource lookups at a temporary directory for each test, and TearDown puts the default
// back by passing an empty override.
class TextDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_resource_dir_override(m_dir.path());
    }
    void TearDown() override { set_resource_dir_override(QString()); }

    // Writes `bytes` to `name` in the override directory, where TextDialog looks its file up.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(TextDialogTest, ShowsTheNotesWithoutTrailingWhiteSpace)
{
    // The text ends with blank lines, tabs, spaces and a CR LF pair; only that trailing white
    // space is removed, while the two leading spaces and the inner blank line stay.
    write(QStringLiteral("notes.txt"), "  Zephlin Desktop\n\nLine two\t \n\n \t\r\n\n");
    TextDialog dialog(QStringLiteral("About Zephlin"), QStringLiteral("notes.txt"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Zephlin"));
    EXPECT_EQ(dialog.label()->text(), QStringLiteral("  Zephlin Desktop\n\nLine two"));
    EXPECT_EQ(dialog.label()->styleSheet(), QStringLiteral("padding :8px"));
    EXPECT_TRUE(dialog.label()->alignment() & Qt::AlignLeft);
    EXPECT_EQ(dialog.minimumWidth(), 500);
    // The label sits inside a scroll area found as a child of the dialog, so long notes can be
    // scrolled.
    auto *scroll = dialog.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), dialog.label());
    EXPECT_EQ(scroll->styleSheet(), QStringLiteral("QScrollArea::item {border: none;}"));
}

TEST_F(TextDialogTest, UnreadableNotesFileIsAnError)
{
    // Building the dialog on a missing file must throw std::runtime_error with the file's name in
    // its message; returning normally fails the test.
    try {
        TextDialog dialog(QStringLiteral("Licenses"), QStringLiteral("missing.txt"));
        FAIL() << "no error for a missing file";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos) << e.what();
    }
}

TEST(TextDialogResources, ShippedNotesAreReadable)
{
    // The shipped notes are read through the real resource path with no override, and each must be
    // non-empty and end in a character that is not white space.
    for (const char *name : {"about_notes.txt", "release_notes.txt", "license_notes.txt"}) {
        const QString text = TextDialog::read_text(resource_path(QString::fromLatin1(name)));
        EXPECT_FALSE(text.isEmpty()) << name;
        EXPECT_FALSE(text.back().isSpace()) << name;
    }
}

// The paragraph of `text` that starts with the line `heading`, up to the next blank line.
static QString paragraph(const QString &text, const QString &heading)
{
    // Searching for a newline followed by the heading matches the heading only at the start of a
    // line after the first. Example: in "x\nEigen\nMPL\n\nY", start is 1 and the "\n\n" is found
    // at 11, giving "Eigen\nMPL".
    const qsizetype start = text.indexOf(QLatin1Char('\n') + heading);
    if (start < 0)
        return {};
    const qsizetype end = text.indexOf(QStringLiteral("\n\n"), start + 1);
    // When no blank line follows the heading, a length of -1 takes the rest of the text.
    return text.mid(start + 1, end < 0 ? -1 : end - start - 1);
}

// Every library the program links, and the fonts it ships, with its licence.
TEST(TextDialogResources, LicensesNameEveryLinkedLibraryWithItsLicence)
{
    const QString licenses = TextDialog::read_text(resource_path(QStringLiteral("license_notes.txt")));
    const QString about = TextDialog::read_text(resource_path(QStringLiteral("about_notes.txt")));
    // One row per library: the heading of its paragraph in the licence notes, the licence text
    // that paragraph must contain, and the text the about notes must contain, or null when they
    // need not mention it.
    struct Row
    {
        const char *heading;
        const char *licence;
        const char *inAbout;
    };
    const Row rows[] = {
        {"Qt 6 (Core, Gui, Widgets, Svg, SvgWidgets, SerialPort, PrintSupport, Concurrent)",
         "GNU Lesser General Public License v3", "Qt 6 (GNU LGPL v3)"},
        {"QCustomPlot", "GNU General Public License v3", "QCustomPlot (GNU GPL v3)"},
        {"Eigen", "Mozilla Public License 2.0", "Eigen (MPL 2.0)"},
        {"FFTW", "GNU General Public License v2 or later", "FFTW\n(GNU GPL v2 or later)"},
        {"Roboto and Roboto Mono", "Apache License, Version 2.0", "Roboto fonts (Apache License 2.0)"},
        {"BOSSA flash programmer (bossac)", "BSD 3-Clause License", nullptr},
    };
    for (const Row &row : rows) {
        // A missing heading gives an empty block, so the contains check fails and prints the whole
        // licence text.
        const QString block = paragraph(licenses, QString::fromUtf8(row.heading));
        EXPECT_TRUE(block.contains(QString::fromUtf8(row.licence))) << row.heading << "\n" << licenses.toStdString();
        if (row.inAbout) {
            EXPECT_TRUE(about.contains(QString::fromUtf8(row.inAbout))) << row.inAbout;
        }
    }
}

TEST(TextDialogResources, ReleaseNotesKeepTheFirstReleaseAndNameWhatCameSince)
{
    const QString notes = TextDialog::read_text(resource_path(QStringLiteral("release_notes.txt")));
    const QString firstRelease = QStringLiteral(
        "v1.5.2\n"
        "  - The window follows the device: unplugging it or a device that stops answering\n"
        "    returns the window to its idle state and says so.\n");
    EXPECT_TRUE(notes.contains(firstRelease));
    EXPECT_TRUE(notes.endsWith(QStringLiteral("  - Firmware update from the Tools menu.")));
    // The "Added since" section must come before the first release's entry, and every feature name
    // must appear between the two.
    const qsizetype since = notes.indexOf(QStringLiteral("Added since the first v1.5.2 release"));
    ASSERT_GE(since, 0);
    EXPECT_LT(since, notes.indexOf(firstRelease));
    // Spans from the section's heading up to the start of the first release's text.
    const QString added = notes.mid(since, notes.indexOf(firstRelease) - since);
    for (const char *feature : {"1366 x 768", "Open Recent", "Ctrl+Q", "Reconnect Automatically", "Cancel",
                                "Span statistics", "Spectrum", "Restore Calibration", "Reset Calibration", "backup",
                                "quality page", "zephlin-cli", "zephlin-sim"})
        EXPECT_TRUE(added.contains(QString::fromLatin1(feature))) << feature;
}

TEST(MessageBox, AHandlerRecordsInsteadOfShowing)
{
    // Two captures show that each handler records only the boxes passed to it.
    MessageBoxCapture first;
    MessageBoxCapture second;
    show_message_box(first.handler(), QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                     QMessageBox::Information);
    // Given only the text, the box takes the title Error and a Critical icon, as the second
    // recorded entry shows.
    show_message_box(first.handler(), QStringLiteral("boom"));
    ASSERT_EQ(first.shown().size(), 2u);
    EXPECT_EQ(first.shown()[0], MessageBoxCapture::Shown(QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                                                         QMessageBox::Information));
    EXPECT_EQ(first.shown()[1],
              MessageBoxCapture::Shown(QStringLiteral("boom"), QStringLiteral("Error"), QMessageBox::Critical));

    // Each handler belongs to its caller: a box given to one never reaches another.
    show_message_box(second.handler(), QStringLiteral("after"), QStringLiteral("Notice"), QMessageBox::NoIcon);
    ASSERT_EQ(second.shown().size(), 1u);
    EXPECT_EQ(std::get<0>(second.shown()[0]), QStringLiteral("after"));
    EXPECT_EQ(first.shown().size(), 2u);
}

TEST(MessageBox, WithoutAHandlerTheRealBoxIsShownUntilClosed)
{
    // With an empty MessageBoxHandler the real box is shown, and the test expects the closer to
    // have closed one box with the same text, title and icon once the call returns.
    RealMessageBoxCloser user;
    show_message_box(MessageBoxHandler(), QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                     QMessageBox::Information);
    EXPECT_EQ(user.closed(), 1);
    EXPECT_EQ(user.last(), MessageBoxCapture::Shown(QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                                                    QMessageBox::Information));
}
