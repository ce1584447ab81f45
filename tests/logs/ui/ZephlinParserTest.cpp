/*
 * Tests zephlin_parser against a small log written to a temporary file. For each sensor tag it
 * checks the returned code, that a record comes back only on PARSED, and which error boxes reach
 * the injected handler. MessageBoxCapture collects boxes in place of showing them, so each case
 * sees only its own. The last test passes no handler and relies on RealMessageBoxCloser to close a
 * real box. A missing file is expected to throw LogOpenError without showing any box.
 */
#include "logs/LogFileBytes.h"
#include "logs/ui/ZephlinParser.h"
#include "support/MessageBoxCapture.h"

#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

QString writeLog(const QTemporaryDir &dir, const std::string &bytes)
{
    // The file name contains a space, and the expected no-data messages embed this path unchanged.
    const QString path = dir.filePath(QStringLiteral("flight 7.txt"));
    QFile file(path);
    // EXPECT rather than ASSERT because gtest's ASSERT macros cannot be used in a function that
    // returns a value; a failed open is reported but the path is still returned.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes.data(), qint64(bytes.size()));
    return path;
}

const std::string LOG = "Zephlin data log\n"
                        "BATTV,1500,3.7\n"
                        "GYRO,1,2,3,4,5,6,7,8\n"
                        "GYRO,1,2,3,4,5,6,7,8\n"
                        "BATTV,2500,3.6\n"
                        "GPS,1\n"
                        "ACCLG,1,2,3,4,5,6,7,8,x\n"
                        "ACCLG,1,2,3,4,5,6,7,8,9\n";

} // namespace

TEST(ZephlinParser, ShowsEachFailureOnceAndReturnsItsCode)
{
    QTemporaryDir dir;
    const QString path = writeLog(dir, LOG);
    struct Case
    {
        const char *tag;
        ZephlinParserEnum code;
        QString message; // empty: no box
    };
    // GPS appears in the log but still yields FAIL_NO_DATA with a box. MAG is absent and gets the
    // same box. GPSEXT returns FAIL_NO_DATA without any box. ACCLG fails on its first bad line.
    const Case cases[] = {
        {"BATTV", ZephlinParserEnum::PARSED, QString()},
        {"GYRO", ZephlinParserEnum::PARSED, QString()},
        {"GPS", ZephlinParserEnum::FAIL_NO_DATA, path + QStringLiteral("\n\nNo data available for sensor channel GPS")},
        {"MAG", ZephlinParserEnum::FAIL_NO_DATA, path + QStringLiteral("\n\nNo data available for sensor channel MAG")},
        {"GPSEXT", ZephlinParserEnum::FAIL_NO_DATA, QString()},
        {"ACCLG", ZephlinParserEnum::FAIL_OTHER,
         QStringLiteral("File Parsing Failed on arg: [ACCLG]\nline 7: value 9 (z_g_filt) is not a number: \"x\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        // A fresh capture for each case keeps boxes from an earlier tag out of this case's count.
        MessageBoxCapture boxes;
        auto [code, record] = zephlin_parser(path, QString::fromLatin1(c.tag), boxes.handler());
        EXPECT_EQ(code, c.code);
        // A record is returned when parsing succeeded and is empty otherwise.
        EXPECT_EQ(bool(record), c.code == ZephlinParserEnum::PARSED);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.shown().empty());
            continue;
        }
        // ASSERT stops the case before front() could be read from an empty list.
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto &[message, title, icon] = boxes.shown().front();
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(title, QStringLiteral("Error"));
        EXPECT_EQ(icon, QMessageBox::Critical);
    }
}

TEST(ZephlinParser, UndecodableTextShowsTheUnicodeMessage)
{
    QTemporaryDir dir;
    // Appends a line whose byte 0xE9 is not valid UTF-8. Both a tag that parses and a tag that
    // fails silently must then report FAIL_UNICODE with a box.
    const QString path = writeLog(dir, LOG + "caf\xe9\n");
    for (const char *tag : {"BATTV", "GPSEXT"}) {
        MessageBoxCapture boxes;
        const auto result = zephlin_parser(path, QString::fromLatin1(tag), boxes.handler());
        EXPECT_EQ(result.first, ZephlinParserEnum::FAIL_UNICODE);
        ASSERT_EQ(boxes.shown().size(), 1u);
        const QString firstLine = QStringLiteral("Unicode Error on arg: [%1]\n").arg(QLatin1String(tag));
        // Only the first line of the message is fixed; the rest of it is not checked.
        EXPECT_TRUE(std::get<0>(boxes.shown().front()).startsWith(firstLine));
    }
}

TEST(ZephlinParser, AMissingFileIsLeftToTheCaller)
{
    QTemporaryDir dir;
    MessageBoxCapture boxes;
    // The open failure propagates as an exception, and no box is shown for it.
    EXPECT_THROW(zephlin_parser(dir.filePath(QStringLiteral("gone.txt")), QStringLiteral("GYRO"), boxes.handler()),
                 LogOpenError);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(ZephlinParser, ReturnsOnlyAfterTheUserClosesTheBox)
{
    QTemporaryDir dir;
    const QString path = writeLog(dir, LOG);
    // No handler is passed below, so the parser shows a real box; this object closes it and
    // records its message and title.
    RealMessageBoxCloser user;
    const auto result = zephlin_parser(path, QStringLiteral("MAG"));
    // One box was closed before the call returned, so the call blocks until the box is dismissed.
    EXPECT_EQ(user.closed(), 1);
    EXPECT_EQ(result.first, ZephlinParserEnum::FAIL_NO_DATA);
    EXPECT_EQ(std::get<0>(user.last()), path + QStringLiteral("\n\nNo data available for sensor channel MAG"));
    EXPECT_EQ(std::get<1>(user.last()), QStringLiteral("Error"));
}
