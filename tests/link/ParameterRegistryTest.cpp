/*
 * Tests for the loader of the comma-separated parameter file, the Parameter record, the global
 * PARAMS registry and the parameter file shipped with the program. Most file tests write bytes
 * through ParameterFile into a fresh temporary folder and compare what load_parameter_mappings
 * returns, or the ParameterFileError it throws, against expected records. Tests that change PARAMS
 * hold a ScopedParams guard so the registry is restored afterwards. Tests that call
 * set_resource_dir_override reset it to an empty string once done, so later resource lookups see
 * the normal folder again.
 */
#include "link/ParameterRegistry.h"

#include "common/Config.h"
#include "common/ResourcePath.h"
#include "link/MessageCatalogue.h"
#include "link/ParamConversion.h"
#include "support/ScopedParams.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Header row with the fourteen column names; cell numbers in the tests below (10 minimum, 11
// maximum, 14 config_index) count from 1 in this order. The loader skips the first row whatever it
// holds, so this text only keeps the files readable.
const QByteArray HEADER = "internal_name,external_name,internal_unit,external_unit,show_in_front_page,tool_tip,"
                          "show_in_config_page,is_optioned,is_ranged,minimum,maximum,limiting_param,data_type,"
                          "config_index\n";

// A parameter file written to a fresh temporary folder.
class ParameterFile
{
public:
    // With create false nothing is written, so path() names a file that does not exist in an
    // existing folder; the missing-file case relies on this.
    explicit ParameterFile(const QByteArray &bytes, bool create = true)
    {
        // m_dir is declared before m_path, so the temporary folder already exists when this path
        // is built from it.
        m_path = m_dir.filePath(QStringLiteral("parameter_mappings.csv"));
        if (create) {
            QFile file(m_path);
            // A failed open or write is only recorded as a test failure; construction still
            // finishes and load() then reports whatever it finds.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
    }
    const QString &path() const { return m_path; }
    // Reads the file on every call; errors come back as a thrown ParameterFileError, which the
    // error tests catch.
    QList<Parameter> load() const { return load_parameter_mappings(m_path); }

private:
    // The folder and the file in it live exactly as long as this object and are removed when it is
    // destroyed.
    QTemporaryDir m_dir;
    QString m_path;
};

// Builds the record expected from a row that fills only the first cells; every other field keeps
// the default of Parameter::Fields, the same default an empty line produces.
Parameter named(const QString &internal, const QString &external = QString(), const QString &tip = QString())
{
    return Parameter({.internal_name = internal, .external_name = external, .tool_tip = tip});
}

} // namespace

// Each body follows HEADER, so its first line is row 2. Quoting follows the usual comma-separated
// rules: quotes group commas and line breaks into one cell, and a doubled quote stands for one
// quote character.
TEST(ParameterFile, SplitsCellsAndRowsAsTheFileDescribes)
{
    struct Case
    {
        const char *what;
        // Only the rows after the header; the test adds HEADER itself.
        QByteArray body; // after the header row
        QList<Parameter> expected;
    };
    // In "text after the closing quote", the cell "a" followed by b is read as a then b, giving
    // ab. An empty line is never dropped: it yields a default Parameter in its place.
    const Case cases[] = {
        {"plain cells", "a,b\n", {named("a", "b")}},
        {"blanks kept in text", " a , b \n", {named(" a ", " b ")}},
        {"quoted cell holding a comma", "\"a,b\",c\n", {named("a,b", "c")}},
        {"doubled quote stands for one", "\"say \"\"hi\"\"\",x\n", {named("say \"hi\"", "x")}},
        {"LF inside quotes", "\"two\nlines\",x\nnext\n", {named("two\nlines", "x"), named("next")}},
        {"CR LF inside quotes kept", "\"two\r\nlines\",x\r\n", {named("two\r\nlines", "x")}},
        {"empty quoted cell", "\"\",x\n", {named("", "x")}},
        {"quote inside an unquoted cell is a character", "a\"b,c\n", {named("a\"b", "c")}},
        {"text after the closing quote is kept", "\"a\"b,c\n", {named("ab", "c")}},
        {"CR LF line ends", "a\r\nb\r\n", {named("a"), named("b")}},
        {"LF line ends", "a\nb\n", {named("a"), named("b")}},
        {"lone CR line ends", "a\rb\r", {named("a"), named("b")}},
        {"no line end after the last row", "a\nb", {named("a"), named("b")}},
        {"empty line inside the file is a defaults-only parameter", "a\n\nb\n", {named("a"), Parameter(), named("b")}},
        {"empty CR LF line too", "a\r\n\r\nb\r\n", {named("a"), Parameter(), named("b")}},
        {"an empty last line before the final line end", "a\n\n", {named("a"), Parameter()}},
        {"header only", "", {}},
        {"cells after the fourteenth are ignored",
         "a,,,,,,,,,1,2,,uint8,3,junk,\"more, junk\",x\n",
         {Parameter({.internal_name = "a", .minimum = 1, .maximum = 2, .data_type = "uint8", .config_index = 3})}},
        {"tool tip with comma and line break",
         "a,b,,,TRUE,\"One, two\nthree\",FALSE,FALSE,FALSE,-1,-1,,uint8,4\n",
         {Parameter({
             .internal_name = "a",
             .external_name = "b",
             .show_in_front_page = true,
             .tool_tip = "One, two\nthree",
             .data_type = "uint8",
             .config_index = 4,
         })}},
    };
    // Every case gets its own temporary folder and file, so no case can see another's data.
    for (const Case &c : cases) {
        ParameterFile file(HEADER + c.body);
        EXPECT_EQ(file.load(), c.expected) << c.what;
    }
}

// All fourteen cells in header order. Truth cells count only the exact word TRUE, so the
// lower-case true in cell 8 leaves is_optioned false. The uint8 data type gives type code 0.
TEST(ParameterFile, ReadsTheFourteenCellExampleRow)
{
    ParameterFile file(HEADER + "a,b,,,TRUE,tip,FALSE,true,TRUE,1,10,,uint8,5\n");
    const QList<Parameter> params = file.load();
    ASSERT_EQ(params.size(), 1);
    const Parameter &p = params.first();
    EXPECT_EQ(p.internal_name(), "a");
    EXPECT_EQ(p.external_name(), "b");
    EXPECT_EQ(p.internal_unit(), "");
    EXPECT_EQ(p.external_unit(), "");
    EXPECT_TRUE(p.show_in_front_page());
    EXPECT_EQ(p.tool_tip(), "tip");
    EXPECT_FALSE(p.show_in_config_page());
    EXPECT_FALSE(p.is_optioned()); // lower-case "true"
    EXPECT_TRUE(p.is_ranged());
    EXPECT_EQ(p.minimum(), 1);
    EXPECT_EQ(p.maximum(), 10);
    EXPECT_EQ(p.limiting_param(), "");
    EXPECT_EQ(p.data_type(), "uint8");
    EXPECT_EQ(p.type_code(), 0);
    EXPECT_EQ(p.config_index(), 5);
}

// The first row stops after cell 3 and the second after cell 10. Fields beyond the last cell keep
// their defaults; config_index then stays -1, which is not a valid index in the shipped file.
TEST(ParameterFile, ShortRowsKeepTheDefaultsOfTheMissingFields)
{
    ParameterFile file(HEADER + "a,b,us\nc,d,ms,Hz,TRUE,tip,TRUE,TRUE,TRUE,3\n");
    const QList<Parameter> params = file.load();
    ASSERT_EQ(params.size(), 2);
    EXPECT_EQ(params[0], Parameter({.internal_name = "a", .external_name = "b", .internal_unit = "us"}));
    EXPECT_EQ(params[0].config_index(), -1);
    EXPECT_EQ(params[1], Parameter({
        .internal_name = "c",
        .external_name = "d",
        .internal_unit = "ms",
        .external_unit = "Hz",
        .show_in_front_page = true,
        .tool_tip = "tip",
        .show_in_config_page = true,
        .is_optioned = true,
        .is_ranged = true,
        .minimum = 3,
    }));
}

// Each header variant is followed by the same single row; the result must be one record, which
// shows the first row is never parsed as data.
TEST(ParameterFile, HeaderRowIsSkippedWhateverItHolds)
{
    const QByteArray headers[] = {
        "not,a,number,,,,,,,x,y,,z,w\n",                  // bad whole numbers: never read
        "a,b,,,TRUE,tip,FALSE,true,TRUE,1,10,,uint8,5\n", // looks like a parameter
        "\n",                                             // an empty line
        "\"quoted\nheader\",with,\"a \"\"quote\"\"\"\n",
    };
    for (const QByteArray &header : headers) {
        ParameterFile file(header + "p,q\n");
        EXPECT_EQ(file.load(), QList<Parameter>{named("p", "q")}) << header.constData();
    }
}

// Builds a row with the cell in columns 5, 7, 8 and 9, the four truth fields. The cell after
// TRUE's column 5 is left empty as the tool tip.
TEST(ParameterFile, TruthCellsAreTrueOnlyForCapitalTRUE)
{
    const std::pair<QByteArray, bool> cases[] = {
        {"TRUE", true},   {"\"TRUE\"", true}, {"true", false}, {"True", false}, {" TRUE", false},
        {"TRUE ", false}, {"1", false},       {"yes", false},  {"", false},     {"FALSE", false},
    };
    for (const auto &[cell, expected] : cases) {
        ParameterFile file(HEADER + "a,b,,," + cell + ",," + cell + "," + cell + "," + cell + "\n");
        const QList<Parameter> params = file.load();
        ASSERT_EQ(params.size(), 1) << cell.constData();
        const Parameter &p = params.first();
        EXPECT_EQ(p.show_in_front_page(), expected) << cell.constData();
        EXPECT_EQ(p.show_in_config_page(), expected) << cell.constData();
        EXPECT_EQ(p.is_optioned(), expected) << cell.constData();
        EXPECT_EQ(p.is_ranged(), expected) << cell.constData();
    }
}

// Same column layout as the number checks below: the cell fills columns 10, 11 and 14. For
// "a,,,,,,,,,", a is cell 1 and nine commas reach cell 10.
TEST(ParameterFile, WholeNumberCellsAllowSignsAndBlanksAround)
{
    const std::pair<QByteArray, qint64> cases[] = {
        {"5", 5},
        {" 5 ", 5},
        {"\t12\t", 12},
        {"+7", 7},
        {"-3", -3},
        {" -720", -720},
        {"007", 7},
        {"-0", 0},
        {"\" 42 \"", 42},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", qint64(-9223372036854775807LL - 1)},
    };
    for (const auto &[cell, expected] : cases) {
        ParameterFile file(HEADER + "a,,,,,,,,," + cell + "," + cell + ",,," + cell + "\n");
        const QList<Parameter> params = file.load();
        ASSERT_EQ(params.size(), 1) << cell.constData();
        EXPECT_EQ(params[0].minimum(), expected) << cell.constData();
        EXPECT_EQ(params[0].maximum(), expected) << cell.constData();
        EXPECT_EQ(params[0].config_index(), expected) << cell.constData();
    }
}

// A bad cell in any of the three number columns stops the whole load with a ParameterFileError; no
// partial list is returned.
TEST(ParameterFile, NonWholeNumbersStopTheLoadNamingFileRowAndCell)
{
    struct Case
    {
        QByteArray cell;
        QString problem;
    };
    const Case cases[] = {
        {"abc", "\"abc\" is not a whole number"},
        {"", "the cell is empty; it must hold a whole number"},
        {"   ", "the cell holds only blanks; it must hold a whole number"},
        {"1.5", "\"1.5\" is not a whole number"},
        {"1e3", "\"1e3\" is not a whole number"},
        {"5x", "\"5x\" is not a whole number"},
        {"1 2", "\"1 2\" is not a whole number"},
        {"+-5", "\"+-5\" is not a whole number"},
        {"--5", "\"--5\" is not a whole number"},
        {"+", "\"+\" is not a whole number"},
        {"-", "\"-\" is not a whole number"},
        {"0x10", "\"0x10\" is not a whole number"},
        {"\xd9\xa3", "\"\u0663\" is not a whole number"}, // an Arabic-Indic digit
        {"99999999999999999999",
         "\"99999999999999999999\" is outside the range of whole numbers (-9223372036854775808 to 9223372036854775807)"},
    };
    // Rows 2 to 6 are good; the bad cell sits in row 7, in each whole-number column in turn.
    const QByteArray good = "g,,,,,,,,,1,2,,uint8,3\n";
    // Column numbers count from 1; each pairs with the field name the error text puts in
    // parentheses.
    const std::pair<int, const char *> columns[] = {{10, "minimum"}, {11, "maximum"}, {14, "config_index"}};
    for (const Case &c : cases) {
        for (const auto &[column, field] : columns) {
            // Splitting this row gives fourteen cells, so column - 1 indexes the cell to replace.
            QList<QByteArray> cells = QByteArray("b,,,,,,,,,1,2,,uint8,3").split(',');
            cells[column - 1] = c.cell;
            ParameterFile file(HEADER + good + good + good + good + good + cells.join(',') + "\n");
            try {
                file.load();
                // Reached only if load() returned normally, which counts as a failure.
                ADD_FAILURE() << "no error for " << c.cell.constData() << " in cell " << column;
            } catch (const ParameterFileError &e) {
                EXPECT_EQ(e.file(), file.path());
                EXPECT_EQ(e.row(), 7);
                EXPECT_EQ(e.cell(), column);
                EXPECT_EQ(e.problem(), c.problem);
                // Full text for a known row and cell: the path in native separators, then row,
                // cell number, field name in parentheses and the problem. what() must give the
                // same text as text().
                const QString expected = QStringLiteral("Cannot read the parameter file %1: row 7, cell %2 (%3): %4")
                                             .arg(QDir::toNativeSeparators(file.path()))
                                             .arg(column)
                                             .arg(QLatin1StringView(field), c.problem);
                EXPECT_EQ(e.text(), expected);
                EXPECT_EQ(QString::fromStdString(e.what()), expected);
            }
        }
    }
}

// Errors about the whole file report row 0 and cell 0, and the message then names neither.
TEST(ParameterFile, UnusableFilesStopTheLoadWithAClearMessage)
{
    struct Case
    {
        const char *what;
        std::optional<QByteArray> bytes; // no file at all when empty
        int row;
        int cell;
        QString problem;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, 0, 0, "it does not exist"},
        {"empty file", QByteArray(), 0, 0, "it is empty, without even a header row"},
        {"unterminated quote", HEADER + "a,b\nc,\"open tip\n,,,1,2\n", 3, 2,
         "the quoted cell has no closing double quote before the end of the file"},
        {"invalid text", HEADER + "a,b\nc,\xff\xfe\n", 0, 0, "line 3 is not valid text in the system's encoding"},
        // The last character cut off by the end of the file is no character: not read as "caf".
        {"text cut inside a character", HEADER + "a,b\nc,caf\xc3", 0, 0, "line 3 is not valid text in the system's encoding"},
    };
    for (const Case &c : cases) {
        // A missing optional means no file is created; an empty byte array writes a zero-length
        // file, which is a separate error.
        ParameterFile file(c.bytes.value_or(QByteArray()), c.bytes.has_value());
        try {
            file.load();
            ADD_FAILURE() << "no error for " << c.what;
        } catch (const ParameterFileError &e) {
            EXPECT_EQ(e.row(), c.row) << c.what;
            EXPECT_EQ(e.cell(), c.cell) << c.what;
            EXPECT_EQ(e.problem(), c.problem) << c.what;
            // Only the fixed prefix and the problem at the end are checked, since what comes
            // between depends on whether row and cell are known.
            EXPECT_TRUE(e.text().startsWith("Cannot read the parameter file " + QDir::toNativeSeparators(file.path()) + ": "))
                << e.text().toStdString();
            EXPECT_TRUE(e.text().endsWith(c.problem)) << e.text().toStdString();
        }
    }
}

// Row 0 drops the row part and cell 0 drops the cell part. Field names exist only for cells 1 to
// 14; outside that range the name is empty and the text shows no parentheses, as with cell 15.
TEST(ParameterFile, ErrorTextsNameWhatTheyKnow)
{
    EXPECT_EQ(ParameterFileError("/x/p.csv", 0, 0, "it does not exist").text(),
              "Cannot read the parameter file " + QDir::toNativeSeparators("/x/p.csv") + ": it does not exist");
    EXPECT_EQ(ParameterFileError("/x/p.csv", 4, 0, "broken").text(),
              "Cannot read the parameter file " + QDir::toNativeSeparators("/x/p.csv") + ": row 4: broken");
    EXPECT_EQ(ParameterFileError("/x/p.csv", 4, 15, "broken").text(),
              "Cannot read the parameter file " + QDir::toNativeSeparators("/x/p.csv") + ": row 4, cell 15: broken");
    EXPECT_EQ(parameter_field_name(1), "internal_name");
    EXPECT_EQ(parameter_field_name(14), "config_index");
    EXPECT_EQ(parameter_field_name(0), "");
    EXPECT_EQ(parameter_field_name(15), "");
}

// The code lookup is exact: case and surrounding blanks matter, and uint32_t is the only extra
// spelling shown, sharing code 4 with uint32. Unknown or empty names give -1.
TEST(ParameterRecord, DataTypeCodeIsTheCatalogueCodeOfItsName)
{
    const std::pair<const char *, int> cases[] = {
        {"uint8", 0}, {"int8", 1},   {"uint16", 2},  {"int16", 3}, {"uint32", 4}, {"uint32_t", 4},
        {"int32", 5}, {"float32", 6}, {"double", -1}, {"UINT8", -1}, {" uint8", -1}, {"", -1},
    };
    for (const auto &[name, code] : cases)
        EXPECT_EQ(Parameter({.data_type = name}).type_code(), code) << name;
    EXPECT_EQ(Parameter().type_code(), -1);
}

// A copy built from the same fields must be equal and hash equal under both qHash and std::hash.
// Each of the fourteen single-field changes must make the record unequal, so equality reads every
// field.
TEST(ParameterRecord, EqualityAndHashCoverAllFourteenFields)
{
    const Parameter::Fields fields{
        .internal_name = "a",
        .external_name = "A",
        .internal_unit = "us",
        .external_unit = "Hz",
        .show_in_front_page = true,
        .tool_tip = "tip",
        .show_in_config_page = true,
        .is_optioned = false,
        .is_ranged = true,
        .minimum = 1,
        .maximum = 10,
        .limiting_param = "lim",
        .data_type = "uint32",
        .config_index = 5,
    };
    const Parameter base(fields);
    // Each variant differs from base in one field, in field order.
    const auto with = [&](const auto &change) {
        Parameter::Fields f = fields;
        change(f);
        return Parameter(f);
    };
    const QList<Parameter> variants = {
        with([](Parameter::Fields &f) { f.internal_name = "b"; }),
        with([](Parameter::Fields &f) { f.external_name = "B"; }),
        with([](Parameter::Fields &f) { f.internal_unit = "ms"; }),
        with([](Parameter::Fields &f) { f.external_unit = ""; }),
        with([](Parameter::Fields &f) { f.show_in_front_page = false; }),
        with([](Parameter::Fields &f) { f.tool_tip = "tip "; }),
        with([](Parameter::Fields &f) { f.show_in_config_page = false; }),
        with([](Parameter::Fields &f) { f.is_optioned = true; }),
        with([](Parameter::Fields &f) { f.is_ranged = false; }),
        with([](Parameter::Fields &f) { f.minimum = 2; }),
        with([](Parameter::Fields &f) { f.maximum = 11; }),
        with([](Parameter::Fields &f) { f.limiting_param = ""; }),
        with([](Parameter::Fields &f) { f.data_type = "uint32_t"; }), // the same code, another name
        with([](Parameter::Fields &f) { f.config_index = 6; }),
    };
    ASSERT_EQ(variants.size(), 14);

    const Parameter copy(fields);
    EXPECT_EQ(base, copy);
    EXPECT_EQ(qHash(base), qHash(copy));
    EXPECT_EQ(std::hash<Parameter>()(base), std::hash<Parameter>()(copy));

    // Fifteen distinct keys in both containers show hashing and ordering separate every variant.
    // ParameterValueMap keeps insertion order, so base sits at entries()[0] and variant i at i +
    // 1.
    QHash<Parameter, int> hash;
    ParameterValueMap ordered;
    hash.insert(base, -1);
    ordered.insert(base, -1);
    for (int i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i], base) << "field " << i + 1;
        hash.insert(variants[i], i);
        ordered.insert(variants[i], i);
    }
    EXPECT_EQ(hash.size(), 15);
    EXPECT_EQ(hash.value(copy), -1);
    ASSERT_EQ(ordered.size(), 15);
    EXPECT_EQ(ordered.value(copy), -1);
    for (int i = 0; i < variants.size(); ++i) {
        EXPECT_EQ(hash.value(variants[i]), i);
        EXPECT_EQ(ordered.entries()[i + 1].first, variants[i]);
    }
    // Inserting an equal key keeps the size and the first position and only replaces the value,
    // from -1 to 42 here.
    ordered.insert(copy, 42); // an equal key replaces the value in place
    EXPECT_EQ(ordered.size(), 15);
    EXPECT_EQ(ordered.entries()[0].second, 42);
}

// Each list lookup returns all matches in registry order, and each first_ lookup returns a pointer
// to the earliest match or nullptr.
TEST(ParameterRegistry, LookupsScanInFileOrder)
{
    const ScopedParams guard{PARAMS}; // whatever the test does to the registry is undone
    const Parameter a({.internal_name = "a", .external_name = "A", .show_in_front_page = true, .data_type = "uint8", .config_index = 3});
    const Parameter b({.internal_name = "b", .external_name = "B", .data_type = "uint8", .config_index = 3});
    const Parameter c({.internal_name = "c", .external_name = "C", .show_in_front_page = true, .data_type = "uint8", .config_index = 4});
    const Parameter a2({.internal_name = "a", .external_name = "A2", .show_in_front_page = true, .data_type = "uint16", .config_index = 9});
    const Parameter c2({.internal_name = "c2", .external_name = "C", .data_type = "uint16", .config_index = 10});
    // a and b share index 3, a and a2 share the name a, and c and c2 share the external name C, so
    // every lookup sees duplicates.
    PARAMS = {a, b, c, a2, c2};

    EXPECT_EQ(params_with_config_index(3), (QList<Parameter>{a, b}));
    EXPECT_TRUE(params_with_config_index(77).isEmpty());
    ASSERT_NE(first_param_with_config_index(3), nullptr);
    EXPECT_EQ(*first_param_with_config_index(3), a);
    // The pointer equals the address of the first element of PARAMS, so first_ lookups point into
    // the registry's own storage and not at a copy.
    EXPECT_EQ(first_param_with_config_index(3), std::as_const(PARAMS).constData());
    EXPECT_EQ(first_param_with_config_index(77), nullptr);

    EXPECT_EQ(params_named("a"), (QList<Parameter>{a, a2}));
    EXPECT_TRUE(params_named("z").isEmpty());
    ASSERT_NE(first_param_named("a"), nullptr);
    EXPECT_EQ(*first_param_named("a"), a);
    EXPECT_EQ(first_param_named("z"), nullptr);

    EXPECT_EQ(params_with_external_name("C"), (QList<Parameter>{c, c2}));
    EXPECT_EQ(front_page_params(), (QList<Parameter>{a, c, a2}));

    // An empty registry gives empty lists and null pointers, never an error.
    PARAMS.clear();
    EXPECT_TRUE(front_page_params().isEmpty());
    EXPECT_EQ(first_param_with_config_index(3), nullptr);
}

// load_PARAMS fills PARAMS from parameter_mappings.csv in the resource folder, keeping row order
// rather than sorting by name.
TEST(ParameterRegistry, LoadPARAMSReadsTheResourceFileInFileOrder)
{
    const ScopedParams guard{PARAMS}; // whatever the test does to the registry is undone
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("parameter_mappings.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Rows z, a, m are deliberately out of alphabetical order; only z and m are on the front
        // page.
        file.write(HEADER + "z,Z,,,TRUE\na,A,,,FALSE\nm,M,,,TRUE\n");
    }
    // The override must be set before load_PARAMS and cleared after it, or later resource lookups
    // would keep reading this temporary folder.
    set_resource_dir_override(dir.path());
    load_PARAMS();
    set_resource_dir_override(QString());
    ASSERT_EQ(PARAMS.size(), 3);
    EXPECT_EQ(PARAMS[0].internal_name(), "z");
    EXPECT_EQ(PARAMS[1].internal_name(), "a");
    EXPECT_EQ(PARAMS[2].internal_name(), "m");
    const QList<Parameter> front = front_page_params();
    ASSERT_EQ(front.size(), 2);
    EXPECT_EQ(front[0].internal_name(), "z");
    EXPECT_EQ(front[1].internal_name(), "m");

    // A missing resource file names the path that was looked for.
    QTemporaryDir empty;
    set_resource_dir_override(empty.path());
    try {
        load_PARAMS();
        ADD_FAILURE() << "no error for a missing parameter file";
    } catch (const ParameterFileError &e) {
        // The error names the absolute path that was searched, even though the folder is empty.
        EXPECT_EQ(e.file(), QDir(empty.path()).absoluteFilePath("parameter_mappings.csv"));
        EXPECT_EQ(e.problem(), "it does not exist");
    }
    set_resource_dir_override(QString());
}

// The parameter file that ships with the program.
class ShippedParameterFile : public ::testing::Test
{
protected:
    // Clears any override first so the real shipped file is read, then requires at least one
    // parameter.
    void SetUp() override
    {
        set_resource_dir_override(QString());
        m_params = load_parameter_mappings(resource_path("parameter_mappings.csv"));
        ASSERT_FALSE(m_params.isEmpty());
    }
    const Parameter *find(const QString &name) const
    {
        for (const Parameter &p : m_params)
            if (p.internal_name() == name)
                return &p;
        return nullptr;
    }
    // The whole display values that the Configure dialog can offer for a parameter.
    static std::vector<qint64> offered_values(const Parameter &p)
    {
        if (p.is_ranged()) {
            std::vector<qint64> values;
            for (qint64 v = p.minimum(); v <= p.maximum(); ++v)
                values.push_back(v);
            return values;
        }
        if (p.internal_name() == "baro_ODR")
            return {1, 5, 7, 25};
        if (p.internal_name() == "mag_ODR") {
            if (std::string_view(MAG_SENSOR) == "LIS3MDLTR")
                return {5, 10, 20, 40, 80, 100, 155, 300, 560, 1000};
            return {4, 8, 17, 35, 68, 120, 210, 345, 480};
        }
        return {};
    }

    QList<Parameter> m_params;
};

// Each required and calibration name must appear exactly once. 3 sensors times (3 bias plus 6
// skew) gives 27, plus 3 gyro biases, for 30 calibration names.
TEST_F(ShippedParameterFile, HoldsEveryParameterOtherPartsLookUp)
{
    QStringList required = {"baro_ODR", "mag_ODR"};
    QStringList calibration;
    for (const char *sensor : {"high_g_accel", "low_g_accel", "mag"}) {
        for (int i = 1; i <= 3; ++i)
            calibration << QStringLiteral("%1_bias_%2").arg(QLatin1StringView(sensor)).arg(i);
        for (int i = 1; i <= 6; ++i)
            calibration << QStringLiteral("%1_skew_matrix_%2").arg(QLatin1StringView(sensor)).arg(i);
    }
    for (int i = 1; i <= 3; ++i)
        calibration << QStringLiteral("gyro_bias_%1").arg(i);
    ASSERT_EQ(calibration.size(), 30);

    for (const QString &name : required + calibration) {
        int count = 0;
        for (const Parameter &p : m_params)
            count += p.internal_name() == name;
        EXPECT_EQ(count, 1) << name.toStdString();
    }
    for (const QString &name : calibration) {
        const Parameter *p = find(name);
        ASSERT_NE(p, nullptr) << name.toStdString();
        EXPECT_EQ(p->data_type(), "float32") << name.toStdString();
        EXPECT_FALSE(p->show_in_front_page()) << name.toStdString();
        // Calibration values travel as they are: no unit conversion may apply.
        EXPECT_TRUE(p->internal_unit().isEmpty() && p->external_unit().isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(find("baro_ODR")->is_optioned());
    EXPECT_TRUE(find("mag_ODR")->is_optioned());
}

// Every row needs names and a tool tip, a config index from 0 to 65535 used by no other row,
// unique internal and external names and a known data type. A row may be ranged or optioned but
// not both.
TEST_F(ShippedParameterFile, NamesIndicesAndTypesAreSound)
{
    QSet<qint64> indices;
    QSet<QString> internalNames;
    QSet<QString> externalNames;
    for (const Parameter &p : m_params) {
        const std::string name = p.internal_name().toStdString();
        EXPECT_FALSE(p.internal_name().isEmpty());
        EXPECT_FALSE(p.external_name().isEmpty()) << name;
        EXPECT_FALSE(p.tool_tip().isEmpty()) << name;
        EXPECT_TRUE(p.config_index() >= 0 && p.config_index() <= 0xFFFF) << name;
        EXPECT_FALSE(indices.contains(p.config_index())) << name << " repeats config index " << p.config_index();
        indices.insert(p.config_index());
        EXPECT_FALSE(internalNames.contains(p.internal_name())) << name;
        internalNames.insert(p.internal_name());
        EXPECT_FALSE(externalNames.contains(p.external_name())) << name;
        externalNames.insert(p.external_name());
        EXPECT_GE(data_type_code(p.data_type().toStdString()), 0) << name << ": " << p.data_type().toStdString();
        EXPECT_FALSE(p.is_ranged() && p.is_optioned()) << name;
        if (p.is_ranged()) {
            EXPECT_LE(p.minimum(), p.maximum()) << name;
        }
        // Only the two names offered_values has lists for may be optioned; any other would give
        // the dialog nothing to show.
        if (p.is_optioned()) {
            EXPECT_TRUE(p.internal_name() == "baro_ODR" || p.internal_name() == "mag_ODR")
                << name << " is optioned but the Configure dialog has no list for it";
        }
    }
}

// For each offered value, converting to raw must give a whole number, and converting that raw
// value back must give the same value. Front-page rows without offered values are read-only and
// only need to convert from raw without throwing.
TEST_F(ShippedParameterFile, FrontPageParametersConvertBothWays)
{
    int readOnly = 0;
    int frontPage = 0;
    for (const Parameter &p : m_params) {
        if (!p.show_in_front_page())
            continue;
        ++frontPage;
        const std::string name = p.internal_name().toStdString();
        const std::vector<qint64> offered = offered_values(p);
        if (offered.empty()) {
            ++readOnly;
            EXPECT_NO_THROW(param_convert_from_raw(p, Number(qint64(123456)))) << name;
            continue;
        }
        // Every value the Configure dialog offers goes to the device and reads back unchanged, so the
        // table and the dialog agree after a write.
        for (qint64 shown : offered) {
            try {
                const Number raw = param_convert_to_raw(p, Number(double(shown)));
                const double rawValue = to_double(raw);
                // round_half_even leaves a whole value unchanged, so equality means the raw value
                // has no fraction to lose on its way to the device.
                EXPECT_EQ(rawValue, round_half_even(rawValue)) << name << " " << shown;
                const Number back = param_convert_from_raw(p, raw);
                EXPECT_EQ(to_double(back), double(shown)) << name << " " << shown;
            } catch (const ConversionError &e) {
                ADD_FAILURE() << name << " " << shown << ": " << e.text().toStdString();
            }
        }
    }
    // Bounds on the front-page count and at least one read-only row guard against the file losing
    // or gaining flags unnoticed.
    EXPECT_GE(frontPage, 10);
    EXPECT_LE(frontPage, 16);
    EXPECT_GE(readOnly, 1);
}

// Each limiting_param must name an existing row. Both rows must be on the front page, and the
// limit must be ranged or optioned so it can be edited. Both must share an external unit so their
// values compare directly.
TEST_F(ShippedParameterFile, LimitingParametersExistAndCompareInTheSameUnit)
{
    int pairs = 0;
    for (const Parameter &p : m_params) {
        if (p.limiting_param().isEmpty())
            continue;
        ++pairs;
        const Parameter *limit = find(p.limiting_param());
        ASSERT_NE(limit, nullptr) << p.internal_name().toStdString() << " names " << p.limiting_param().toStdString();
        // Both rows must be in the Configure dialog, which shows the front page, with an editor.
        EXPECT_TRUE(p.show_in_front_page() && limit->show_in_front_page());
        EXPECT_TRUE(limit->is_ranged() || limit->is_optioned());
        EXPECT_EQ(p.external_unit(), limit->external_unit());
        // When both are ranged, the limited row's minimum must not exceed the limit's minimum, so
        // the lowest limit still leaves a value to choose.
        if (p.is_ranged() && limit->is_ranged()) {
            EXPECT_LE(p.minimum(), limit->minimum()) << "the lowest limit must leave a value to choose";
        }
    }
    EXPECT_GE(pairs, 1);
}
