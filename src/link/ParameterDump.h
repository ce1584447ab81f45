#pragma once

#include "common/InsertionOrderedMap.h"
#include "link/Parameter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Which device a set of parameter values belongs to, as the application knows it: the model and
// firmware texts of its status message and its serial number.
struct DeviceIdentity
{
    QString model;         // "Zephlin Rev-2"
    QString serial_number; // "10234"
    QString firmware;      // "v1.5.2 / 24C05"

    bool operator==(const DeviceIdentity &other) const = default;
};

// A set of device parameter values with the device they were read from and when: the calibration
// backup file, and any dump of all or some parameters. Values are the numbers the device stores
// and the configuration frames carry (what GET_CONFIG reads back and SET_CONFIG writes), with no
// unit conversion.
//
// The file is JSON text:
//   {
//     "format": "zephlin-parameters",
//     "version": 1,
//     "device": { "model": "Zephlin Rev-2", "serial_number": "10234", "firmware": "v1.5.2 / 24C05" },
//     "utc": "2024-03-05T10:20:30Z",
//     "parameters": { "mag_bias_1": 18.25, "mag_bias_2": -12.5, ... },
//     "external": { "log_rate": 25, ... }
//   }
// Parameters are keyed by their internal name. "external" may be left out: it holds values as the
// parameter table shows them (a period in us as a rate in Hz), for people and scripts reading the
// file; writing a file back to the device takes "parameters" only.
struct ParameterDump
{
    DeviceIdentity device;
    QDateTime utc;
    InsertionOrderedMap<QString, double> values; // by internal name
    InsertionOrderedMap<QString, double> external; // shown values, by internal name; may be empty
};

inline constexpr char PARAMETER_DUMP_FORMAT[] = "zephlin-parameters";
inline constexpr int PARAMETER_DUMP_VERSION = 1;

// The file's text (keys in alphabetical order); real numbers are written so that they read back
// exactly.
QByteArray parameter_dump_json(const ParameterDump &dump);

// Writes the file completely or not at all (a temporary file renamed into place). Returns an empty
// text on success, else what went wrong, naming the file.
QString write_parameter_dump(const QString &path, const ParameterDump &dump);

// Whether write_parameter_dump could write `path` now (its folder takes a new file, an existing
// file there may be replaced): an empty text, else what is wrong, naming the file. Leaves the
// path as it was.
QString check_parameter_dump_path(const QString &path);

// The largest parameter file read: a larger one is refused before it is read (a dump of every
// parameter takes a few kilobytes).
inline constexpr qint64 PARAMETER_DUMP_MAX_BYTES = 16 * 1024 * 1024;

// Why `value` cannot travel to `param` in its data type, or empty: a type the protocol does not
// know, a whole-number type that cannot hold it, or a float32 value beyond float32's range (which
// would reach the device as infinity). The text starts with the verb: "cannot hold -1 as uint32".
QString parameter_value_type_problem(const Parameter &param, double value);

// The values of a file, by internal name in the registry's order.
using ParameterDumpValues = InsertionOrderedMap<QString, double>;
// A check of a file's values taken together (ranges, limits between them): every problem found,
// one text each, naming its parameter.
using ParameterDumpCheck = std::function<QStringList(const ParameterDumpValues &values)>;

// A file read back: the dump, or the error that makes it unusable (the file, its size, its
// format, a key given twice in one object, a name that is not a parameter of the registry PARAMS,
// a value that is not a number or does not fit the parameter's data type, an "external" entry that
// is not a number). Values come in the order of the registry.
//
// Every value is checked against its data type; the values that fit are then given to `check`, if
// any. A file with value problems is refused with all of them in `problems` (in the registry's
// order, the type problems first) and joined by "; " in `error`.
struct ParameterDumpReading
{
    std::optional<ParameterDump> dump;
    QString error;        // names the file (read_parameter_dump)
    QStringList problems; // the value problems, when those refused the file
    bool cannot_read = false; // the file could not be opened or read, as opposed to refused for what it holds
};
ParameterDumpReading parse_parameter_dump(const QByteArray &json, const ParameterDumpCheck &check = {});
ParameterDumpReading read_parameter_dump(const QString &path, const ParameterDumpCheck &check = {});
