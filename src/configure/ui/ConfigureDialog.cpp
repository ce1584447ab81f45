/*
 * Builds the Configure Device table from the current settings, one row per parameter with a spin
 * box, a value list or read-only text, chosen in that order, and records the value each row starts
 * from. Apply runs queueChanges, which checks every row against its limiting parameter's row and
 * skips rows that are unchanged or not a number. It converts the remaining values to raw form and
 * hands them to the serial handler in one call, marking each with a pending icon. Only after that
 * call succeeds do the link's signals stay connected and the phase move from Editing to
 * FollowingWrites. Acknowledgements then turn icons into checks, a progress of 100 sets Applied,
 * and a failed command sets WritesFailed. Any exception while queueing leaves the phase at
 * Editing, so Apply can be pressed again.
 */
#include "ConfigureDialog.h"

#include "CurrentSettings.h"
#include "common/Diagnostics.h"
#include "common/Number.h"
#include "common/ResourcePath.h"
#include "configure/ValueChoices.h"
#include "link/MessageCatalogue.h"
#include "link/MessageRecord.h"
#include "link/ParamConversion.h"
#include "link/SerialParser.h"
#include "widgets/NoWheelComboBox.h"
#include "widgets/NoWheelSpinBox.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

const QString SUCCESS_TEXT = QStringLiteral(
    "Change(s) applied!\nPlease:\n 1. Select 'Disconnect'\n 2. Power cycle the Zephlin to effect changes\n"
    " 3. Select device and reconnect");

// Marks an editor value that cannot be read as a number. Every comparison with it is false, so
// such a row fails any limit it has.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Parameter bounds are 64-bit, but QSpinBox takes int, so an out-of-range bound saturates instead
// of wrapping; 3000000000 becomes 2147483647.
int clampedToInt(qint64 value)
{
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// The value a spin box of [minimum, maximum] starts at for the whole number `shown`: the nearest
// bound when it lies outside (the lower bound when it is not a number).
int spinStart(double shown, int minimum, int maximum)
{
    if (std::isnan(shown) || shown <= minimum)
        return minimum;
    if (shown >= maximum)
        return maximum;
    return int(shown);
}

// Only enabled, so the cell can be neither selected nor edited; values are edited through the
// widget in the value column.
QTableWidgetItem *labelItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

} // namespace

ConfigureDialog::ConfigureDialog(SerialParser &serial_handler, const ParameterValueMap &current_settings, QWidget *parent)
    : QDialog(parent)
    , serial_handler(serial_handler)
    , current_settings(current_settings)
    , icon_circle(resource_path(QStringLiteral("circle.svg")))
    , icon_check(resource_path(QStringLiteral("check_circle.svg")))
{
    setWindowTitle(QStringLiteral("Configure Device"));

    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value"), QStringLiteral("Unit"), QString()});
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(false);
    // Cells never edit themselves; all editing goes through the cell widgets that addRow installs.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setIconSize(QSize(STATUS_ICON_SIZE, STATUS_ICON_SIZE));
    // The editors take the focus, not the cells around them.
    table->setFocusPolicy(Qt::NoFocus);

    // this-> picks the member copy rather than the constructor argument of the same name; rows are
    // added in the map's order.
    for (const auto &[param, value] : this->current_settings)
        addRow(param, value);

    progressBar = new QProgressBar(this);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setAlignment(Qt::AlignCenter);
    // Stays hidden until an Apply has queued writes.
    progressBar->hide();

    apply_button = new QPushButton(QStringLiteral("Apply"), this);
    connect(apply_button, &QPushButton::clicked, this, &ConfigureDialog::apply_settings);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(progressBar);
    layout->addWidget(apply_button);

    // The table is as large as its contents, its columns as wide as theirs; the status column
    // holds an icon whole.
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // 20 px icon plus 4 px, so each row is at least 24 px high and the status icon is not cut.
    table->verticalHeader()->setMinimumSectionSize(STATUS_ICON_SIZE + 4);
    table->horizontalHeader()->setSectionResizeMode(StatusColumn, QHeaderView::Fixed);
    table->setColumnWidth(StatusColumn, STATUS_COLUMN_WIDTH);
}

ConfigureDialog::~ConfigureDialog() = default;

void ConfigureDialog::addRow(const Parameter &param, double current)
{
    const int row = table->rowCount();
    table->insertRow(row);
    QTableWidgetItem *name = labelItem(param.external_name());
    name->setToolTip(param.tool_tip());
    table->setItem(row, ParameterColumn, name);
    table->setItem(row, UnitColumn, labelItem(param.external_unit()));
    table->setItem(row, StatusColumn, labelItem(QString()));

    Row entry;
    entry.param = param;
    entry.unchangedValue = current;
    // Computed for every parameter but used only by the list branch, so an optioned parameter with
    // no choices falls through to read-only text.
    const std::span<const int> choices = value_choices(param);
    if (param.is_ranged()) {
        diag(QStringLiteral("is ranged ") + param.external_name());
        auto *spin = new NoWheelSpinBox;
        spin->setRange(clampedToInt(param.minimum()), clampedToInt(param.maximum()));
        // A fractional value shows as its nearest whole number; the row counts as changed only
        // when the user moves away from what it showed at first.
        const double shown = round_half_even(current);
        // For example, a current value of 2.5 rounds half-even to 2, so leaving the box at 2
        // writes nothing. A current value of 12 with a maximum of 10 starts the box at 10 while
        // the unchanged value stays 12, so that row is written as 10 on Apply.
        entry.unchangedValue = shown;
        spin->setValue(spinStart(shown, spin->minimum(), spin->maximum()));
        entry.kind = EditorKind::SpinBox;
        entry.editor = spin;
    } else if (param.is_optioned() && !choices.empty()) {
        auto *list = new NoWheelComboBox;
        // When no choice equals the current value, the list shows the first choice. With a current
        // value of 3 and choices 1, 2, 4, it shows 1, which differs from 3 and is therefore
        // written on Apply.
        int index = 0;
        for (qsizetype i = 0; i < qsizetype(choices.size()); ++i) {
            list->addItem(QString::number(choices[i]));
            if (index == 0 && double(choices[i]) == current)
                index = int(i);
        }
        list->setCurrentIndex(index);
        entry.kind = EditorKind::List;
        entry.editor = list;
    } else {
        // Also an optioned parameter without a list of its own: its value is shown, not edited.
        auto *text = new QLineEdit(shortest_text(current));
        text->setReadOnly(true);
        text->setFrame(false);
        entry.kind = EditorKind::ReadOnly;
        entry.editor = text;
    }
    // The table takes ownership of the editor; m_rows keeps a plain pointer to it for reading the
    // value and the kind.
    table->setCellWidget(row, ValueColumn, entry.editor);
    m_rows.append(entry);
}

double ConfigureDialog::editorValue(int row) const
{
    const Row &entry = m_rows.at(row);
    switch (entry.kind) {
    case EditorKind::SpinBox:
        return double(static_cast<const QSpinBox *>(entry.editor)->value());
    case EditorKind::List:
        // List entries were made with QString::number, so they parse back; an entry that did not
        // would give NaN.
        return read_real(static_cast<const QComboBox *>(entry.editor)->currentText()).value_or(NOT_A_NUMBER);
    case EditorKind::ReadOnly:
        return read_real(static_cast<const QLineEdit *>(entry.editor)->text()).value_or(NOT_A_NUMBER);
    }
    // Reached only for a kind outside the three handled above.
    return NOT_A_NUMBER;
}

bool ConfigureDialog::check_if_limited_pass(const Parameter &param, double x) const
{
    if (param.limiting_param().isEmpty())
        return true;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &entry = m_rows.at(row);
        if (entry.param.internal_name() != param.limiting_param())
            continue;
        if (entry.kind == EditorKind::ReadOnly)
            throw LimitCheckError(QStringLiteral("checking limited parameter failed for %1").arg(param.internal_name()).toStdString());
        // Compares with the limiting row's editor value, not the device's value, so two rows
        // edited together are checked against each other. For example, 8 passes when the limiting
        // row is edited to 10, even if the device holds 5.
        return x <= editorValue(row);
    }
    return false;
}

ConfigureDialog::RowStatus ConfigureDialog::row_status(int row) const
{
    // The status is read back from the icon itself. A cell holding a copy of icon_check shares its
    // cache key and counts as Acknowledged; any other non-null icon counts as Pending.
    const QTableWidgetItem *cell = table->item(row, StatusColumn);
    const QIcon icon = cell ? cell->icon() : QIcon();
    if (icon.isNull())
        return RowStatus::None;
    if (icon.cacheKey() == icon_check.cacheKey())
        return RowStatus::Acknowledged;
    return RowStatus::Pending;
}

void ConfigureDialog::setRowStatus(int row, RowStatus status)
{
    // Assumes the status item exists, which addRow creates for every row.
    QTableWidgetItem *cell = table->item(row, StatusColumn);
    switch (status) {
    case RowStatus::None:
        cell->setIcon(QIcon());
        break;
    case RowStatus::Pending:
        cell->setIcon(icon_circle);
        break;
    case RowStatus::Acknowledged:
        cell->setIcon(icon_check);
        break;
    }
}

void ConfigureDialog::clearStatusColumn()
{
    for (int row = 0; row < m_rows.size(); ++row)
        setRowStatus(row, RowStatus::None);
}

void ConfigureDialog::apply_settings()
{
    // Also true after Applied or WritesFailed, so one dialog never queues a second set of writes,
    // even if this slot is called with the button disabled.
    if (m_phase != Phase::Editing)
        return; // the writes are queued already
    try {
        queueChanges();
    } catch (const std::exception &e) {
        // A limit that cannot be read, a value without a raw form, a value the device's type cannot
        // hold: nothing has been queued, and the user may correct the values and apply again.
        show_message_box(m_showMessageBox, QString::fromUtf8(e.what()), QStringLiteral("Error"),
                         QMessageBox::Critical);
        // Removes the pending icons that queueChanges set on rows before the exception.
        clearStatusColumn();
    }
}

void ConfigureDialog::queueChanges()
{
    ParameterValueMap changes;
    for (int row = 0; row < m_rows.size(); ++row) {
        const Row &entry = m_rows.at(row);
        const Parameter &p = entry.param;
        const double v = editorValue(row);

        // Checked before the unchanged-value skip, so a row left as it was must still satisfy its
        // limit, and one failing row stops the whole Apply before anything is queued.
        if (!check_if_limited_pass(p, v)) {
            // A limiting name can be a known parameter with no row here, in which case
            // check_if_limited_pass returns false and this message still names it.
            if (const Parameter *limiting = first_param_named(p.limiting_param())) {
                show_message_box(m_showMessageBox,
                                 QStringLiteral("%1 must be less than or equal to %2")
                                     .arg(p.external_name(), limiting->external_name()),
                                 QStringLiteral("Error"), QMessageBox::Critical);
            } else {
                show_message_box(m_showMessageBox,
                                 QStringLiteral("%1 is limited by \"%2\", which is not a known parameter")
                                     .arg(p.external_name(), p.limiting_param()),
                                 QStringLiteral("Error"), QMessageBox::Critical);
            }
            clearStatusColumn();
            return;
        }

        // NaN rows are skipped here only if they passed the limit check above. Unchanged rows are
        // skipped by comparison with unchangedValue, which is the rounded value for a spin box.
        if (std::isnan(v) || v == entry.unchangedValue) {
            diag(QStringLiteral("    skipping ") + p.internal_name());
            continue;
        }
        diag(QStringLiteral("adding ") + p.internal_name());
        // Editors hold shown units, while the queue takes the raw form the device stores; the
        // conversion may throw and abort the Apply.
        changes.insert(p, to_double(param_convert_to_raw(p, Number(v))));
        setRowStatus(row, RowStatus::Pending);
    }

    // Nothing changed, so no signals are connected and the phase stays Editing.
    if (changes.isEmpty()) {
        show_message_box(m_showMessageBox, QStringLiteral("These settings already match the device settings"),
                         QStringLiteral("Notice"), QMessageBox::NoIcon);
        return;
    }

    // Connections are kept in m_linkConnections so that a queue that throws can undo them below.
    m_linkConnections = {
        connect(&serial_handler, &SerialParser::new_serial_packet_signal, this, &ConfigureDialog::update_table_icons),
        connect(&serial_handler, &SerialParser::percent_buffer_acknowledged_signal, this, &ConfigureDialog::update_progress_bar),
        connect(&serial_handler, &SerialParser::command_failed_signal, this, &ConfigureDialog::onCommandFailed),
    };
    try {
        serial_handler.add_SET_cmds(changes);
    } catch (...) {
        for (const QMetaObject::Connection &c : std::as_const(m_linkConnections))
            disconnect(c);
        m_linkConnections.clear();
        // Rethrown to apply_settings, which reports it and clears the pending icons; the phase is
        // still Editing.
        throw;
    }
    m_phase = Phase::FollowingWrites;
    progressBar->show();
    emit new_configuration_applied_signal();
    // The button stays disabled for the rest of the dialog's life; the phase checks in the slots
    // do not depend on it.
    apply_button->setEnabled(false);
}

void ConfigureDialog::update_table_icons(const MessageRecord &record)
{
    if (!record.is(CLASS_MESSAGE, ACK_CONFIG))
        return;
    const std::optional<Number> index = record.numeric("config_index");
    if (!index)
        return; // an acknowledgement that did not fit its layout
    for (int row = 0; row < m_rows.size(); ++row) {
        // config_index values are compared as doubles. Only the first row with a matching index is
        // marked, and records for indices with no row are ignored.
        if (double(m_rows.at(row).param.config_index()) == to_double(*index)) {
            setRowStatus(row, RowStatus::Acknowledged);
            return;
        }
    }
}

void ConfigureDialog::update_progress_bar(int x)
{
    if (m_phase == Phase::WritesFailed)
        return; // the queue was dropped: what follows is not about these writes
    progressBar->setValue(x);
    // Intermediate percentages only move the bar; reaching 100 reports success but leaves the
    // dialog open.
    if (x != 100)
        return;
    m_phase = Phase::Applied;
    show_message_box(m_showMessageBox, SUCCESS_TEXT, QStringLiteral("Success"), QMessageBox::Information);
    diag(QStringLiteral("Got to 100%, closing connection!"));
}

void ConfigureDialog::onCommandFailed(const QString &internal_name)
{
    // Only the first failure while following writes is reported; later failures and any after
    // Applied are ignored.
    if (m_phase != Phase::FollowingWrites)
        return;
    m_phase = Phase::WritesFailed;
    show_message_box(m_showMessageBox,
                     QStringLiteral("The device did not confirm %1. The connection was closed; reconnect and apply again.")
                         .arg(shownName(internal_name)),
                     QStringLiteral("Error"), QMessageBox::Critical);
}

QString ConfigureDialog::shownName(const QString &internal_name) const
{
    // A row's own external name is preferred, then the registry's, then the internal name, so the
    // message never shows an empty name.
    for (const Row &entry : m_rows) {
        if (entry.param.internal_name() == internal_name && !entry.param.external_name().isEmpty())
            return entry.param.external_name();
    }
    if (const Parameter *p = first_param_named(internal_name); p && !p->external_name().isEmpty())
        return p->external_name();
    return internal_name;
}
