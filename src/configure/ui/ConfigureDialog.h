#pragma once

#include "link/ParameterRegistry.h"
#include "widgets/MessageBox.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QMetaObject>

#include <stdexcept>

class MessageRecord;
class QProgressBar;
class QPushButton;
class QTableWidget;
class SerialParser;

// The limit of a parameter could not be read: its limiting parameter's row has no editable value.
class LimitCheckError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The Configure Device dialog: one row per current setting with an editor for its value. "Apply"
// checks the limits between parameters, queues a write for every changed value on the link's
// command queue and then follows the device's acknowledgements with an icon per row and a
// progress bar. The caller runs it modal; it ends when the user closes it.
class ConfigureDialog : public QDialog
{
    Q_OBJECT

public:
    enum Column { ParameterColumn = 0, ValueColumn = 1, UnitColumn = 2, StatusColumn = 3 };
    enum class EditorKind { SpinBox, List, ReadOnly };
    enum class RowStatus { None, Pending, Acknowledged };
    // Editing until an Apply queues changes; then following the writes until the device has
    // confirmed them all (Applied) or the command queue gave up (WritesFailed).
    enum class Phase { Editing, FollowingWrites, Applied, WritesFailed };

    static constexpr int STATUS_ICON_SIZE = 20;    // px
    static constexpr int STATUS_COLUMN_WIDTH = 32; // px, room for the icon and the cell margins

    // `current_settings` maps each parameter to its current value in display units; the rows
    // follow its order.
    ConfigureDialog(SerialParser &serial_handler, const ParameterValueMap &current_settings, QWidget *parent = nullptr);
    ~ConfigureDialog() override;

    // Whether `x` respects the limit of `param`: true without a limiting parameter, else whether
    // x is at most the value being edited in the first row of the limiting parameter; false when
    // no row holds it. Throws LimitCheckError when that row's value is read-only.
    bool check_if_limited_pass(const Parameter &param, double x) const;

    Phase phase() const { return m_phase; }
    const Parameter &row_parameter(int row) const { return m_rows.at(row).param; }
    EditorKind editor_kind(int row) const { return m_rows.at(row).kind; }
    QWidget *value_editor(int row) const { return m_rows.at(row).editor; }
    RowStatus row_status(int row) const;

    // Where its message boxes go (the real box by default).
    void set_message_box_handler(MessageBoxHandler handler) { m_showMessageBox = std::move(handler); }

    SerialParser &serial_handler;
    const ParameterValueMap current_settings; // never changed by the dialog
    QTableWidget *table = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *apply_button = nullptr;
    QIcon icon_circle; // pending
    QIcon icon_check;  // acknowledged

public Q_SLOTS:
    void apply_settings();
    void update_table_icons(const MessageRecord &record);
    void update_progress_bar(int x);

Q_SIGNALS:
    void new_configuration_applied_signal();

private:
    struct Row
    {
        Parameter param;
        EditorKind kind = EditorKind::ReadOnly;
        QWidget *editor = nullptr;
        // The editor value that means "not changed": the current value, or for a spin box the
        // whole number that a fractional current value is shown as.
        double unchangedValue = 0;
    };

    void addRow(const Parameter &param, double current);
    double editorValue(int row) const;
    void setRowStatus(int row, RowStatus status);
    void clearStatusColumn();
    void queueChanges(); // throws what the limit check, the conversion or the queue throw
    void onCommandFailed(const QString &internal_name);
    QString shownName(const QString &internal_name) const;

    QList<Row> m_rows;
    Phase m_phase = Phase::Editing;
    QList<QMetaObject::Connection> m_linkConnections;
    MessageBoxHandler m_showMessageBox;
};
