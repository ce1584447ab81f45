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
    EXPECT_FALSE(listShownDuringSlot);
    EXPECT_EQ(combo.count(), 2);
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

class TextDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        set_resource_dir_override(m_dir.path());
    }
    void TearDown() override { set_resource_dir_override(QString()); }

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
    write(QStringLiteral("notes.txt"), "  Zephlin Desktop\n\nLine two\t \n\n \t\r\n\n");
    TextDialog dialog(QStringLiteral("About Zephlin"), QStringLiteral("notes.txt"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Zephlin"));
    EXPECT_EQ(dialog.label()->text(), QStringLiteral("  Zephlin Desktop\n\nLine two"));
    EXPECT_EQ(dialog.label()->styleSheet(), QStringLiteral("padding :8px"));
    EXPECT_TRUE(dialog.label()->alignment() & Qt::AlignLeft);
    EXPECT_EQ(dialog.minimumWidth(), 500);
    auto *scroll = dialog.findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget(), dialog.label());
    EXPECT_EQ(scroll->styleSheet(), QStringLiteral("QScrollArea::item {border: none;}"));
}

TEST_F(TextDialogTest, UnreadableNotesFileIsAnError)
{
    try {
        TextDialog dialog(QStringLiteral("Licenses"), QStringLiteral("missing.txt"));
        FAIL() << "no error for a missing file";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("missing.txt"), std::string::npos) << e.what();
    }
}

TEST(TextDialogResources, ShippedNotesAreReadable)
{
    for (const char *name : {"about_notes.txt", "release_notes.txt", "license_notes.txt"}) {
        const QString text = TextDialog::read_text(resource_path(QString::fromLatin1(name)));
        EXPECT_FALSE(text.isEmpty()) << name;
        EXPECT_FALSE(text.back().isSpace()) << name;
    }
}

TEST(MessageBox, AHandlerRecordsInsteadOfShowing)
{
    MessageBoxCapture first;
    MessageBoxCapture second;
    show_message_box(first.handler(), QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                     QMessageBox::Information);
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
    RealMessageBoxCloser user;
    show_message_box(MessageBoxHandler(), QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                     QMessageBox::Information);
    EXPECT_EQ(user.closed(), 1);
    EXPECT_EQ(user.last(), MessageBoxCapture::Shown(QStringLiteral("Change(s) applied!"), QStringLiteral("Success"),
                                                    QMessageBox::Information));
}
