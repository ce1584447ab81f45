// The Configure Device dialog without a device: its rows and editors, what Apply queues, the limit
// checks, failures during Apply, and how it follows acknowledgements and progress. The link is a
// SerialParser that never connects, so queued writes stay in its command list for inspection.
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "configure/ValueChoices.h"
#include "configure/ui/ConfigureDialog.h"
#include "configure/ui/CurrentSettings.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParamConversion.h"
#include "link/SerialParser.h"
#include "support/MessageBoxCapture.h"
#include "support/ScopedParams.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

using RowStatus = ConfigureDialog::RowStatus;
using EditorKind = ConfigureDialog::EditorKind;
using Shown = MessageBoxCapture::Shown;

// This is a current value that is not a number. The cases below show a list starting on its first
// entry, and read-only text showing "nan".
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Each test of this fixture runs with m_params holding the shipped registry. param() and the
// dialog look parameters up by name in that registry.
class ConfigureDialogTest : public ::testing::Test
{
private:
    ScopedParams m_params; // the shipped registry
};

// A missing name records a test failure and yields a default-constructed Parameter, so the test
// goes on instead of dereferencing null.
Parameter param(const char *internal_name)
{
    const Parameter *p = first_param_named(QString::fromLatin1(internal_name));
    EXPECT_NE(p, nullptr) << internal_name;
    return p ? *p : Parameter();
}

// The device's front-page settings as a freshly started device reports them, in display units.
ParameterValueMap deviceSettings()
{
    // The values are in display units, so the rates are in Hz, not the device's periods. mag_ODR
    // 68 and baro_ODR 25 are entries of their fixed lists. The insertion order becomes the
    // dialog's row order.
    const std::pair<const char *, double> values[] = {
        {"serial_number", 1},      {"log_rate", 25},       {"low_g_accel_ODR", 25},  {"high_g_accel_ODR", 25},
        {"gyro_ODR", 25},          {"mag_ODR", 68},        {"baro_ODR", 25},         {"gps_ODR", 10},
        {"low_g_accel_range", 9},  {"gyro_range", 1062},   {"use_ext_gps", 0},       {"battery_cutoff", 3350},
        {"log_file_size", 512},    {"utc_offset", 60},
    };
    ParameterValueMap settings;
    for (const auto &[name, value] : values)
        settings.insert(param(name), value);
    return settings;
}

// This is a linear search by internal name. An absent name fails the test and returns -1, which
// spinOf and listOf pass on unchecked.
int rowOf(const ConfigureDialog &d, const QString &internal_name)
{
    for (int row = 0; row < d.table->rowCount(); ++row)
        if (d.row_parameter(row).internal_name() == internal_name)
            return row;
    ADD_FAILURE() << "no row " << internal_name.toStdString();
    return -1;
}
// The cast gives null when the row holds another kind of editor, so callers assert on it or rely
// on the row's kind.
QSpinBox *spinOf(const ConfigureDialog &d, const char *name)
{
    return qobject_cast<QSpinBox *>(d.value_editor(rowOf(d, QString::fromLatin1(name))));
}
QComboBox *listOf(const ConfigureDialog &d, const char *name)
{
    return qobject_cast<QComboBox *>(d.value_editor(rowOf(d, QString::fromLatin1(name))));
}
// Collects the entries in display order, so that whole lists can be compared at once.
QStringList listEntries(const QComboBox *list)
{
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

// Collects the statuses in row order, so that one comparison covers every row.
QList<RowStatus> statuses(const ConfigureDialog &d)
{
    QList<RowStatus> all;
    for (int row = 0; row < d.table->rowCount(); ++row)
        all << d.row_status(row);
    return all;
}

// The SET commands in the link's list as (internal_name, raw value).
std::vector<std::pair<QString, double>> queuedWrites(const SerialParser &link)
{
    std::vector<std::pair<QString, double>> writes;
    // Every queued command must be a SET. The pairs keep the link's queue order, which the tests
    // compare against row order, and the values are raw, in the device's units.
    for (const Command &c : link.buffer()) {
        EXPECT_EQ(c.action, CommandAction::SET);
        writes.emplace_back(c.param.internal_name(), c.set_value);
    }
    return writes;
}

// Builds a configuration acknowledgement as the link would deliver it. The class and id mark it as
// ACK_CONFIG, config_index picks the row, and data_buffer carries the value back. data_type is
// fixed at 4 whatever the parameter's type.
MessageRecord acknowledgement(qint64 config_index, double value)
{
    MessageRecord r;
    r.append("data_type", qint64(4));
    r.append("config_index", config_index);
    r.append("data_buffer", value);
    r.append("_class", qint64(CLASS_MESSAGE));
    r.append("_id", qint64(ACK_CONFIG));
    return r;
}

// Builds a Parameter for tests that install their own registry. Each one shows on both pages and
// gets the tool tip "tip of <name>". The defaults give a uint16 at config index 1 with no limit
// and no units.
Parameter made(const char *internal_name, const char *external_name, bool is_optioned, bool is_ranged, qint64 minimum,
               qint64 maximum, const char *limiting_param = "", const char *data_type = "uint16", qint64 config_index = 1,
               const char *internal_unit = "", const char *external_unit = "")
{
    return Parameter({
        .internal_name = QString::fromLatin1(internal_name),
        .external_name = QString::fromLatin1(external_name),
        .internal_unit = QString::fromLatin1(internal_unit),
        .external_unit = QString::fromLatin1(external_unit),
        .show_in_front_page = true,
        .tool_tip = QStringLiteral("tip of ") + QString::fromLatin1(internal_name),
        .show_in_config_page = true,
        .is_optioned = is_optioned,
        .is_ranged = is_ranged,
        .minimum = minimum,
        .maximum = maximum,
        .limiting_param = QString::fromLatin1(limiting_param),
        .data_type = QString::fromLatin1(data_type),
        .config_index = config_index,
    });
}

// Apply shows this when no row differs from the current settings. It carries no icon.
const Shown NOTICE{QStringLiteral("These settings already match the device settings"), QStringLiteral("Notice"), QMessageBox::NoIcon};
// This is shown once the link reports 100% acknowledged after an Apply that queued writes.
const Shown SUCCESS{QStringLiteral("Change(s) applied!\nPlease:\n 1. Select 'Disconnect'\n 2. Power cycle the Zephlin to effect "
                                   "changes\n 3. Select device and reconnect"),
                    QStringLiteral("Success"), QMessageBox::Information};

// Errors share the title and the critical icon, so each case only states its message.
Shown error(const QString &message)
{
    return Shown{message, QStringLiteral("Error"), QMessageBox::Critical};
}

} // namespace

TEST_F(ConfigureDialogTest, BuildsOneRowPerSettingWithTheEditorItsParameterAsksFor)
{
    SerialParser link;
    DiagnosticCapture printed;
    const ParameterValueMap settings = deviceSettings();
    // Constructing the dialog touches nothing on the link; the link never connects.
    ConfigureDialog d(link, settings);

    EXPECT_EQ(d.windowTitle(), "Configure Device");
    // There are four columns: name, editor, unit, and an unlabelled status column for the pending
    // or acknowledged icon.
    ASSERT_EQ(d.table->columnCount(), 4);
    const QStringList headers{"Parameter", "Value", "Unit", ""};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(d.table->horizontalHeaderItem(c)->text(), headers.at(c));
    EXPECT_FALSE(d.table->showGrid());
    EXPECT_TRUE(d.table->verticalHeader()->isHidden());
    EXPECT_FALSE(d.table->horizontalHeader()->stretchLastSection());
    // The progress bar stays hidden until an Apply queues writes.
    EXPECT_TRUE(d.progressBar->isHidden());
    EXPECT_EQ(d.progressBar->value(), 0);
    EXPECT_EQ(int(d.progressBar->alignment()), int(Qt::AlignCenter));
    EXPECT_EQ(d.apply_button->text(), "Apply");
    EXPECT_TRUE(d.apply_button->isEnabled());
    // The dialog keeps the settings it was given, in the same order.
    EXPECT_EQ(d.current_settings.entries(), settings.entries());

    // Rows in the order of the settings, with name, tool tip, unit and an empty status cell.
    ASSERT_EQ(d.table->rowCount(), settings.size());
    for (int row = 0; row < settings.size(); ++row) {
        const Parameter &p = settings.entries().at(row).first;
        EXPECT_EQ(d.row_parameter(row), p);
        EXPECT_EQ(d.table->item(row, 0)->text(), p.external_name());
        EXPECT_EQ(d.table->item(row, 0)->toolTip(), p.tool_tip());
        EXPECT_EQ(d.table->item(row, 2)->text(), p.external_unit());
        EXPECT_EQ(d.row_status(row), RowStatus::None);
    }

    // The status column shows a whole icon; both icons are there.
    EXPECT_EQ(d.table->iconSize(), QSize(ConfigureDialog::STATUS_ICON_SIZE, ConfigureDialog::STATUS_ICON_SIZE));
    // The column must be at least 8 px wider than the icon, and each row at least as tall as the
    // icon, so the icon is not cut off.
    EXPECT_GE(d.table->columnWidth(3), ConfigureDialog::STATUS_ICON_SIZE + 8);
    EXPECT_GE(d.table->rowHeight(0), ConfigureDialog::STATUS_ICON_SIZE);
    // Both icons must load at the status size. A missing resource would give a null icon or a null
    // pixmap.
    for (const QIcon *icon : {&d.icon_circle, &d.icon_check}) {
        ASSERT_FALSE(icon->isNull());
        EXPECT_FALSE(icon->pixmap(ConfigureDialog::STATUS_ICON_SIZE).isNull());
    }

    // Editors: whole-number boxes for ranged parameters, lists for the two rates with fixed
    // values, read-only text for the rest.
    struct Case { const char *name; EditorKind kind; };
    const Case cases[] = {
        {"serial_number", EditorKind::ReadOnly}, {"log_rate", EditorKind::SpinBox}, {"utc_offset", EditorKind::SpinBox},
        {"mag_ODR", EditorKind::List},           {"baro_ODR", EditorKind::List},
    };
    for (const Case &c : cases)
        EXPECT_EQ(d.editor_kind(rowOf(d, c.name)), c.kind) << c.name;

    // The spin box range is the parameter's minimum and maximum in display units: 1 to 1000 Hz for
    // log_rate and -720 to 840 for utc_offset. The box starts on the current value.
    const QSpinBox *rate = spinOf(d, "log_rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->minimum(), 1);
    EXPECT_EQ(rate->maximum(), 1000);
    EXPECT_EQ(rate->value(), 25);
    const QSpinBox *offset = spinOf(d, "utc_offset");
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->minimum(), -720);
    EXPECT_EQ(offset->maximum(), 840);
    EXPECT_EQ(offset->value(), 60);

    // The entries come from value_choices for the fitted magnetometer, and the current value
    // selects its entry.
    const QComboBox *baro = listOf(d, "baro_ODR");
    ASSERT_NE(baro, nullptr);
    EXPECT_EQ(listEntries(baro), QStringList({"1", "5", "7", "25"}));
    EXPECT_EQ(baro->currentText(), "25");
    const QComboBox *mag = listOf(d, "mag_ODR");
    ASSERT_NE(mag, nullptr);
    EXPECT_EQ(listEntries(mag), QStringList({"4", "8", "17", "35", "68", "120", "210", "345", "480"}));
    EXPECT_EQ(mag->currentText(), "68");

    const auto *serial = qobject_cast<const QLineEdit *>(d.value_editor(rowOf(d, "serial_number")));
    ASSERT_NE(serial, nullptr);
    EXPECT_TRUE(serial->isReadOnly());
    // Read-only text follows shortest_text, so the 1 stored for serial_number shows as "1.0".
    EXPECT_EQ(serial->text(), "1.0");

    // One line per whole-number box, in row order.
    QStringList ranged;
    // During construction the dialog prints "is ranged" and the shown name for each spin box it
    // builds, in row order, and prints nothing else.
    for (const auto &[p, value] : settings)
        if (p.is_ranged())
            ranged << QStringLiteral("is ranged ") + p.external_name();
    EXPECT_EQ(printed.lines(), ranged);
}

TEST_F(ConfigureDialogTest, ValueListsFollowTheFittedMagnetometer)
{
    const Parameter mag = param("mag_ODR");
    const Parameter baro = param("baro_ODR");
    // value_choices returns a span, and copying it into a vector lets whole lists be compared with
    // EXPECT_EQ.
    const auto list = [](std::span<const int> s) { return std::vector<int>(s.begin(), s.end()); };
    EXPECT_EQ(list(value_choices(mag, "MLX90393")), (std::vector<int>{4, 8, 17, 35, 68, 120, 210, 345, 480}));
    EXPECT_EQ(list(value_choices(mag, "LIS3MDLTR")), (std::vector<int>{5, 10, 20, 40, 80, 100, 155, 300, 560, 1000}));
    // A sensor name with no table of its own gives an empty span.
    EXPECT_TRUE(value_choices(mag, "HMC5883").empty());
    EXPECT_EQ(list(value_choices(baro, "LIS3MDLTR")), (std::vector<int>{1, 5, 7, 25}));
    // Without a sensor argument, value_choices uses the fitted MAG_SENSOR.
    EXPECT_EQ(list(value_choices(mag)), list(value_choices(mag, MAG_SENSOR)));
    // A ranged rate such as gyro_ODR has no list.
    EXPECT_TRUE(value_choices(param("gyro_ODR")).empty());
}

// Each case is a dialog of one row: what the editor shows at first, and what an untouched Apply
// does with it (queue the shown value's raw form, or find nothing to write).
TEST_F(ConfigureDialogTest, EditorsStartFromTheCurrentValueAndApplyQueuesWhatDiffersFromIt)
{
    struct Case
    {
        const char *name;
        double current;
        QString shown;
        std::optional<double> queuedRaw; // nullopt: nothing to write
    };
    // Raw values are periods in the device's unit. mag_ODR at 4 Hz is 250000 us, baro_ODR at 1 Hz
    // is 1000 ms, gyro_ODR at 1000 Hz is 1000 us and at 1 Hz is 1000000 us, and gps_ODR at 10 Hz
    // is 100 ms. A clamped or substituted start counts as a change because it differs from the
    // current value. A rounded start such as 1062 for 1062.5 does not.
    const Case cases[] = {
        {"baro_ODR", 7, "7", std::nullopt},
        {"mag_ODR", 50, "4", 250000},        // not in the list: the first entry, which is a change
        {"baro_ODR", NaN, "1", 1000},
        {"gyro_ODR", 5000, "1000", 1000},    // above the range: the upper bound, which is a change
        {"gyro_ODR", 0, "1", 1000000},       // below it: the lower bound
        {"utc_offset", -1000, "-720", -720},
        {"gyro_ODR", 40, "40", std::nullopt},
        {"gyro_range", 1062.5, "1062", std::nullopt}, // a fractional value shows rounded, halves to even
        {"gyro_range", 1063.5, "1064", std::nullopt},
        {"gyro_range", 1062.7, "1063", std::nullopt},
        {"gps_ODR", 10.6, "10", 100},        // rounds to 11, outside 1-10: the bound is a change
        {"serial_number", 1, "1.0", std::nullopt},
        {"serial_number", 0.1, "0.1", std::nullopt},
        {"serial_number", 1e-5, "1e-05", std::nullopt},
        {"serial_number", NaN, "nan", std::nullopt},
    };
    // A fresh link and dialog for each case keep queued commands and message boxes apart.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.shown.toStdString());
        SerialParser link;
        MessageBoxCapture boxes;
        ConfigureDialog d(link, ParameterValueMap{{param(c.name), c.current}});
        d.set_message_box_handler(boxes.handler());
        QWidget *editor = d.value_editor(0);
        QString text;
        // Reads the editor the way its kind shows it, so one comparison covers spin boxes, lists
        // and read-only text.
        if (auto *spin = qobject_cast<QSpinBox *>(editor))
            text = QString::number(spin->value());
        else if (auto *list = qobject_cast<QComboBox *>(editor))
            text = list->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(editor))
            text = line->text();
        EXPECT_EQ(text, c.shown);

        // An untouched Apply does one of two things. It queues one SET with the shown value's raw
        // form and marks the row pending, or it shows the notice and queues nothing.
        d.apply_settings();
        if (c.queuedRaw) {
            EXPECT_TRUE(boxes.shown().empty());
            const auto writes = queuedWrites(link);
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes.front().first, c.name);
            EXPECT_EQ(writes.front().second, *c.queuedRaw);
            EXPECT_EQ(d.row_status(0), RowStatus::Pending);
        } else {
            EXPECT_EQ(boxes.shown(), std::vector<Shown>{NOTICE});
            EXPECT_TRUE(link.buffer().isEmpty());
            EXPECT_EQ(d.row_status(0), RowStatus::None);
        }
    }
}

TEST_F(ConfigureDialogTest, AFractionalValueCountsAsChangedOnlyWhenTheUserMovesIt)
{
    SerialParser link;
    MessageBoxCapture boxes;
    ConfigureDialog d(link, ParameterValueMap{{param("gyro_range"), 1062.5}});
    d.set_message_box_handler(boxes.handler());
    QSpinBox *spin = spinOf(d, "gyro_range");
    ASSERT_NE(spin, nullptr);
    // Moving the box away and back leaves it on 1062, its rounded start. That still counts as
    // unchanged, although 1062 differs from the stored 1062.5.
    spin->setValue(1063);
    spin->setValue(1062); // back to what it showed
    d.apply_settings();
    EXPECT_EQ(boxes.shown(), std::vector<Shown>{NOTICE});
    EXPECT_TRUE(link.buffer().isEmpty());

    // Once the box shows 1063, Apply writes 1063; gyro_range's raw value equals its shown value.
    spin->setValue(1063);
    d.apply_settings();
    EXPECT_EQ(queuedWrites(link), (std::vector<std::pair<QString, double>>{{"gyro_range", 1063}}));
}

TEST_F(ConfigureDialogTest, ApplyWithoutChangesShowsTheNoticeAndKeepsEditing)
{
    SerialParser link;
    const ParameterValueMap settings = deviceSettings();
    ConfigureDialog d(link, settings);
    QSignalSpy applied(&d, &ConfigureDialog::new_configuration_applied_signal);
    MessageBoxCapture boxes;
    d.set_message_box_handler(boxes.handler());
    DiagnosticCapture printed;

    // Each click shows the notice again. The dialog stays in Editing, so Apply can be tried again
    // without reopening.
    d.apply_button->click();
    d.apply_button->click();

    EXPECT_EQ(boxes.shown(), (std::vector<Shown>{NOTICE, NOTICE}));
    EXPECT_TRUE(link.buffer().isEmpty());
    EXPECT_TRUE(d.apply_button->isEnabled());
    EXPECT_TRUE(d.progressBar->isHidden());
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(d.phase(), ConfigureDialog::Phase::Editing);
    // Each click prints one indented "skipping" line per row, so two clicks give the list twice.
    QStringList skipping;
    for (const auto &[p, value] : settings)
        skipping << QStringLiteral("    skipping ") + p.internal_name();
    EXPECT_EQ(printed.lines(), skipping + skipping);
}

TEST_F(ConfigureDialogTest, ApplyQueuesEachChangeInRowOrderAndFollowsTheDevice)
{
    SerialParser link;
    const ParameterValueMap settings = deviceSettings();
    ConfigureDialog d(link, settings);
    QSignalSpy applied(&d, &ConfigureDialog::new_configuration_applied_signal);
    MessageBoxCapture boxes;
    d.set_message_box_handler(boxes.handler());
    DiagnosticCapture printed;

    // The rows are edited against row order, yet below they are queued in row order.
    listOf(d, "baro_ODR")->setCurrentText("7");
    spinOf(d, "log_rate")->setValue(20);
    d.apply_button->click();

    // Rows in order, values in the device's units: 20 Hz is a 50000 us period, 7 Hz 143 ms.
    EXPECT_EQ(queuedWrites(link), (std::vector<std::pair<QString, double>>{{"log_rate", 50000}, {"baro_ODR", 143}}));
    EXPECT_TRUE(boxes.shown().empty());
    // new_configuration_applied_signal fires once for an Apply that queues writes. The sim test
    // connects it to clear the main table.
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(d.apply_button->isEnabled());
    EXPECT_FALSE(d.progressBar->isHidden());
    EXPECT_EQ(d.phase(), ConfigureDialog::Phase::FollowingWrites);
    // Changed rows print an "adding" line, and unchanged rows an indented "skipping" line, in row
    // order.
    QStringList expectedLines;
    for (const auto &[p, value] : settings) {
        const bool changed = p.internal_name() == "log_rate" || p.internal_name() == "baro_ODR";
        expectedLines << (changed ? QStringLiteral("adding ") : QStringLiteral("    skipping ")) + p.internal_name();
    }
    EXPECT_EQ(printed.lines(), expectedLines);

    const int rate = rowOf(d, "log_rate");
    const int baro = rowOf(d, "baro_ODR");
    const int serial = rowOf(d, "serial_number");
    QList<RowStatus> expected(d.table->rowCount(), RowStatus::None);
    expected[rate] = RowStatus::Pending;
    expected[baro] = RowStatus::Pending;
    EXPECT_EQ(statuses(d), expected);

    // Acknowledgements turn their row's icon, changed or not; other records change nothing.
    MessageRecord bare;
    bare.append("_class", qint64(CLASS_MESSAGE));
    bare.append("_id", qint64(ACK_CONFIG));
    MessageRecord notAck;
    notAck.append("config_index", param("baro_ODR").config_index());
    notAck.append("_class", qint64(CLASS_MESSAGE));
    notAck.append("_id", qint64(STATUS));
    emit link.new_serial_packet_signal(bare);
    emit link.new_serial_packet_signal(notAck);
    EXPECT_EQ(statuses(d), expected);

    // An acknowledgement marks its row even when the row was never written, as serial_number
    // shows.
    emit link.new_serial_packet_signal(acknowledgement(param("log_rate").config_index(), 50000));
    emit link.new_serial_packet_signal(acknowledgement(param("serial_number").config_index(), 1));
    expected[rate] = RowStatus::Acknowledged;
    expected[serial] = RowStatus::Acknowledged;
    EXPECT_EQ(statuses(d), expected);

    // Progress below 100 only moves the bar and shows nothing.
    emit link.percent_buffer_acknowledged_signal(50);
    EXPECT_EQ(d.progressBar->value(), 50);
    EXPECT_TRUE(boxes.shown().empty());

    emit link.new_serial_packet_signal(acknowledgement(param("baro_ODR").config_index(), 143));
    expected[baro] = RowStatus::Acknowledged;
    EXPECT_EQ(statuses(d), expected);

    printed.clear();
    // Reaching 100 shows the success message once, prints the closing line and moves the dialog to
    // Applied.
    emit link.percent_buffer_acknowledged_signal(100);
    EXPECT_EQ(d.progressBar->value(), 100);
    EXPECT_EQ(boxes.shown(), std::vector<Shown>{SUCCESS});
    EXPECT_EQ(printed.lines(), QStringList{"Got to 100%, closing connection!"});
    EXPECT_EQ(d.phase(), ConfigureDialog::Phase::Applied);

    // Apply stays disabled for good; a further Apply queues nothing.
    const qsizetype queued = link.buffer().size();
    EXPECT_FALSE(d.apply_button->isEnabled());
    d.apply_settings();
    EXPECT_EQ(link.buffer().size(), queued);
    EXPECT_EQ(applied.count(), 1);
}

TEST_F(ConfigureDialogTest, ALimitFailureNamesBothParametersAndQueuesNothing)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<const char *, double>> rows; // the dialog's rows: name, current value
        std::vector<std::pair<const char *, int>> edits;   // spin box values set before Apply
        std::optional<Shown> message;                      // nullopt: Apply queues the changes
    };
    const Shown rateLimit = error(QStringLiteral("Logging Rate must be less than or equal to 16-G Accel Rate"));
    // log_rate is limited by low_g_accel_ODR, shown as 16-G Accel Rate. gyro_ODR has no limit, so
    // editing it gives Apply something to write without touching the check. The check compares the
    // edited values of both rows: 30 against 25 fails, while 40 against 40 and 20 against 20 pass.
    const Case cases[] = {
        {"raised above its limit as edited", {{"gyro_ODR", 25}, {"log_rate", 25}, {"low_g_accel_ODR", 25}},
         {{"gyro_ODR", 50}, {"log_rate", 30}}, rateLimit},
        {"limit lowered below an unchanged value", {{"gyro_ODR", 25}, {"log_rate", 25}, {"low_g_accel_ODR", 25}},
         {{"gyro_ODR", 50}, {"low_g_accel_ODR", 10}}, rateLimit},
        {"the limit is the edited value, not the device's", {{"gyro_ODR", 25}, {"log_rate", 25}, {"low_g_accel_ODR", 25}},
         {{"gyro_ODR", 50}, {"low_g_accel_ODR", 40}, {"log_rate", 40}}, std::nullopt},
        {"equal to the limit passes", {{"gyro_ODR", 25}, {"log_rate", 25}, {"low_g_accel_ODR", 25}},
         {{"gyro_ODR", 50}, {"low_g_accel_ODR", 20}, {"log_rate", 20}}, std::nullopt},
        {"limiting parameter without a row, unchanged", {{"gyro_ODR", 25}, {"log_rate", 25}}, {{"gyro_ODR", 50}}, rateLimit},
        {"limiting parameter without a row, nothing changed", {{"log_rate", 25}}, {}, rateLimit},
    };
    // Without a low_g_accel_ODR row the check still fails, even with log_rate and everything else
    // unchanged. So the check runs before Apply looks for changes, and the notice never shows in
    // that case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SerialParser link;
        ParameterValueMap settings;
        for (const auto &[name, value] : c.rows)
            settings.insert(param(name), value);
        ConfigureDialog d(link, settings);
        QSignalSpy applied(&d, &ConfigureDialog::new_configuration_applied_signal);
        for (const auto &[name, value] : c.edits)
            spinOf(d, name)->setValue(value);
        MessageBoxCapture boxes;
        d.set_message_box_handler(boxes.handler());
        DiagnosticCapture printed;
        d.apply_settings();

        if (!c.message) {
            EXPECT_TRUE(boxes.shown().empty());
            EXPECT_FALSE(link.buffer().isEmpty());
            EXPECT_EQ(applied.count(), 1);
            continue;
        }
        // A failed check leaves everything as it was before Apply. Nothing is queued, no row is
        // pending, Apply stays enabled, the bar stays hidden, no signal fires, and log_rate never
        // reaches the "adding" stage.
        EXPECT_EQ(boxes.shown(), std::vector<Shown>{*c.message});
        EXPECT_TRUE(link.buffer().isEmpty());
        EXPECT_EQ(statuses(d), QList<RowStatus>(d.table->rowCount(), RowStatus::None));
        EXPECT_TRUE(d.apply_button->isEnabled());
        EXPECT_TRUE(d.progressBar->isHidden());
        EXPECT_EQ(applied.count(), 0);
        EXPECT_FALSE(printed.lines().contains("adding log_rate"));
    }
}

TEST_F(ConfigureDialogTest, FailuresDuringApplyAreShownAndTheDialogKeepsEditing)
{
    // A changed first row, then a row that fails in its own way.
    const Parameter first = made("plain", "Plain", false, true, 0, 100, "", "uint16", 1);
    struct Case
    {
        const char *what;
        QList<Parameter> extra;   // registry entries beside `first`; the last is the failing row
        double current;
        int edit;                 // spin value of the failing row (ignored for a read-only row)
        QString message;
    };
    const Parameter readOnlyLimit = made("cap", "Cap", false, false, -1, -1, "", "uint16", 2);
    const Parameter limitedByText = made("limited", "Limited", false, true, 0, 100, "cap", "uint16", 3);
    const Parameter hzWithoutPeriod = made("hz_only", "Hz Only", false, true, 1, 100, "", "uint16", 4, "", "Hz");
    const Parameter tooSmallType = made("small", "Small", false, true, 0, 1000, "", "uint8", 5);
    const Parameter unknownLimit = made("bounded", "Bounded", false, true, 0, 100, "no_such_param", "uint16", 6);
    const Parameter listless = made("mode", "Mode", true, false, -1, -1, "", "uint8", 7);

    // The expected wording is taken from param_convert_to_raw itself, for a Hz parameter with no
    // internal unit, so the case does not spell the message out.
    QString conversionText;
    try {
        param_convert_to_raw(hzWithoutPeriod, Number(7.0));
    } catch (const ConversionError &e) {
        conversionText = e.text();
    }
    ASSERT_FALSE(conversionText.isEmpty());

    const Case cases[] = {
        {"limit read from a read-only row", {readOnlyLimit, limitedByText}, 5, 5,
         QStringLiteral("checking limited parameter failed for limited")},
        {"no conversion to the device unit", {hzWithoutPeriod}, 5, 7, conversionText},
        {"a value the device's type cannot hold", {tooSmallType}, 5, 300, QString()},
        {"a limiting parameter that is not in the registry", {unknownLimit}, 5, 6,
         QStringLiteral("Bounded is limited by \"no_such_param\", which is not a known parameter")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The registry is replaced for each case, so lookups by name, such as the limit of
        // "bounded", see only first and the case's own entries.
        PARAMS = QList<Parameter>{first} + c.extra;
        SerialParser link;
        ParameterValueMap settings{{first, 1}};
        for (const Parameter &p : c.extra)
            settings.insert(p, c.current);
        ConfigureDialog d(link, settings);
        QSignalSpy applied(&d, &ConfigureDialog::new_configuration_applied_signal);
        // Row 0 is first, changed from 1 to 2, so Apply has a write before it reaches the failing
        // row. The queue must still end up empty, so Apply queues nothing until every row passes.
        qobject_cast<QSpinBox *>(d.value_editor(0))->setValue(2);
        // The last row is the failing one. The cast guards against a row whose editor is not a
        // spin box.
        if (auto *spin = qobject_cast<QSpinBox *>(d.value_editor(d.table->rowCount() - 1)))
            spin->setValue(c.edit);
        MessageBoxCapture boxes;
        d.set_message_box_handler(boxes.handler());
        d.apply_settings();

        // uint8 cannot hold 300. Only the leading "small: " of that message is pinned down here.
        ASSERT_EQ(boxes.shown().size(), 1u);
        const auto &[message, title, icon] = boxes.shown().front();
        if (c.message.isEmpty())
            EXPECT_TRUE(message.startsWith("small: ")) << message.toStdString(); // names the parameter
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(title, "Error");
        EXPECT_EQ(icon, QMessageBox::Critical);
        EXPECT_TRUE(link.buffer().isEmpty());
        EXPECT_EQ(statuses(d), QList<RowStatus>(d.table->rowCount(), RowStatus::None));
        EXPECT_EQ(d.phase(), ConfigureDialog::Phase::Editing);
        EXPECT_TRUE(d.apply_button->isEnabled());
        EXPECT_TRUE(d.progressBar->isHidden());
        EXPECT_EQ(applied.count(), 0);

        // The dialog does not follow the link after a failed Apply.
        emit link.percent_buffer_acknowledged_signal(100);
        emit link.new_serial_packet_signal(acknowledgement(1, 2));
        EXPECT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(d.progressBar->value(), 0);
        EXPECT_EQ(d.row_status(0), RowStatus::None);
    }

    // An optioned parameter without a list of its own is shown, never edited or written.
    PARAMS = {first, listless};
    SerialParser link;
    ConfigureDialog d(link, ParameterValueMap{{first, 1}, {listless, 3}});
    EXPECT_EQ(d.editor_kind(1), EditorKind::ReadOnly);
    qobject_cast<QSpinBox *>(d.value_editor(0))->setValue(2);
    d.apply_settings();
    EXPECT_EQ(queuedWrites(link), (std::vector<std::pair<QString, double>>{{"plain", 2}}));
}

TEST_F(ConfigureDialogTest, WhenTheDeviceNeverConfirmsTheErrorNamesTheParameterAndSuccessNeverFollows)
{
    SerialParser link;
    ConfigureDialog d(link, deviceSettings());
    MessageBoxCapture boxes;
    d.set_message_box_handler(boxes.handler());
    emit link.command_failed_signal("baro_ODR"); // before Apply: not the dialog's business
    EXPECT_TRUE(boxes.shown().empty());

    listOf(d, "baro_ODR")->setCurrentText("5");
    d.apply_settings();
    // The failure arrives between progress 0 and 100 and wins. The later 100 neither shows success
    // nor moves the bar, and the phase stays WritesFailed.
    emit link.percent_buffer_acknowledged_signal(0);
    emit link.command_failed_signal("baro_ODR");
    emit link.percent_buffer_acknowledged_signal(100);

    EXPECT_EQ(boxes.shown(), std::vector<Shown>{error(QStringLiteral(
                                 "The device did not confirm Barometer Rate. The connection was closed; reconnect and apply again."))});
    EXPECT_EQ(d.progressBar->value(), 0);
    EXPECT_EQ(d.phase(), ConfigureDialog::Phase::WritesFailed);
    // The row that was never confirmed stays pending. Apply stays disabled, and the message asks
    // for a reconnect instead.
    EXPECT_EQ(d.row_status(rowOf(d, "baro_ODR")), RowStatus::Pending);
    EXPECT_FALSE(d.apply_button->isEnabled());
}

TEST_F(ConfigureDialogTest, TheMouseWheelNeverChangesAValue)
{
    SerialParser link;
    ConfigureDialog d(link, deviceSettings());
    d.resize(600, 200); // so the table has something to scroll
    d.show();

    // Sends three downward notches of 120 units each at the widget's top-left corner, delivered
    // straight to the widget.
    const auto wheel = [](QWidget *w) {
        for (int i = 0; i < 3; ++i) {
            QWheelEvent event(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &event);
        }
    };
    // Plain editors would move.
    QSpinBox plainSpin;
    plainSpin.setRange(1, 1000);
    plainSpin.setValue(25);
    QComboBox plainList;
    plainList.addItems({"1", "5", "7", "25"});
    wheel(&plainSpin);
    wheel(&plainList);
    // These plain editors prove that the events do move an editor, so the checks below cannot pass
    // only because nothing was delivered.
    ASSERT_NE(plainSpin.value(), 25);
    ASSERT_NE(plainList.currentIndex(), 0);

    QSpinBox *spin = spinOf(d, "log_rate");
    QComboBox *list = listOf(d, "mag_ODR");
    // The dialog's spin box ignores the wheel even with focus, and the list ignores it without
    // focus.
    spin->setFocus();
    wheel(spin);
    wheel(list);
    EXPECT_EQ(spin->value(), 25);
    EXPECT_EQ(list->currentText(), "68");
}

TEST_F(ConfigureDialogTest, CurrentSettingsAreReadFromTheMainParameterTable)
{
    const Parameter rateA = made("rate_a", "Rate", false, true, 1, 10, "", "uint16", 1);
    const Parameter rateB = made("rate_b", "Rate", false, true, 1, 10, "", "uint16", 2); // same shown name
    const Parameter size = made("size", "Size", false, true, 1, 10, "", "uint16", 3);
    // The registry puts size first, yet the result follows the table's rows. A shown name shared
    // by two parameters fills both of them.
    PARAMS = {size, rateA, rateB};

    // Builds a table with names in column 0 and values in column 1. A nullopt value leaves that
    // cell absent.
    const auto tableOf = [](const QList<std::pair<QString, std::optional<QString>>> &rows) {
        auto table = std::make_unique<QTableWidget>(int(rows.size()), 3);
        for (int r = 0; r < rows.size(); ++r) {
            table->setItem(r, 0, new QTableWidgetItem(rows.at(r).first));
            if (rows.at(r).second)
                table->setItem(r, 1, new QTableWidgetItem(*rows.at(r).second));
        }
        return table;
    };

    // The "Rate" row gives rate_a and rate_b the value 5, in registry order. "Unknown" matches no
    // parameter and is skipped, and the padded Size text reads back as the exact double.
    const auto all = collect_current_settings(*tableOf({{"Rate", "5"}, {"Unknown", "3.0"}, {"Size", " 0.10000000149011612 "}}));
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 3);
    EXPECT_EQ(all->entries().at(0), (std::pair<Parameter, double>{rateA, 5}));
    EXPECT_EQ(all->entries().at(1), (std::pair<Parameter, double>{rateB, 5}));
    EXPECT_EQ(all->entries().at(2), (std::pair<Parameter, double>{size, 0.10000000149011612}));

    // A row without a number stops the whole reading.
    for (const std::optional<QString> &bad : {std::optional<QString>(""), std::optional<QString>("\u2014"),
                                              std::optional<QString>("5 Hz"), std::optional<QString>()}) {
        SCOPED_TRACE(bad.value_or("(no cell)").toStdString());
        EXPECT_FALSE(collect_current_settings(*tableOf({{"Rate", "5"}, {"Size", bad}})).has_value());
    }
    // An empty table is a successful read of no settings, unlike a table with a bad row.
    const auto none = collect_current_settings(*tableOf({}));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
}

TEST(ReadReal, ReadsTheNumbersATableShows)
{
    // read_real accepts a leading + or -, surrounding spaces, exponents and inf, which are the
    // forms shortest_text and the table produce.
    const std::pair<const char *, double> good[] = {
        {"100.0", 100}, {"25", 25}, {"-720", -720}, {"+2", 2}, {" 7 ", 7}, {"1e-05", 1e-5}, {"1e+16", 1e16},
        {"0.10000000149011612", 0.10000000149011612}, {"inf", std::numeric_limits<double>::infinity()},
        {"-inf", -std::numeric_limits<double>::infinity()},
    };
    for (const auto &[text, value] : good) {
        const auto read = read_real(QString::fromLatin1(text));
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(*read, value) << text;
    }
    // nan is checked on its own because NaN never compares equal to itself.
    const auto nan = read_real("nan");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
    // read_real refuses empty or blank text, trailing characters, doubled or mixed signs, a lone
    // sign and a decimal comma.
    for (const char *bad : {"", " ", "abc", "1.0x", "--1", "+-1", "++1", "+", "1,5"})
        EXPECT_FALSE(read_real(QString::fromLatin1(bad)).has_value()) << bad;
}
