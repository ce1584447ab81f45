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
// problem is the file as a whole) and what is wrong.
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

// Reads a parameter file (CSV rules of the registry); throws ParameterFileError.
QList<Parameter> load_parameter_mappings(const QString &path);

// Loads resource_path("parameter_mappings.csv") into PARAMS; throws ParameterFileError.
void load_PARAMS();

// Lookups, each a scan in file order.
QList<Parameter> params_with_config_index(qint64 config_index);
const Parameter *first_param_with_config_index(qint64 config_index);
QList<Parameter> params_named(const QString &internal_name);
QList<Parameter> front_page_params();
