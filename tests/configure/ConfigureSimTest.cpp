// The Configure Device dialog against zephlin-sim over a pseudo-terminal: the current settings
// come from the main window's parameter table filled by the device's answers, Apply writes the
// changes through the real command queue, and the device confirms them, or never does.
#include "app/ParameterTable.h"
#include "common/Diagnostics.h"
#include "configure/ui/ConfigureDialog.h"
#include "configure/ui/CurrentSettings.h"
#include "link/MessageCatalogue.h"
#include "link/SerialParser.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"
#include "support/SimProcess.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Shown = MessageBoxCapture::Shown;
using RowStatus = ConfigureDialog::RowStatus;

class ConfigureSimTest : public ::testing::Test
{
private:
    ScopedParams m_params; // the shipped registry
};

// The main window's part: the parameter table fills in from the device's answers to the reads
// queued on connect.
struct MainTable
{
    explicit MainTable(SerialParser &link)
        : table(front_page_params())
    {
        QObject::connect(&link, &SerialParser::new_serial_packet_signal, &table, &ParameterTable::show_acknowledgement);
        link.add_GET_cmds(front_page_params());
    }
    std::optional<ParameterValueMap> waitForSettings(SerialParser &link)
    {
        std::optional<ParameterValueMap> settings;
        waitUntil([&] {
            settings = collect_current_settings(table);
            return settings && link.buffer().isEmpty();
        }, 30000);
        return settings;
    }
    ParameterTable table;
};

int rowOf(const ConfigureDialog &d, const QString &internal_name)
{
    for (int row = 0; row < d.table->rowCount(); ++row)
        if (d.row_parameter(row).internal_name() == internal_name)
            return row;
    return -1;
}

QString screenshot(QWidget &w, const char *name)
{
    const QString path = QDir::temp().filePath(QString::fromLatin1(name));
    EXPECT_TRUE(w.grab().save(path)) << path.toStdString();
    return path;
}

// The frames of the wire log from the first SET_CONFIG at or after `from` on (a resent read may
// still arrive before it), as groups of four frames (one send of a write), with a group that
// repeats the one before it (a resend) left out.
QList<QList<QJsonObject>> writeGroups(const QList<QJsonObject> &wire, qsizetype from)
{
    while (from < wire.size() && wire.at(from).value("name").toString() != "SET_CONFIG")
        ++from;
    QList<QList<QJsonObject>> groups;
    QList<QJsonObject> current;
    for (qsizetype i = from; i < wire.size(); ++i) {
        current << wire.at(i);
        if (current.size() < 4)
            continue;
        const auto strip = [](QList<QJsonObject> g) {
            for (QJsonObject &o : g)
                o.remove("t_ms");
            return g;
        };
        if (groups.isEmpty() || strip(groups.last()) != strip(current))
            groups << current;
        current.clear();
    }
    if (!current.isEmpty())
        groups << current;
    return groups;
}

} // namespace

TEST_F(ConfigureSimTest, AppliesTwoChangesThatTheDeviceConfirms)
{
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    SerialParser link;
    link.connectUSB(sim.port());
    ASSERT_TRUE(link.is_connected()) << link.port_error_text().toStdString();
    MainTable main(link);
    const std::optional<ParameterValueMap> settings = main.waitForSettings(link);
    ASSERT_TRUE(settings.has_value());
    // The device's rates are periods: 40000 us and 40 ms read as 25 Hz.
    EXPECT_EQ(settings->value(*first_param_named("log_rate")), 25);
    EXPECT_EQ(settings->value(*first_param_named("baro_ODR")), 25);

    MessageBoxCapture boxes;
    DiagnosticCapture printed;
    ConfigureDialog dialog(link, *settings);
    dialog.set_message_box_handler(boxes.handler());
    QObject::connect(&dialog, &ConfigureDialog::new_configuration_applied_signal, &main.table, &ParameterTable::clear_values);
    dialog.show();
    const int rateRow = rowOf(dialog, "log_rate");
    const int baroRow = rowOf(dialog, "baro_ODR");
    ASSERT_LT(rateRow, baroRow);
    qobject_cast<QSpinBox *>(dialog.value_editor(rateRow))->setValue(20);
    qobject_cast<QComboBox *>(dialog.value_editor(baroRow))->setCurrentText("7");

    const qsizetype wireBefore = sim.wireLog().size();
    dialog.apply_button->click();
    EXPECT_FALSE(dialog.apply_button->isEnabled());
    EXPECT_EQ(dialog.row_status(rateRow), RowStatus::Pending);
    EXPECT_EQ(dialog.row_status(baroRow), RowStatus::Pending);
    screenshot(dialog, "configure_dialog_writing.png");

    ASSERT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }, 30000));
    screenshot(dialog, "configure_dialog_applied.png");
    QTest::qWait(300); // room for a stray second message to show itself
    const Shown success{QStringLiteral("Change(s) applied!\nPlease:\n 1. Select 'Disconnect'\n 2. Power cycle the Zephlin to "
                                       "effect changes\n 3. Select device and reconnect"),
                        QStringLiteral("Success"), QMessageBox::Information};
    EXPECT_EQ(boxes.shown(), std::vector<Shown>{success});
    EXPECT_EQ(dialog.progressBar->value(), 100);
    EXPECT_TRUE(printed.lines().contains("adding log_rate"));
    EXPECT_TRUE(printed.lines().contains("adding baro_ODR"));
    EXPECT_EQ(printed.lines().filter("adding ").size(), 2);
    EXPECT_TRUE(printed.lines().contains("Got to 100%, closing connection!"));
    EXPECT_TRUE(link.is_connected()); // disconnecting is left to the user

    for (int row = 0; row < dialog.table->rowCount(); ++row) {
        const RowStatus expected = (row == rateRow || row == baroRow) ? RowStatus::Acknowledged : RowStatus::None;
        EXPECT_EQ(dialog.row_status(row), expected) << row;
    }

    // On the wire, per change in row order: SET_CONFIG, SAVE_CONFIG, SAVE_CONFIG, GET_CONFIG with
    // the raw value (20 Hz is a 50000 us period, 7 Hz a 143 ms one).
    const QList<QList<QJsonObject>> groups = writeGroups(sim.wireLog(), wireBefore);
    struct Write { const char *name; double raw; };
    const Write writes[] = {{"log_rate", 50000}, {"baro_ODR", 143}};
    ASSERT_EQ(groups.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(writes[i].name);
        const Parameter p = *first_param_named(QString::fromLatin1(writes[i].name));
        const QList<QJsonObject> &g = groups.at(i);
        ASSERT_EQ(g.size(), 4);
        EXPECT_EQ(g.at(0).value("name").toString(), "SET_CONFIG");
        EXPECT_EQ(g.at(0).value("config_index").toInteger(), p.config_index());
        EXPECT_EQ(g.at(0).value("data_type").toInteger(), data_type_code(p.data_type().toStdString()));
        EXPECT_EQ(g.at(0).value("value").toDouble(), writes[i].raw);
        EXPECT_EQ(g.at(1).value("name").toString(), "SAVE_CONFIG");
        EXPECT_EQ(g.at(2).value("name").toString(), "SAVE_CONFIG");
        EXPECT_EQ(g.at(3).value("name").toString(), "GET_CONFIG");
        EXPECT_EQ(g.at(3).value("config_index").toInteger(), p.config_index());
    }

    // The main table emptied on Apply and refilled only the rows read back after their writes.
    for (int row = 0; row < main.table.rowCount(); ++row) {
        const QString name = main.table.item(row, ParameterTable::ParameterColumn)->text();
        const QString expected = name == "Logging Rate" ? "20" : name == "Barometer Rate" ? "7" : "";
        EXPECT_EQ(main.table.value_text(row), expected) << name.toStdString();
    }
}

TEST_F(ConfigureSimTest, ADeviceThatNeverConfirmsEndsInAnErrorNamingTheParameter)
{
    SimProcess sim;
    ASSERT_TRUE(sim.ok()) << sim.errorText().toStdString();
    SerialParser link;
    link.connectUSB(sim.port());
    ASSERT_TRUE(link.is_connected()) << link.port_error_text().toStdString();
    MainTable main(link);
    const std::optional<ParameterValueMap> settings = main.waitForSettings(link);
    ASSERT_TRUE(settings.has_value());
    ASSERT_TRUE(sim.control("ack-mode none"));

    MessageBoxCapture boxes;
    DiagnosticCapture printed;
    ConfigureDialog dialog(link, *settings);
    dialog.set_message_box_handler(boxes.handler());
    dialog.show();
    const int gyroRow = rowOf(dialog, "gyro_ODR");
    qobject_cast<QSpinBox *>(dialog.value_editor(gyroRow))->setValue(50);
    dialog.apply_settings();
    ASSERT_EQ(dialog.phase(), ConfigureDialog::Phase::FollowingWrites);

    // 51 sends 100 ms apart, then the queue gives up.
    ASSERT_TRUE(waitUntil([&] { return !boxes.shown().empty(); }, 20000));
    QTest::qWait(300);
    const Shown failed{QStringLiteral("The device did not confirm Gyro Rate. The connection was closed; reconnect and apply again."),
                       QStringLiteral("Error"), QMessageBox::Critical};
    EXPECT_EQ(boxes.shown(), std::vector<Shown>{failed});
    EXPECT_TRUE(printed.lines().contains("Too many attempts at getting a correct acknowledgement, stopping!"));
    EXPECT_FALSE(link.is_connected());
    EXPECT_EQ(dialog.row_status(gyroRow), RowStatus::Pending);
    EXPECT_EQ(dialog.progressBar->value(), 0);
    EXPECT_FALSE(printed.lines().contains("Got to 100%, closing connection!"));
    screenshot(dialog, "configure_dialog_unconfirmed.png");
}
