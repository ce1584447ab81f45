/*
 * Checks the plot catalogue, a CSV file with eight fields per row that maps a plot name to a
 * sensor channel and a column. The tests use it in three ways: parse_csv_rows splits text into
 * rows, plot_variable_named looks up one name in a catalogue file, and check_plot_catalogue
 * validates a whole file. Every failure is a PlotCatalogueError whose text starts with the
 * catalogue path, so the tests compare whole messages. Test catalogues are temporary files that
 * Catalogue writes under the shipped file's name.
 */
#include "common/ResourcePath.h"
#include "logs/DataHandler.h"
#include "logs/Info.h"
#include "logs/PlotCatalogue.h"
#include "support/TempFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// The column order matches the Info fields compared in LookupRules: the name is at index 0,
// log_field at index 5 and the two flags come last.
const char *HEADER = "name,description,unit,stream_field,log_header,log_field,canPlotLive,isRaw\n";
const char *LOW_G_X = "Low-G X,16-G accelerometer X axis,g,low_g_x,ACCLG,x_g,TRUE,FALSE\n";

// A catalogue file holding `bytes`.
struct Catalogue : TempFile
{
    // The file keeps the shipped file name, so anything keyed on the name sees the same thing it
    // sees with the real catalogue.
    explicit Catalogue(const std::string &bytes)
        : TempFile(bytes, QStringLiteral("plot_mappings.csv"))
    {}
};

} // namespace

TEST(PlotCatalogue, TheShippedCatalogueMeetsEveryRule)
{
    const QString path = resource_path(QStringLiteral("plot_mappings.csv"));
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    EXPECT_NO_THROW(check_plot_catalogue(path));

    // The lookup without a path is expected to find Low-G X on ACCLG, column x_g.
    const Info start = plot_variable_named(QStringLiteral("Low-G X"));
    EXPECT_EQ(start.log_header, QStringLiteral("ACCLG"));
    EXPECT_EQ(start.log_field, QStringLiteral("x_g"));
    EXPECT_EQ(start.unit, QStringLiteral("g"));

    // Every special plot is there, on a channel with the columns its rule reads.
    const std::pair<const char *, const char *> special[] = {
        {"gnd Track", "GPS"},          {"gnd Track (External)", "GPSEXT"}, {"Low-G norm", "ACCLG"},
        {"High-G norm", "ACCHG"},      {"Pressure Altitude", "BARO"},
    };
    for (const auto &[name, channel] : special)
        EXPECT_EQ(plot_variable_named(QString::fromLatin1(name)).log_header, QString::fromLatin1(channel)) << name;

    // Every column worth plotting of every channel is offered somewhere.
    const auto rows = read_plot_catalogue_rows(path);
    // A column counts as offered if any row has it as log_field (index 5). QStringList::value
    // returns an empty string past the end, so a short row offers nothing.
    for (const char *column : {"x_g", "y_g", "z_g", "x_g_filt", "raw_x", "filt_z", "voltage", "pressure_pa", "temp_C",
                               "latitude", "longitude", "hMSL", "gSpeed", "velD", "heading", "numSV", "x", "z"}) {
        bool offered = false;
        for (const PlotCatalogueRow &row : rows)
            offered = offered || row.fields.value(5) == QLatin1String(column);
        EXPECT_TRUE(offered) << column;
    }
    for (const PlotCatalogueRow &row : rows) {
        EXPECT_FALSE(row.fields.value(1).isEmpty()) << row.line;  // a description for the dialog
        // Lookup matches names exactly ("Low-G X " is not "Low-G X"), so no name may carry
        // surrounding blanks.
        EXPECT_EQ(row.fields.value(0), row.fields.value(0).trimmed()) << row.line;
    }
}

TEST(PlotCatalogue, LookupRules)
{
    // There is no header line, so this first row is the one skipped, and its GYRO entry is never
    // found. The later rows probe a trailing blank, a duplicate name, quoted commas and doubled
    // quotes, lowercase flags, extra fields, a quoted CRLF, an empty isRaw and a five-field row.
    const Catalogue catalogue(std::string("Low-G X,header row,never,a,GYRO,raw_x,TRUE,TRUE\n")
                              + "Low-G X ,trailing blank,t,,ACCLG,y_g,TRUE,TRUE\n"
                              + LOW_G_X
                              + "Low-G X,second of the same name,x,,ACCLG,z_g,FALSE,FALSE\n"
                              + "Battery,\"Battery voltage, \"\"cell\"\" 1\",V,,BATTV,voltage,true,True,extra,fields\n"
                              + "Multi,\"two\r\nlines\",u,s,MAG,x,TRUE,\n"
                              + "Short,only,five,fields,GYRO\n");
    const QString path = catalogue.path();

    // Of the rows named exactly Low-G X after the skipped first line, the earlier one (LOW_G_X)
    // wins over "second of the same name".
    const Info lowG = plot_variable_named(QStringLiteral("Low-G X"), path);
    EXPECT_EQ(lowG, (Info{QStringLiteral("Low-G X"), QStringLiteral("16-G accelerometer X axis"), QStringLiteral("g"),
                          QStringLiteral("low_g_x"), QStringLiteral("ACCLG"), QStringLiteral("x_g"), true, false}));

    EXPECT_EQ(plot_variable_named(QStringLiteral("Low-G X "), path).description, QStringLiteral("trailing blank"));

    // Fields past the eighth are ignored. The quoted description keeps its comma and turns each
    // doubled quote into one quote.
    const Info battery = plot_variable_named(QStringLiteral("Battery"), path);
    EXPECT_EQ(battery.description, QStringLiteral("Battery voltage, \"cell\" 1"));
    EXPECT_EQ(battery.log_field, QStringLiteral("voltage"));
    EXPECT_FALSE(battery.canPlotLive); // only "TRUE" is true
    EXPECT_FALSE(battery.isRaw);

    // A line break inside a quoted field stays in the value, and an empty isRaw reads as false.
    const Info multi = plot_variable_named(QStringLiteral("Multi"), path);
    EXPECT_EQ(multi.description, QStringLiteral("two\r\nlines"));
    EXPECT_TRUE(multi.canPlotLive);
    EXPECT_FALSE(multi.isRaw);

    try {
        plot_variable_named(QStringLiteral("Nothing"), path);
        FAIL() << "no error raised";
    } catch (const PlotCatalogueError &error) {
        EXPECT_EQ(error.text(),
                  QStringLiteral("Cannot use the plot catalogue %1: there is no variable named \"Nothing\"").arg(path));
    }
    // A matching row with only five fields raises an error instead of giving empty flags.
    EXPECT_THROW(plot_variable_named(QStringLiteral("Short"), path), PlotCatalogueError);
    EXPECT_THROW(plot_variable_named(QStringLiteral("Low-G X"), path + QStringLiteral(".missing")), PlotCatalogueError);
}

TEST(PlotCatalogue, CsvRows)
{
    // CRLF, a lone CR and LF each end a row, so there are six rows. "last," ends with an empty
    // field. A blank line gives no fields, while "" gives one empty field. The quoted
    // "multi\nline" stays inside one row, and the final LF adds no seventh row.
    const auto rows = parse_csv_rows(QStringLiteral("a,b\r\n\"q,1\",\"say \"\"hi\"\"\"\rlast,\n\n\"\"\nx,\"multi\nline\",y\n"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].fields, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(rows[1].fields, QStringList({QStringLiteral("q,1"), QStringLiteral("say \"hi\"")}));
    EXPECT_EQ(rows[2].fields, QStringList({QStringLiteral("last"), QString()}));
    EXPECT_TRUE(rows[3].fields.isEmpty()); // a blank line
    EXPECT_EQ(rows[4].fields, QStringList({QString()}));
    EXPECT_EQ(rows[5].fields, QStringList({QStringLiteral("x"), QStringLiteral("multi\nline"), QStringLiteral("y")}));
    EXPECT_EQ(rows[5].line, 6);
}

TEST(PlotCatalogue, StartUpCheckNamesTheProblem)
{
    struct Case
    {
        const char *name;
        std::string content; // after the header
        QString problem;     // the end of the error text
    };
    // "\xb0" "C" is split so that the C is not read as part of the hex escape, and 0xB0 on its own
    // is not valid UTF-8. Channel names are case-sensitive. Special rows are judged by the column
    // their rule reads, not by their log_field.
    const Case cases[] = {
        {"no Low-G X", "Low-G Y,y,g,,ACCLG,y_g,TRUE,FALSE\n",
         QStringLiteral("there is no variable named \"Low-G X\", which is plotted at start")},
        {"Low-G X only with a trailing blank", "Low-G X ,x,g,,ACCLG,x_g,TRUE,FALSE\n",
         QStringLiteral("there is no variable named \"Low-G X\", which is plotted at start")},
        {"blank line", std::string(LOW_G_X) + "\nGyro X,x,deg/s,,GYRO,raw_x,TRUE,FALSE\n",
         QStringLiteral("line 3: the line is blank")},
        {"short row", std::string(LOW_G_X) + "Gyro X,x,deg/s,,GYRO,raw_x,TRUE\n",
         QStringLiteral("line 3: 7 fields, eight are needed (name, description, unit, stream_field, log_header, log_field, "
                        "canPlotLive, isRaw)")},
        {"unknown channel", std::string(LOW_G_X) + "Gyro X,x,deg/s,,gyro,raw_x,TRUE,FALSE\n",
         QStringLiteral("line 3: \"gyro\" is not a sensor channel (GYRO, ACCHG, ACCLG, BATTV, BARO, GPS, GPSEXT, MAG)")},
        {"unknown column", std::string(LOW_G_X) + "Gyro X,x,deg/s,,GYRO,x_g,TRUE,FALSE\n",
         QStringLiteral("line 3: channel GYRO has no column \"x_g\"")},
        {"special row on the wrong channel", std::string(LOW_G_X) + "Pressure Altitude,alt,feet,,GPS,hMSL,FALSE,FALSE\n",
         QStringLiteral("line 3: \"Pressure Altitude\" is plotted from the column pressure_pa, which channel GPS does not have")},
        {"ground track on a channel without latitude", std::string(LOW_G_X) + "gnd Track,t,deg,,MAG,x,FALSE,FALSE\n",
         QStringLiteral("line 3: \"gnd Track\" is plotted from the column latitude, which channel MAG does not have")},
        {"undecodable text", std::string(LOW_G_X) + "Temp,\xb0" "C,C,,BARO,temp_C,FALSE,FALSE\n",
         QStringLiteral("the text does not decode as UTF-8")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Catalogue catalogue(HEADER + c.content);
        try {
            check_plot_catalogue(catalogue.path());
            ADD_FAILURE() << "no error raised";
        } catch (const PlotCatalogueError &error) {
            EXPECT_EQ(error.text(), QStringLiteral("Cannot use the plot catalogue %1: %2").arg(catalogue.path(), c.problem));
        }
    }

    // Special rows need only the columns their rule reads; the header is never looked at.
    const Catalogue fine(std::string("x\n") + LOW_G_X + "Low-G norm,n,g,,ACCLG,,FALSE,FALSE\n"
                         + "gnd Track (External),t,deg,,GPSEXT,anything,FALSE,FALSE\n");
    EXPECT_NO_THROW(check_plot_catalogue(fine.path()));

    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("plot_mappings.csv"));
    try {
        check_plot_catalogue(missing);
        ADD_FAILURE() << "no error raised";
    } catch (const PlotCatalogueError &error) {
        EXPECT_EQ(error.text(), QStringLiteral("Cannot use the plot catalogue %1: the file does not exist").arg(missing));
    }
    // A directory exists but cannot be read as a file, and only that part of the message is
    // pinned.
    try {
        check_plot_catalogue(dir.path());
        ADD_FAILURE() << "no error raised";
    } catch (const PlotCatalogueError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("the file cannot be read"))) << error.text().toStdString();
    }
}
