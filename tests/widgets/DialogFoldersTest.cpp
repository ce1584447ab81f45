// The folder each file dialog remembers: per key, in the settings store, written to its file.
#include "widgets/DialogFolders.h"
#include "widgets/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Each test starts with an empty "file_dialogs" group in the shared settings store, and makes its
// files and folders inside a temporary directory that goes away with the fixture.
class DialogFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Removing the group first keeps folders remembered by an earlier test or run from
        // changing what start() returns, which the fallback test relies on.
        open_settings_store()->remove(QStringLiteral("file_dialogs"));
    }
    // Makes the folder `name`, and any missing parents, under the temporary directory and returns
    // its path; a failure is recorded but the path is still returned.
    QString folder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // Creates an empty file `name` in the folder `folderName`, making the folder first; QFile
    // closes the file when it goes out of scope.
    QString file(const QString &folderName, const QString &name)
    {
        const QString path = QDir(folder(folderName)).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }

    QTemporaryDir m_dir;
};
} // namespace

TEST_F(DialogFoldersTest, AChosenFileRemembersItsFolderAndAChosenFolderItself)
{
    const QString log = file(QStringLiteral("logs"), QStringLiteral("flight.txt"));
    const QString out = folder(QStringLiteral("out"));
    // The folder exists but the file is never created, so remember() must take its folder from the
    // path alone.
    const QString unsaved = QDir(folder(QStringLiteral("reports"))).filePath(QStringLiteral("new.pdf"));

    EXPECT_EQ(DialogFolders::remember(QStringLiteral("open"), log), log); // handed back unchanged
    EXPECT_EQ(DialogFolders::remember(QStringLiteral("output"), out), out);
    EXPECT_EQ(DialogFolders::remember(QStringLiteral("save"), unsaved), unsaved); // a file not written yet
    // A file path such as logs/flight.txt is remembered as its folder logs, while the folder out
    // on the next line is remembered as itself.
    EXPECT_EQ(DialogFolders::start(QStringLiteral("open")), m_dir.filePath(QStringLiteral("logs")));
    EXPECT_EQ(DialogFolders::start(QStringLiteral("output")), out);
    EXPECT_EQ(DialogFolders::start(QStringLiteral("save")), m_dir.filePath(QStringLiteral("reports")));
    // start_with_name joins the remembered folder reports with the suggested name, giving the path
    // a save dialog opens on.
    EXPECT_EQ(DialogFolders::start_with_name(QStringLiteral("save"), QStringLiteral("zephlin_calibration.pdf")),
              m_dir.filePath(QStringLiteral("reports/zephlin_calibration.pdf")));

    // Several files: the folder of the first.
    const QStringList two{file(QStringLiteral("a"), QStringLiteral("1.txt")), file(QStringLiteral("b"), QStringLiteral("2.txt"))};
    // The list is handed back unchanged, and only the folder of its first path, a, is kept.
    EXPECT_EQ(DialogFolders::remember(QStringLiteral("add"), two), two);
    EXPECT_EQ(DialogFolders::start(QStringLiteral("add")), m_dir.filePath(QStringLiteral("a")));
}

TEST_F(DialogFoldersTest, NothingRememberedACancelOrAGoneFolderStartAtTheFallback)
{
    // With nothing remembered and no fallback given, start() returns an empty string, and
    // start_with_name returns the bare name.
    EXPECT_EQ(DialogFolders::start(QStringLiteral("open")), QString());
    EXPECT_EQ(DialogFolders::start(QStringLiteral("open"), QStringLiteral("/fallback")), QStringLiteral("/fallback"));
    EXPECT_EQ(DialogFolders::start_with_name(QStringLiteral("save"), QStringLiteral("figure.png")), QStringLiteral("figure.png"));

    const QString log = file(QStringLiteral("logs"), QStringLiteral("flight.txt"));
    DialogFolders::remember(QStringLiteral("open"), log);
    // An empty path or an empty list is handed back and leaves the folder logs remembered.
    EXPECT_EQ(DialogFolders::remember(QStringLiteral("open"), QString()), QString()); // cancelled
    EXPECT_EQ(DialogFolders::remember(QStringLiteral("open"), QStringList()), QStringList());
    EXPECT_EQ(DialogFolders::start(QStringLiteral("open")), m_dir.filePath(QStringLiteral("logs")));

    // Once the folder is deleted start() gives the fallback, yet remembered() still reports the
    // stored path, so a gone folder is not erased from the store.
    ASSERT_TRUE(QDir(m_dir.filePath(QStringLiteral("logs"))).removeRecursively());
    EXPECT_EQ(DialogFolders::start(QStringLiteral("open"), QStringLiteral("/fallback")), QStringLiteral("/fallback"));
    EXPECT_EQ(DialogFolders::remembered(QStringLiteral("open")), m_dir.filePath(QStringLiteral("logs")));
}

TEST_F(DialogFoldersTest, EachKeyKeepsItsOwnFolderInTheSettingsFile)
{
    // Two keys are stored side by side, and each start() returns only its own key's folder.
    DialogFolders::remember(QStringLiteral("firmware_image"), file(QStringLiteral("images"), QStringLiteral("fw.bin")));
    DialogFolders::remember(QStringLiteral("open_log"), file(QStringLiteral("logs"), QStringLiteral("flight.txt")));
    EXPECT_EQ(DialogFolders::start(QStringLiteral("firmware_image")), m_dir.filePath(QStringLiteral("images")));
    EXPECT_EQ(DialogFolders::start(QStringLiteral("open_log")), m_dir.filePath(QStringLiteral("logs")));

    // Written to the file that the next run reads.
    QFile ini(open_settings_store()->fileName());
    // The settings file is read directly, so the test sees the folders on disk under the
    // [file_dialogs] group, one key=path line per dialog key.
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << ini.fileName().toStdString();
    const QString text = QString::fromUtf8(ini.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[file_dialogs]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("firmware_image=") + m_dir.filePath(QStringLiteral("images")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("open_log=") + m_dir.filePath(QStringLiteral("logs")))) << text.toStdString();
}
