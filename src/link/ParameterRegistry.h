#pragma once

#include "Parameter.h"
#include "common/InsertionOrderedMap.h"

#include <QList>
#include <QString>

#include <stdexcept>

// The registry of device parameters, in the file order of parameter_mappings.csv. Filled once at
// start-up (before the main window is built) and only read afterwards; tests may assign it.
extern QList<Parameter> PARAMS;

// Write requests and settings: insertion-ordered maps keyed by Parameter.
using ParameterValueMap = InsertionOrderedMap<Parameter, double>;

// A parameter file that cannot be used: names the file, the 1-based row and cell (0 when the
// problem is the file as a whole) and what is wrong. Rows are counted with the header as row 1, so
// in a file without line breaks inside quoted cells the row is the line number. text() reads e.g.
// "Cannot read the parameter file /x/parameter_mappings.csv: row 7, cell 10 (minimum): "abc" is
// not a whole number".
class ParameterFileError : public std::runtime_error
{
public:
    ParameterFileError(QString file, int row, int cell, QString problem);
    const QString &file() const { return m_file; }
    int row() const { return m_row; }
    int cell() const { return m_cell; }
    const QString &problem() const { return m_problem; }
    QString text() const; // the full user-facing message

private:
    QString m_file;
    int m_row;
    int m_cell;
    QString m_problem;
};

// Reads a parameter file; throws ParameterFileError. The rules: comma-separated cells; a cell that
// starts with a double quote runs to the matching quote, a doubled quote inside standing for one and
// line breaks kept as they are; line ends are CR LF, LF or a lone CR; the first row is the header and
// is skipped unread; every other line end ends a row, so an empty line inside the file is a parameter
// of defaults only, while the line end that closes the file's last line starts no further row. Text
// cells are taken exactly; truth cells are true exactly for "TRUE"; whole-number cells (minimum,
// maximum, config_index) hold an optionally signed decimal whole number with blanks around allowed.
// Missing trailing cells leave their fields at the defaults; cells after the fourteenth are ignored.
// The file is text in the system's default encoding.
QList<Parameter> load_parameter_mappings(const QString &path);

// The name of the field that cell `cell` (1 to 14) of a row gives; empty for any other cell.
QString parameter_field_name(int cell);

// Loads resource_path("parameter_mappings.csv") into PARAMS; throws ParameterFileError.
void load_PARAMS();

// Lookups, each a scan of PARAMS in file order. The pointer forms give the first match (pointing
// into PARAMS, valid while it is unchanged) or nullptr when nothing matches.
QList<Parameter> params_with_config_index(qint64 config_index);
const Parameter *first_param_with_config_index(qint64 config_index);
QList<Parameter> params_named(const QString &internal_name);
const Parameter *first_param_named(const QString &internal_name);
QList<Parameter> params_with_external_name(const QString &external_name);
QList<Parameter> front_page_params();
