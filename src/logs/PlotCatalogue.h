#pragma once

#include "logs/Info.h"

#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>
#include <string_view>
#include <vector>

// The plot catalogue file plot_mappings.csv: comma-separated values as RFC 4180 describes them (a
// field may be enclosed in double quotes, a doubled quote inside standing for one, line breaks kept),
// in the platform's text encoding; LF, CR LF and a lone CR end rows; the first row is a header that
// is skipped unread.

// A catalogue that cannot be used. text() names the file and the problem, e.g. "Cannot use the plot
// catalogue /x/plot_mappings.csv: line 7: "GSP" is not a sensor channel (GYRO, ACCHG, ...)".
class PlotCatalogueError : public std::runtime_error
{
public:
    PlotCatalogueError(const QString &file, int line, const QString &problem);
    const QString &file() const { return m_file; }
    int line() const { return m_line; } // 0 when the problem is the file as a whole
    const QString &problem() const { return m_problem; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString m_file;
    int m_line;
    QString m_problem;
};

// The variables the Visualize tab plots by a rule of their own, with the columns their channel must
// have and that the rule uses. Every other variable plots its log_field against time.
enum class SpecialPlotKind {
    GroundTrack,     // columns: latitude (vertical), longitude (horizontal)
    Norm,            // columns: x, y, z; their Euclidean norm against time
    PressureAltitude // column: pressure; the pressure altitude against time
};
struct SpecialPlotRule
{
    std::string_view name;
    SpecialPlotKind kind;
    std::array<std::string_view, 3> columns; // empty entries unused
};
inline constexpr std::array<SpecialPlotRule, 5> SPECIAL_PLOT_RULES{{
    {"gnd Track", SpecialPlotKind::GroundTrack, {"latitude", "longitude", ""}},
    {"gnd Track (External)", SpecialPlotKind::GroundTrack, {"latitude", "longitude", ""}},
    {"Low-G norm", SpecialPlotKind::Norm, {"x_g", "y_g", "z_g"}},
    {"High-G norm", SpecialPlotKind::Norm, {"x_g", "y_g", "z_g"}},
    {"Pressure Altitude", SpecialPlotKind::PressureAltitude, {"pressure_pa", "", ""}},
}};

// The rule of the variable `name`; nullptr for a variable without one.
const SpecialPlotRule *special_plot_rule(const QString &name);

// The variable the Visualize tab shows at start; the catalogue must have it.
inline constexpr std::string_view START_PLOT_VARIABLE = "Low-G X";

struct PlotCatalogueRow
{
    int line = 0; // the line the row starts on (the header is line 1)
    QStringList fields;
};

// resource_path("plot_mappings.csv").
QString plot_catalogue_path();

// The rows after the header, in file order (a blank line is a row without fields). Throws
// PlotCatalogueError when the file cannot be opened or read, or its text does not decode.
std::vector<PlotCatalogueRow> read_plot_catalogue_rows(const QString &path);

// Splits CSV text into rows of fields (the header included), with the line each row starts on.
std::vector<PlotCatalogueRow> parse_csv_rows(const QString &text);

// The record of the first catalogue row whose name equals `name` exactly (case and blanks count).
// The catalogue is read anew for every lookup. Throws PlotCatalogueError when it cannot be read,
// has no such row, or that row has fewer than eight fields.
Info plot_variable_named(const QString &name, const QString &catalogue_path = plot_catalogue_path());

// Checks the catalogue the way start-up does and throws PlotCatalogueError naming the first problem:
// the file is missing, unreadable or undecodable; a row is blank or has fewer than eight fields; a
// row's log_header is not a channel tag; a row plotted against time names a log_field its channel
// lacks; a specially plotted row's channel lacks a column its rule reads; there is no "Low-G X".
void check_plot_catalogue(const QString &path = plot_catalogue_path());
