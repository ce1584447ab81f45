// File > Open Recent: most recent first, at most eight, kept in the settings store.
#include "widgets/RecentFilesMenu.h"
#include "widgets/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// The settings key of the list under test; SetUp removes it so that each test starts with no
// recent files.
const QString KEY = QStringLiteral("test/recent");

class RecentFilesMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open_settings_store()->remove(KEY);
    }
    // The path of log-i.txt in the temporary directory; these files are never created, so the menu
    // keeps the paths whether or not the files exist.
    QString path(int i) { return m_dir.filePath(QStringLiteral("log-%1.txt").arg(i)); }

    // The texts of every action in the menu in menu order, with a separator giving an empty
    // string.
    static QStringList entries(const QMenu &menu)
    {
        QStringList texts;
        for (const QAction *a : menu.actions())
            texts << a->text();
        return texts;
    }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(RecentFilesMenuTest, MostRecentFirstAtMostEightWithoutRepeats)
{
    RecentFilesMenu menu(QStringLiteral("Open &Recent"), KEY);
    EXPECT_TRUE(menu.files().isEmpty());
    // With no entries, the menu's own action in its parent menu is disabled.
    EXPECT_FALSE(menu.menuAction()->isEnabled());

    for (int i = 1; i <= 10; ++i)
        menu.add(path(i));
    QStringList expected;
    // Ten adds keep only the last eight, newest first: paths 10 down to 3, with 1 and 2 dropped.
    for (int i = 10; i >= 3; --i)
        expected << path(i);
    EXPECT_EQ(menu.files(), expected);

    menu.add(path(5));                               // opened again: first, not twice
    menu.add(m_dir.path() + QStringLiteral("/./log-7.txt")); // another spelling of the same file
    // Re-adding 5 and then 7 moves each to the front instead of listing it twice, and the list
    // stays at eight.
    expected = {path(7), path(5), path(10), path(9), path(8), path(6), path(4), path(3)};
    EXPECT_EQ(menu.files(), expected);

    QStringList texts;
    for (int i = 0; i < expected.size(); ++i)
        texts << QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(expected.at(i)));
    texts << QString() << QStringLiteral("&Clear");
    EXPECT_EQ(entries(menu), texts);
    EXPECT_TRUE(menu.menuAction()->isEnabled());

    menu.remove(path(5));
    // Removing path 5 leaves seven entries, so the dropped paths 1 and 2 do not come back.
    EXPECT_EQ(menu.files().size(), 7);
    EXPECT_FALSE(menu.files().contains(path(5)));
}

TEST_F(RecentFilesMenuTest, KeptBetweenRunsInTheSettingsFile)
{
    {
        RecentFilesMenu menu(QStringLiteral("Open &Recent"), KEY);
        menu.add(path(1));
        menu.add(path(2));
    }
    // A new menu on the same key reads the list written by the first menu, which was destroyed at
    // the end of the block.
    RecentFilesMenu next(QStringLiteral("Open &Recent"), KEY);
    EXPECT_EQ(next.files(), (QStringList{path(2), path(1)}));

    QFile ini(open_settings_store()->fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(path(2)));

    // A list made longer by hand is read as its first eight.
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many << path(i);
    // Twelve paths written straight into the store, not through add(), show that reading caps the
    // list at eight.
    open_settings_store()->setValue(KEY, many);
    EXPECT_EQ(RecentFilesMenu(QStringLiteral("Open &Recent"), KEY).files(), many.mid(0, 8));
}

TEST_F(RecentFilesMenuTest, ChoosingAnEntryOrClear)
{
    RecentFilesMenu menu(QStringLiteral("Open &Recent"), KEY);
    menu.add(path(1));
    menu.add(path(2));
    QSignalSpy chosen(&menu, &RecentFilesMenu::file_chosen);
    // Action 1 is the second entry, path 1, because path 2 was added last and comes first.
    menu.actions().at(1)->trigger();
    // Lets any queued delivery of file_chosen arrive before the spy is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), path(1));

    menu.actions().last()->trigger(); // "&Clear"
    QCoreApplication::processEvents();
    EXPECT_TRUE(menu.files().isEmpty());
    EXPECT_FALSE(menu.menuAction()->isEnabled());
    // After Clear, only the separator and the Clear action remain, and a fresh menu on the key
    // also reads nothing.
    EXPECT_EQ(entries(menu), (QStringList{QString(), QStringLiteral("&Clear")}));
    EXPECT_TRUE(RecentFilesMenu(QStringLiteral("Open &Recent"), KEY).files().isEmpty());
}
