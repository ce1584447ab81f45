/*
 * Drives BatchExporterDialog end to end: its grid layout, editing the file list, and runs that
 * turn each listed log into one folder of per-channel CSV files under the output folder. The file
 * and folder choosers, the cancel question and the message boxes are replaced through
 * choose_files, choose_folder, confirm_cancel and set_message_box_handler. Each of these must be
 * set before the button that calls it is clicked. The tests compare status_signal emissions,
 * captured boxes, table rows and the written folder tree in full. run() returns only when the
 * export ends, but events are handled meanwhile, so slots and handlers can inspect, close or
 * cancel the dialog during a run.
 */
#include "logs/CsvChannelWriter.h"
#include "logs/ui/BatchExporterDialog.h"
#include "support/MessageBoxCapture.h"
#include "support/TempFile.h"

#include "logs/EveryChannelLog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Texts in a failed expectation read as text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// CSV_LINE_END is turned into raw bytes so that written files can be compared byte for byte with
// readAll.
const QByteArray LE(CSV_LINE_END.data(), qsizetype(CSV_LINE_END.size()));
// %1 is the file's 1-based place in the list. %2 is the written channel's place among eight in the
// order GYRO, ACCHG, ACCLG, BATTV, BARO, GPS, GPSEXT, MAG. A magnetometer file gives 8, a battery
// file gives 4, and only channels that were written appear.
const QString PROGRESS = QStringLiteral("Generating CSV files for all sensor channels: File %1: %2/8");
const QString COMPLETE = QStringLiteral("Generating CSV files for all sensor channels: Complete");
const QString CANCELLED = QStringLiteral("Generating CSV files for all sensor channels: Cancelled");
const QString READING = QStringLiteral("Generating CSV files for all sensor channels: File %1: reading %2");
// The channel names come in channel order, leaving out the magnetometer, which had data, and
// GPSEXT, which these texts do not list.
const QString NO_DATA_BUT_MAG = QStringLiteral("no data: Gyroscope, 200_G_Accelerometer, 16_G_Accelerometer, Battery, "
                                               "Barometer, GPS");

// Lists every entry under root as sorted relative paths, hidden ones included, so a leftover
// temporary file would show and the order of iteration does not matter.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// The table has a single column, so the text of column 0 is each row's file path.
QStringList tableRows(const BatchExporterDialog &dialog)
{
    QStringList rows;
    for (int row = 0; row < dialog.batchExporterTableWidget->rowCount(); ++row)
        rows << dialog.batchExporterTableWidget->item(row, 0)->text();
    return rows;
}

// Collects the first argument of each emission in order. An empty QString marks the reset at the
// start of a run.
QStringList statuses(const QSignalSpy &spy)
{
    QStringList texts;
    for (const QList<QVariant> &call : spy)
        texts << call.at(0).toString();
    return texts;
}

// Fails for any box whose icon is not Critical, then keeps the message and title in the order
// shown.
std::vector<std::pair<QString, QString>> boxes(const MessageBoxCapture &capture)
{
    std::vector<std::pair<QString, QString>> shown;
    for (const auto &[message, title, icon] : capture.shown()) {
        EXPECT_EQ(icon, QMessageBox::Critical);
        shown.emplace_back(message, title);
    }
    return shown;
}

// For example, noData("/x/a.txt", "GYRO") gives "/x/a.txt", a blank line, then "No data available
// for sensor channel GYRO".
QString noData(const QString &file, const char *tag)
{
    return QStringLiteral("%1\n\nNo data available for sensor channel %2").arg(file, QLatin1String(tag));
}

// This log has data on seven channels, which become the seven CSV files expected for each full
// log. Its size also feeds the offset and byte sums below.
const std::string EVERY_CHANNEL_BUT_GPSEXT = every_channel_log(false);

// The end of a run over small.txt, big.txt (only magnetometer and battery lines) and after.txt.
const QString BIG_FILE_END =
    QStringLiteral("Generating CSV files for all sensor channels: Complete\n16 CSV files written for 3 of 3 logs\n"
                   "File 2 (big.txt): no data: Gyroscope, 200_G_Accelerometer, 16_G_Accelerometer, Barometer, GPS");

// Adds `files` with the Add button, sets the output folder and shows the dialog.
void showReadyToRun(BatchExporterDialog &dialog, const QStringList &files, const QString &out)
{
    // The list is captured by value, so the chooser does not depend on the caller's argument
    // staying alive.
    dialog.choose_files = [files](QWidget *) { return files; };
    dialog.batchExporterAddButton->click();
    dialog.batchExporterOutputDirectoryLineEdit->setText(out);
    // The dialog is shown so that visibility checks and grab() see a real window.
    dialog.resize(640, 300);
    dialog.show();
}

} // namespace

TEST(BatchExporterDialog, BuildsItsWindowAsDescribed)
{
    BatchExporterDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Batch Exporter"));
    QTableWidget *table = dialog.batchExporterTableWidget;
    EXPECT_EQ(table->columnCount(), 1);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_FALSE(table->showGrid());
    EXPECT_TRUE(table->horizontalHeader()->isHidden());
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    // Each row is exactly one font line high.
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), QFontMetrics(table->font()).height());
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(dialog.batchExporterRunText->text(), QStringLiteral("Generate CSV files for all sensor channels"));

    QGridLayout *layout = dialog.batchExporterLayout;
    ASSERT_EQ(dialog.layout(), layout);
    // Returns the row, column, row span and column span that getItemPosition fills in for the
    // widget's layout index.
    auto place = [&](QWidget *widget) {
        int row = -1, column = -1, rows = -1, columns = -1;
        layout->getItemPosition(layout->indexOf(widget), &row, &column, &rows, &columns);
        return std::tuple{row, column, rows, columns};
    };
    // Finds a label by its exact text, returning null if none matches.
    auto label = [&](const char *text) -> QWidget * {
        for (QLabel *candidate : dialog.findChildren<QLabel *>()) {
            if (candidate->text() == QLatin1String(text))
                return candidate;
        }
        return nullptr;
    };
    // These are asserted first so that the table of places below never passes a null widget to
    // place or objectName.
    ASSERT_TRUE(label("Files to Process:"));
    ASSERT_TRUE(label("Output Directory:"));
    const std::vector<std::pair<QWidget *, std::tuple<int, int, int, int>>> places{
        {label("Files to Process:"), {0, 0, 1, 1}},
        {table, {0, 1, 4, 4}},
        {dialog.batchExporterAddButton, {0, 5, 1, 1}},
        {dialog.batchExporterRemoveButton, {1, 5, 1, 1}},
        {dialog.batchExporterClearButton, {2, 5, 1, 1}},
        {label("Output Directory:"), {5, 0, 1, 1}},
        {dialog.batchExporterOutputDirectoryLineEdit, {5, 1, 1, 4}},
        {dialog.batchExporterBrowseButton, {5, 5, 1, 1}},
        {dialog.batchExporterRunText, {7, 0, 1, 4}},
        {dialog.batchExporterRunButton, {7, 4, 1, 1}},
        {dialog.batchExporterCancelButton, {7, 5, 1, 1}},
        {dialog.batchExporterProgressBar, {8, 0, 1, 6}},
    };
    for (const auto &[widget, expected] : places)
        EXPECT_EQ(place(widget), expected) << qPrintable(widget->objectName());
    // Every listed widget sits where expected, so an equal count means nothing else is in the
    // grid.
    EXPECT_EQ(layout->count(), int(places.size()));
    const std::pair<QPushButton *, const char *> buttons[] = {
        {dialog.batchExporterAddButton, "Add"},       {dialog.batchExporterRemoveButton, "Remove"},
        {dialog.batchExporterClearButton, "Clear"},   {dialog.batchExporterBrowseButton, "Browse"},
        {dialog.batchExporterRunButton, "Run"},       {dialog.batchExporterCancelButton, "Cancel"},
    };
    for (const auto &[button, text] : buttons)
        EXPECT_EQ(button->text(), QLatin1String(text));
    EXPECT_FALSE(dialog.batchExporterCancelButton->isEnabled()); // nothing to cancel
    EXPECT_EQ(dialog.batchExporterProgressBar->value(), 0);
}

TEST(BatchExporterDialog, AddRemoveClearAndBrowse)
{
    BatchExporterDialog dialog;
    QStringList answer{QStringLiteral("/logs/b.txt"), QStringLiteral("/logs/a.txt")};
    // The lambda captures answer by reference, so reassigning answer changes what the next click
    // adds.
    dialog.choose_files = [&](QWidget *) { return answer; };
    dialog.batchExporterAddButton->click();
    answer = {QStringLiteral("/logs/c.txt"), QStringLiteral("/logs/a.txt")};
    dialog.batchExporterAddButton->click();
    answer = {}; // cancelled
    dialog.batchExporterAddButton->click();
    // Each click appends in the chooser's order and keeps duplicates, and an empty answer adds
    // nothing.
    EXPECT_EQ(tableRows(dialog), (QStringList{"/logs/b.txt", "/logs/a.txt", "/logs/c.txt", "/logs/a.txt"}));

    // Rows 0, 2 and 3 selected (row 3 twice over): each removed once, the others stay.
    QTableWidget *table = dialog.batchExporterTableWidget;
    table->setRangeSelected(QTableWidgetSelectionRange(0, 0, 0, 0), true);
    // Rows 2 to 3 are selected as one range and row 3 again on its own. The overlap must not
    // remove row 3 twice or drop a row beyond it.
    table->setRangeSelected(QTableWidgetSelectionRange(2, 0, 3, 0), true);
    table->setRangeSelected(QTableWidgetSelectionRange(3, 0, 3, 0), true);
    dialog.batchExporterRemoveButton->click();
    // Removing rows 0, 2 and 3 leaves row 1, the first "/logs/a.txt".
    EXPECT_EQ(tableRows(dialog), QStringList{"/logs/a.txt"});
    dialog.batchExporterRemoveButton->click(); // nothing selected
    EXPECT_EQ(tableRows(dialog), QStringList{"/logs/a.txt"});
    dialog.batchExporterClearButton->click();
    EXPECT_EQ(table->rowCount(), 0);

    QString folder = QStringLiteral("/exports");
    dialog.choose_folder = [&](QWidget *) { return folder; };
    dialog.batchExporterBrowseButton->click();
    EXPECT_EQ(dialog.batchExporterOutputDirectoryLineEdit->text(), QStringLiteral("/exports"));
    // An empty folder from the chooser stands for a cancelled dialog.
    folder.clear(); // the chooser was cancelled: the field keeps its folder
    dialog.batchExporterBrowseButton->click();
    EXPECT_EQ(dialog.batchExporterOutputDirectoryLineEdit->text(), QStringLiteral("/exports"));
}

TEST(BatchExporterDialog, RunWithoutAnOutputFolderOrWithAnUnusableOne)
{
    QTemporaryDir dir;
    const QString log = write_test_file(dir.filePath(QStringLiteral("f.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    BatchExporterDialog dialog;
    dialog.choose_files = [&](QWidget *) { return QStringList{log}; };
    dialog.batchExporterAddButton->click();
    QSignalSpy status(&dialog, &BatchExporterDialog::status_signal);
    MessageBoxCapture capture;
    dialog.set_message_box_handler(capture.handler());

    // With an empty output field the run stops before reading anything. The complaint goes to both
    // the status and the run text, and no box appears.
    dialog.batchExporterRunButton->click();
    EXPECT_EQ(statuses(status), QStringList{"Output path must be specified"});
    EXPECT_EQ(dialog.batchExporterRunText->text(), QStringLiteral("Output path must be specified"));
    EXPECT_TRUE(capture.shown().empty());

    // A folder in the field takes the complaint away.
    const QString missing = dir.filePath(QStringLiteral("exports"));
    // Editing the field restores the run text and also emits it as a status, which is why it shows
    // up as the second status below.
    dialog.batchExporterOutputDirectoryLineEdit->setText(missing);
    EXPECT_EQ(dialog.batchExporterRunText->text(), QStringLiteral("Generate CSV files for all sensor channels"));
    // A folder that does not exist is refused with an Error box and is not created, so the
    // temporary directory still holds only the log.
    dialog.batchExporterRunButton->click();
    EXPECT_EQ(boxes(capture), (std::vector<std::pair<QString, QString>>{
                                  {QStringLiteral("The output folder %1 does not exist.").arg(missing), "Error"}}));
    EXPECT_EQ(statuses(status), (QStringList{"Output path must be specified", "Generate CSV files for all sensor channels"}));
    EXPECT_EQ(tree(dir.path()), QStringList{"f.txt"});
}

TEST(BatchExporterDialog, BrowsingToAFolderTakesTheComplaintAway)
{
    QTemporaryDir dir;
    BatchExporterDialog dialog;
    // Calling run() directly gives the same complaint as clicking the Run button.
    dialog.run();
    EXPECT_EQ(dialog.batchExporterRunText->text(), QStringLiteral("Output path must be specified"));
    dialog.choose_folder = [&](QWidget *) { return dir.path(); };
    dialog.batchExporterBrowseButton->click();
    EXPECT_EQ(dialog.batchExporterRunText->text(), QStringLiteral("Generate CSV files for all sensor channels"));
}

TEST(BatchExporterDialog, AnEmptyListGoesStraightToComplete)
{
    QTemporaryDir dir;
    BatchExporterDialog dialog;
    dialog.batchExporterOutputDirectoryLineEdit->setText(dir.path());
    QSignalSpy status(&dialog, &BatchExporterDialog::status_signal);
    MessageBoxCapture capture;
    dialog.set_message_box_handler(capture.handler());
    // With no files the only status is COMPLETE, without the empty reset status that the other
    // runs begin with.
    dialog.run();
    EXPECT_EQ(statuses(status), QStringList{COMPLETE});
    EXPECT_TRUE(capture.shown().empty());
    EXPECT_TRUE(tree(dir.path()).isEmpty());
}

TEST(BatchExporterDialog, MixedLogFilesGiveTheirFilesTextsAndMessagesInOrder)
{
    QTemporaryDir dir;
    // No channel in this file has data, so each of the seven channels with a tag below gets a box.
    const QString nodata = write_test_file(dir.filePath(QStringLiteral("logs/nodata.txt")), "BATTV,1,2\nno records here\n");
    const QString onlyMag = write_test_file(dir.filePath(QStringLiteral("logs/mag.txt")),
                                      "h\nBATTV,1500,3.7\nMAG,1000,5,1,2,3\nMAG,1010,6,4,5,6\n");
    const QString latin = write_test_file(dir.filePath(QStringLiteral("logs/latin.txt")), EVERY_CHANNEL_BUT_GPSEXT + "caf\xe9\n");
    const QString missing = dir.filePath(QStringLiteral("logs/missing.txt"));
    const QString full = write_test_file(dir.filePath(QStringLiteral("logs/full.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString out = dir.filePath(QStringLiteral("out"));
    // The output folder must exist before the run, or the run is refused.
    QDir().mkdir(out);

    BatchExporterDialog dialog;
    showReadyToRun(dialog, {nodata, onlyMag, latin, missing, full}, out);
    QSignalSpy status(&dialog, &BatchExporterDialog::status_signal);
    MessageBoxCapture capture;
    dialog.set_message_box_handler(capture.handler());
    dialog.batchExporterRunButton->click();

    std::vector<std::pair<QString, QString>> expected;
    // There is one box for each channel without data, in channel order.
    const char *const everyTag[] = {"GYRO", "ACCHG", "ACCLG", "BATTV", "BARO", "GPS", "MAG"}; // GPSEXT is silent
    for (const char *tag : everyTag)
        expected.emplace_back(noData(nodata, tag), "Error");
    for (const char *tag : {"GYRO", "ACCHG", "ACCLG", "BATTV", "BARO", "GPS"})
        expected.emplace_back(noData(onlyMag, tag), "Error");
    // The decode error names GYRO, the first channel, and it is the only box for this file.
    expected.emplace_back(QStringLiteral("Unicode Error on arg: [GYRO]\nbyte 0xE9 at offset %1 (line 16) does not decode as UTF-8 text")
                              .arg(EVERY_CHANNEL_BUT_GPSEXT.size() + 3),
                          "Error");
    // A missing file gives one open error for each of the eight channels, GPSEXT included.
    for (int k = 0; k < 8; ++k)
        expected.emplace_back(QStringLiteral("Cannot open the log file %1: No such file or directory").arg(missing), "Error");
    EXPECT_EQ(boxes(capture), expected);

    // From an empty status, each file named while it is read, then its channels; at the end the
    // counts and what failed in which log.
    const QString end = QStringList{COMPLETE,
                                    QStringLiteral("8 CSV files written for 2 of 5 logs; 3 logs failed"),
                                    QStringLiteral("File 1 (nodata.txt): no channel has data"),
                                    QStringLiteral("File 2 (mag.txt): ") + NO_DATA_BUT_MAG,
                                    QStringLiteral("File 3 (latin.txt): its text does not decode"),
                                    QStringLiteral("File 4 (missing.txt): cannot be read")}
                            .join(QLatin1Char('\n'));
    // Each file gets a reading status, then a progress status only for channels actually written.
    // There is none for nodata, latin or missing, 8 for the magnetometer of mag, and 1 to 6 plus 8
    // for full, whose GPSEXT (7) has no data.
    EXPECT_EQ(statuses(status), (QStringList{QString(), READING.arg(1).arg("nodata.txt"), READING.arg(2).arg("mag.txt"),
                                             PROGRESS.arg(2).arg(8), READING.arg(3).arg("latin.txt"),
                                             READING.arg(4).arg("missing.txt"), READING.arg(5).arg("full.txt"),
                                             PROGRESS.arg(5).arg(1), PROGRESS.arg(5).arg(2), PROGRESS.arg(5).arg(3),
                                             PROGRESS.arg(5).arg(4), PROGRESS.arg(5).arg(5), PROGRESS.arg(5).arg(6),
                                             PROGRESS.arg(5).arg(8), end}));
    EXPECT_EQ(dialog.batchExporterRunText->text(), end);
    EXPECT_TRUE(dialog.grab().save(QStringLiteral("/tmp/batch-exporter-failed.png")));
    // Every log gets a folder named after its stem, even when nothing is written into it.
    EXPECT_EQ(tree(out), (QStringList{"full",
                                      "full/full_16_G_Accelerometer.csv",
                                      "full/full_200_G_Accelerometer.csv",
                                      "full/full_Barometer.csv",
                                      "full/full_Battery.csv",
                                      "full/full_GPS.csv",
                                      "full/full_Gyroscope.csv",
                                      "full/full_Magnetometer.csv",
                                      "latin",
                                      "mag",
                                      "mag/mag_Magnetometer.csv",
                                      "missing",
                                      "nodata"}));
    QFile mag(QDir(out).filePath(QStringLiteral("mag/mag_Magnetometer.csv")));
    ASSERT_TRUE(mag.open(QIODevice::ReadOnly));
    // The file holds the header and one row of six-decimal values, with the log's 1000 shown as
    // 1.000000.
    EXPECT_EQ(mag.readAll(), "time,hs_ticks,x,y,z" + LE + "1.000000,5.000000,1.000000,2.000000,3.000000" + LE);

    // Run leaves the list and the folder as they were, and can run again.
    EXPECT_EQ(tableRows(dialog).size(), 5);
    EXPECT_EQ(dialog.batchExporterOutputDirectoryLineEdit->text(), out);
    EXPECT_FALSE(dialog.is_running());
    EXPECT_TRUE(dialog.batchExporterRunButton->isEnabled());
}

TEST(BatchExporterDialog, ALaterFileWithTheSameStemGoesToItsOwnFolderAndSaysSo)
{
    QTemporaryDir dir;
    const QString first = write_test_file(dir.filePath(QStringLiteral("x/a.txt")), "h\nBATTV,1000,1\nBATTV,2000,2\n");
    const QString second = write_test_file(dir.filePath(QStringLiteral("y/a.txt")), "h\nBATTV,1000,2\nBATTV,2000,3\n");
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    BatchExporterDialog dialog;
    // The first file is listed twice. The repeat is not exported again and not counted as a third
    // log.
    dialog.choose_files = [&](QWidget *) { return QStringList{first, second, first}; };
    dialog.batchExporterAddButton->click();
    dialog.batchExporterOutputDirectoryLineEdit->setText(out);
    QSignalSpy status(&dialog, &BatchExporterDialog::status_signal);
    MessageBoxCapture capture;
    dialog.set_message_box_handler(capture.handler());
    dialog.run();
    const QString noData = QStringLiteral("no data: Gyroscope, 200_G_Accelerometer, 16_G_Accelerometer, Barometer, GPS, "
                                          "Magnetometer");
    const QString end = QStringList{COMPLETE, QStringLiteral("2 CSV files written for 2 of 2 logs"),
                                    QStringLiteral("File 1 (a.txt): ") + noData, QStringLiteral("File 2 (a.txt): ") + noData}
                            .join(QLatin1Char('\n'));
    // The second a.txt goes to its own folder a_2, which its progress text names. Battery is the
    // fourth channel, hence 4.
    EXPECT_EQ(statuses(status), (QStringList{QString(), READING.arg(1).arg("a.txt"), PROGRESS.arg(1).arg(4),
                                             READING.arg(2).arg("a.txt"), PROGRESS.arg(2).arg(4) + QStringLiteral(" (as a_2)"),
                                             end}));
    // Files inside take their folder's name as a prefix, such as a_2_Battery.csv.
    EXPECT_EQ(tree(out), (QStringList{"a", "a/a_Battery.csv", "a_2", "a_2/a_2_Battery.csv"}));
    // Six no-data messages for each of the two files; the third row (the first file again) is exported once.
    EXPECT_EQ(capture.shown().size(), 12u);
}

TEST(BatchExporterDialog, TheRunWaitsForEachMessageAndTakesNoInputMeanwhile)
{
    QTemporaryDir dir;
    const QString full = write_test_file(dir.filePath(QStringLiteral("logs/full.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString missing = dir.filePath(QStringLiteral("logs/missing.txt"));
    const QString other = write_test_file(dir.filePath(QStringLiteral("logs/other.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    BatchExporterDialog dialog;
    showReadyToRun(dialog, {full, missing, other}, out);

    int shown = 0;
    int asked = 0;
    bool grabbed = false;
    // Each attempt to close during a run calls this with the dialog as parent, and returning false
    // keeps the run going.
    dialog.confirm_cancel = [&](QWidget *) {
        ++asked;
        return false; // the user goes on
    };
    // The handler is called from inside run(), and the run waits for it to return, so these checks
    // see the state while a box is up.
    dialog.set_message_box_handler([&](const QString &, const QString &, QMessageBox::Icon) {
        ++shown;
        // While a box about the missing file is up, the run holds back: the next file is not begun.
        // The dialog names the file and refuses input; closing it asks first, and "no" goes on.
        EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("other"))));
        EXPECT_TRUE(dialog.is_running());
        EXPECT_FALSE(dialog.batchExporterRunButton->isEnabled());
        EXPECT_FALSE(dialog.batchExporterTableWidget->isEnabled());
        EXPECT_EQ(dialog.batchExporterRunText->text(), READING.arg(2).arg("missing.txt"));
        // reject() is the dialog's close path. During a run it asks confirm_cancel instead of
        // closing.
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        if (!grabbed)
            grabbed = dialog.grab().save(QStringLiteral("/tmp/batch-exporter-midrun.png"));
    });
    dialog.run();
    // The missing file gives one box for each of its eight channels, and the reject inside each
    // box asked once.
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(asked, 8);
    EXPECT_TRUE(grabbed);
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("other/other_Magnetometer.csv"))));
    // 14 is the 7 files from full.txt plus the 7 from other.txt. The failed log is named after the
    // counts.
    EXPECT_EQ(dialog.batchExporterRunText->text(),
              COMPLETE + QStringLiteral("\n14 CSV files written for 2 of 3 logs; 1 log failed\nFile 2 (missing.txt): cannot be read"));
    EXPECT_TRUE(dialog.batchExporterRunButton->isEnabled());
    EXPECT_TRUE(dialog.grab().save(QStringLiteral("/tmp/batch-exporter-complete.png")));
    dialog.reject(); // no run: no question
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(asked, 8);
}

TEST(BatchExporterDialog, ClosingDuringARunAsksWhetherToCancelIt)
{
    QTemporaryDir dir;
    std::string large = "Zephlin data log\n";
    while (large.size() < (std::size_t(40) << 20)) // ten chunks of the reader
        large += "MAG,1000,5,120.5,-40.25,410\nBATTV,1500,3.7\n";
    const QString small = write_test_file(dir.filePath(QStringLiteral("logs/small.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString big = write_test_file(dir.filePath(QStringLiteral("logs/big.txt")), large);
    const QString after = write_test_file(dir.filePath(QStringLiteral("logs/after.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    BatchExporterDialog dialog;
    showReadyToRun(dialog, {small, big, after}, out);
    MessageBoxCapture capture;
    dialog.set_message_box_handler(capture.handler());
    // An earlier run, whose end lists the big file's missing channels.
    dialog.run();
    // Checking this first shows that the later statuses start from an empty status, not from this
    // text.
    ASSERT_EQ(dialog.batchExporterRunText->text(), BIG_FILE_END);
    // The folder is emptied so the second run's output can be checked on its own.
    QDir(out).removeRecursively();
    QDir().mkdir(out);
    // The spy is connected after the earlier run, so only the second run's statuses are recorded.
    QSignalSpy status(&dialog, &BatchExporterDialog::status_signal);

    // While the big file is read: the window's close button, answered "no"; then Esc, answered "yes".
    QStringList questions;
    bool answer = false;
    std::vector<int> valuesWhileAsking;
    // Records the run text at each question, to show both questions came while big.txt was being
    // read.
    dialog.confirm_cancel = [&](QWidget *parent) {
        EXPECT_EQ(parent, &dialog);
        questions << dialog.batchExporterRunText->text();
        if (answer) {
            // The run waits for the answer: at most the step already on its way arrives meanwhile.
            const int before = dialog.batchExporterProgressBar->value();
            // qWait keeps events flowing for 300 ms while the question stays open. The recorded
            // difference must be at most 1.
            QTest::qWait(300);
            valuesWhileAsking.push_back(dialog.batchExporterProgressBar->value() - before);
        }
        return answer;
    };
    int bigChunks = 0;
    bool grabbed = false;
    // Counts bar updates only while big.txt is being read.
    QObject::connect(dialog.batchExporterProgressBar, &QProgressBar::valueChanged, &dialog, [&](int) {
        if (dialog.batchExporterRunText->text() != READING.arg(2).arg("big.txt"))
            return;
        ++bigChunks;
        if (bigChunks == 2) {
            if (!grabbed)
                grabbed = dialog.grab().save(QStringLiteral("/tmp/batch-exporter-reading.png"));
            // close() during the run asks confirm_cancel. With the answer still false, the run
            // goes on and the window stays shown.
            dialog.close();
            EXPECT_TRUE(dialog.is_running());
            EXPECT_TRUE(dialog.isVisible());
        } else if (bigChunks == 3) {
            answer = true;
            // A zero-delay timer defers Esc so it is delivered from the event loop after this slot
            // returns, not inside the progress update.
            QTimer::singleShot(0, &dialog, [&] {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            });
        }
    });
    dialog.run();

    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(statuses(status).first(), QString()); // nothing of the earlier run stays
    EXPECT_EQ(questions, (QStringList{READING.arg(2).arg("big.txt"), READING.arg(2).arg("big.txt")}));
    ASSERT_EQ(valuesWhileAsking.size(), 1u);
    EXPECT_LE(valuesWhileAsking.front(), 1);
    EXPECT_TRUE(grabbed);
    // The run stopped in the big file and the dialog closed.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.is_running());
    EXPECT_EQ(dialog.batchExporterRunText->text(), CANCELLED);
    const QStringList written = tree(out);
    EXPECT_TRUE(written.contains(QStringLiteral("small/small_Magnetometer.csv")));
    // Cancelling in the middle of big.txt leaves no CSV for it, and after.txt is never started.
    EXPECT_FALSE(written.contains(QStringLiteral("big/big_Magnetometer.csv")));
    EXPECT_FALSE(written.contains(QStringLiteral("after")));
    // cancel_question is static and gives the text used for the question.
    EXPECT_TRUE(BatchExporterDialog::cancel_question().startsWith(QStringLiteral("An export is running. Cancel it")));
}

TEST(BatchExporterDialog, TheProgressBarFollowsTheBytesAndCancelStopsTheFileBeingRead)
{
    QTemporaryDir dir;
    std::string large = "Zephlin data log\n";
    while (large.size() < (std::size_t(20) << 20)) // five chunks of the reader
        large += "MAG,1000,5,120.5,-40.25,410\nBATTV,1500,3.7\n";
    const QString small = write_test_file(dir.filePath(QStringLiteral("logs/small.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString big = write_test_file(dir.filePath(QStringLiteral("logs/big.txt")), large);
    const QString after = write_test_file(dir.filePath(QStringLiteral("logs/after.txt")), EVERY_CHANNEL_BUT_GPSEXT);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkdir(out);
    BatchExporterDialog dialog;
    showReadyToRun(dialog, {small, big, after}, out);

    // Part of the way through the large file, the user presses Cancel.
    const int total = int(EVERY_CHANNEL_BUT_GPSEXT.size() * 2 + large.size());
    const QProgressBar *bar = dialog.batchExporterProgressBar;
    std::vector<int> values;
    bool grabbed = false;
    QObject::connect(bar, &QProgressBar::valueChanged, &dialog, [&](int value) {
        values.push_back(value);
        EXPECT_TRUE(dialog.batchExporterCancelButton->isEnabled());
        const double read = double(value) / bar->maximum() * total;
        // Once past the middle of big.txt, Cancel is clicked. Since grabbed becomes true on a
        // successful grab, the click is not repeated on later updates.
        if (read > double(EVERY_CHANNEL_BUT_GPSEXT.size()) + double(large.size()) / 2 && !grabbed) {
            grabbed = dialog.grab().save(QStringLiteral("/tmp/batch-exporter-progress.png"));
            dialog.batchExporterCancelButton->click();
        }
    });
    MessageBoxCapture capture;
    dialog.set_message_box_handler(capture.handler());
    dialog.run();

    ASSERT_TRUE(grabbed);
    ASSERT_GE(values.size(), 3u);
    // Values only rise, and the last one stays short of the maximum because the run stopped.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_GT(values.back(), values.front());
    EXPECT_LT(values.back(), bar->maximum()); // stopped part of the way
    EXPECT_EQ(dialog.batchExporterRunText->text(), QStringLiteral("Generating CSV files for all sensor channels: Cancelled"));
    EXPECT_FALSE(dialog.batchExporterCancelButton->isEnabled());
    EXPECT_TRUE(dialog.batchExporterRunButton->isEnabled());
    // The first file was written; the file being read when Cancel came left nothing (not even a
    // temporary file), and the one after it was not begun.
    QStringList expected{"big", "small"};
    for (const char *channel : {"16_G_Accelerometer", "200_G_Accelerometer", "Barometer", "Battery", "GPS", "Gyroscope",
                                "Magnetometer"})
        expected << QStringLiteral("small/small_%1.csv").arg(QLatin1String(channel));
    expected.sort();
    EXPECT_EQ(tree(out), expected);

    // A run to the end fills the bar.
    dialog.run();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(dialog.batchExporterRunText->text(), BIG_FILE_END);
    EXPECT_TRUE(QFileInfo::exists(QDir(out).filePath(QStringLiteral("big/big_Magnetometer.csv"))));
}
