/*
 * Checks the variable-choosing dialog against a small catalogue that the fixture writes into a
 * temporary folder and installs as the resource directory. Each test builds a dialog from the name
 * of the current variable. It then reads the rows the dialog listed, or drives the dialog with
 * real mouse clicks and keys. Finally it checks whether the dialog was accepted or rejected and
 * which name `selection` holds afterwards.
 */
#include "common/ResourcePath.h"
#include "logs/ui/PlotSelectDialog.h"

#include <QAbstractItemView>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Points the resource directory at a catalogue of our own for the test's life.
class CatalogueFixture : public ::testing::Test
{
protected:
    // The first CSV line is a header and must not become a row. The others cover a quoted
    // description with a comma, an empty stream field and a name that appears twice.
    void SetUp() override
    {
        QFile file(m_dir.filePath(QStringLiteral("plot_mappings.csv")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Header Name,Header Description,u,s,GYRO,raw_x,TRUE,TRUE\n"
                   "Low-G X,16-G accelerometer X axis,g,low_g_x,ACCLG,x_g,TRUE,FALSE\n"
                   "Gyro Z,\"Rotation rate, Z axis\",deg/s,gyro_z,GYRO,raw_z,TRUE,FALSE\n"
                   "Battery Voltage,Battery voltage,V,,BATTV,voltage,FALSE,FALSE\n"
                   "Gyro Z,A second row of the same name,deg/s,,GYRO,filt_z,FALSE,FALSE\n");
        // Closing flushes the rows to disk before the dialog that reads them is built.
        file.close();
        set_resource_dir_override(m_dir.path());
    }
    // An empty path lifts the override, so later tests read the normal resources again.
    void TearDown() override { set_resource_dir_override(QString()); }

    // Clicks the centre of the description cell in row `row`. This only hits the row once the
    // dialog has been shown and laid out.
    static void clickRow(PlotSelectDialog &dialog, int row)
    {
        QTableWidget *table = dialog.table;
        const QRect cell = table->visualItemRect(table->item(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }

private:
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(CatalogueFixture, ListsEveryRowButTheHeaderInFileOrder)
{
    // The name passed in becomes `selection` and stays there until a row is applied.
    PlotSelectDialog dialog(QStringLiteral("Battery Voltage"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select variable for plotting"));
    EXPECT_EQ(dialog.selection, QStringLiteral("Battery Voltage"));
    const QStringList names{QStringLiteral("Low-G X"), QStringLiteral("Gyro Z"), QStringLiteral("Battery Voltage"),
                            QStringLiteral("Gyro Z")};
    EXPECT_EQ(dialog.plot_names, names);
    EXPECT_EQ(dialog.plot_description.at(1), QStringLiteral("Rotation rate, Z axis"));

    QTableWidget *table = dialog.table;
    ASSERT_EQ(table->rowCount(), 4);
    ASSERT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Sensor/Axis"));
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QStringLiteral("Description"));
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(table->item(row, 0)->text(), names.at(row));
        EXPECT_EQ(table->item(row, 1)->text(), dialog.plot_description.at(row));
    }
    EXPECT_TRUE(table->showGrid());
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Rows keep file order, so the duplicate "Gyro Z" appears at both index 1 and index 3.
    EXPECT_TRUE(table->selectedItems().isEmpty()); // the current variable is not marked
    EXPECT_EQ(dialog.plotSelectButton->text(), QStringLiteral("Apply"));
}

TEST_F(CatalogueFixture, ApplyWithoutASelectionKeepsTheDialogOpen)
{
    PlotSelectDialog dialog(QStringLiteral("Low-G X"));
    // The dialog is opened but not waited on, so an Apply that did nothing would leave it visible.
    dialog.open();
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.plotSelectButton, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(dialog.selection, QStringLiteral("Low-G X"));
    // Closes the dialog that the test left open.
    dialog.reject();
}

TEST_F(CatalogueFixture, ApplyAcceptsTheSelectedRow)
{
    PlotSelectDialog dialog(QStringLiteral("Low-G X"));
    dialog.open();
    // Without an exposed window, the row rectangles used by `clickRow` would not match what is on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    clickRow(dialog, 0);
    clickRow(dialog, 3); // one row at a time: the later click wins
    EXPECT_EQ(dialog.table->selectionModel()->selectedRows().size(), 1);
    QTest::mouseClick(dialog.plotSelectButton, Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // Row 3 is the second "Gyro Z" row, so the name matches even though the row differs from row
    // 1.
    EXPECT_EQ(dialog.selection, QStringLiteral("Gyro Z"));
}

TEST_F(CatalogueFixture, ClosingOtherwiseRejectsAndKeepsTheName)
{
    // Runs once with `close()` and once with Escape. Both must reject, even after a row was
    // clicked.
    for (bool escape : {false, true}) {
        PlotSelectDialog dialog(QStringLiteral("Battery Voltage"));
        dialog.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        clickRow(dialog, 1);
        if (escape)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        EXPECT_EQ(rejected.count(), 1);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.selection, QStringLiteral("Battery Voltage"));
    }
}

TEST(PlotSelectDialog, AnUnreadableCatalogueListsNothing)
{
    // The folder has no plot_mappings.csv, so the catalogue cannot be read.
    QTemporaryDir empty;
    set_resource_dir_override(empty.path());
    PlotSelectDialog dialog(QStringLiteral("Low-G X"));
    // This test has no fixture, so it lifts the override itself as soon as the dialog is built.
    set_resource_dir_override(QString());
    EXPECT_EQ(dialog.table->rowCount(), 0);
    EXPECT_EQ(dialog.selection, QStringLiteral("Low-G X"));
}
