/*
 * Turns the simulator's command line into SimOptions and builds the help text from the same table.
 * SIM_OPTIONS gives each option its section, value name, help text, expected-value message and a
 * take function. SimOptions::parse finds each argument in that table, hands the value to take, and
 * collects the names given. After all arguments are read, combinationError checks those names
 * against OPTION_RULES and the shock-log checks, and only then is the result copied out.
 * optionList walks the same table to lay out the help, and the number and ack-mode parsers at the
 * end are shared with the control commands.
 */
#include "SimOptions.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

struct AckModeName
{
    AckMode mode;
    const char *name;
};

// Both the --ack-mode option and the ack-mode control command read this table through
// parse_ack_mode, and ack_mode_name maps a mode back to its word.
constexpr AckModeName ACK_MODE_NAMES[] = {
    {AckMode::Normal, "normal"},
    {AckMode::None, "none"},
    {AckMode::Delayed, "delayed"},
    {AckMode::Duplicated, "duplicated"},
    {AckMode::WrongValue, "wrong-value"},
};

struct MagFaultName
{
    MagFault fault;
    const char *name;
};

// Matched against the trimmed --mag-fault value in that option's own take function.
constexpr MagFaultName MAG_FAULT_NAMES[] = {
    {MagFault::None, "none"},
    {MagFault::NoField, "no-field"},
    {MagFault::Stuck, "stuck"},
};

// Reads a whole number in decimal, or in hexadecimal after 0x or 0X, accepting it only if the
// whole trimmed text is consumed and the number lies in [lowest, highest]. "0x1F" gives 31 and "
// 42 " gives 42, while "42abc" and "" give nullopt.
template <typename T>
std::optional<T> whole(const QString &text, T lowest, T highest)
{
    const std::string s = text.trimmed().toStdString();
    long long v = 0;
    int base = 10;
    const char *first = s.data();
    const char *last = s.data() + s.size();
    // The prefix needs more than two characters, so a lone "0x" is read in base 10; parsing stops
    // after the 0, and the text is then refused as not fully consumed.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        first += 2;
    }
    // from_chars accepts no leading '+' and reports a number too large for long long as an error,
    // so such input fails here rather than wrapping.
    const auto [ptr, ec] = std::from_chars(first, last, v, base);
    // The range is checked in long long before converting, so whole<int>("300", 0, 255) fails
    // instead of being cast.
    if (s.empty() || ec != std::errc() || ptr != last || v < (long long)lowest || v > (long long)highest)
        return std::nullopt;
    return T(v);
}

// Reads a real number that must use up the whole trimmed text. from_chars accepts "inf" and "nan",
// but the isfinite check refuses them.
std::optional<double> real(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// Exactly N comma-separated finite reals ("1.01,0.99,1"), or nullopt.
template <std::size_t N>
std::optional<std::array<double, N>> reals(const QString &text)
{
    // real trims each part, so blanks around the commas inside one argument are accepted. For N =
    // 3, "1,2" and "1,2,3,4" fail on the count.
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != qsizetype(N))
        return std::nullopt;
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto v = real(parts.at(qsizetype(i)));
        if (!v)
            return std::nullopt;
        values[i] = *v;
    }
    return values;
}

// Takes an option's value into the options; false when the value is not what the option takes. A
// switch gets an empty value.
using TakeValue = bool (*)(SimOptions &options, const QString &value);

// Sets `target` to `value` when there is one and `valid` accepts it.
template <typename T, typename Valid>
bool takeIf(T &target, const std::optional<T> &value, Valid valid)
{
    // On failure the target keeps its earlier value, so a rejected option never half-sets
    // anything.
    if (!value || !valid(*value))
        return false;
    target = *value;
    return true;
}

template <typename T>
bool takeIf(T &target, const std::optional<T> &value)
{
    // This form accepts any value that parsed.
    return takeIf(target, value, [](const T &) { return true; });
}

std::optional<std::uint32_t> bits(const QString &text)
{
    // Accepts any 32-bit unsigned value, in decimal or with 0x: "0xFFFFFFFF" gives 4294967295.
    return whole<std::uint32_t>(text, 0, std::numeric_limits<std::uint32_t>::max());
}

std::optional<int> count(const QString &text)
{
    // Counts and delays use the same 0 to 1000000 range as the matching control commands.
    return whole<int>(text, 0, 1000000);
}

// Three whole numbers 0 to 255 joined by `separator` ("1.5.2", "24-03-05") into the three members.
template <char separator>
bool takeTriple(int &first, int &second, int &third, const QString &value)
{
    // One pattern is built per separator and kept for that template instance. The separator is
    // escaped so that '.' matches only a dot, and each part has one to three digits, as in "1.5.2"
    // or "24-03-05".
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,3})\\%1(\\d{1,3})\\%1(\\d{1,3})$").arg(QLatin1Char(separator)));
    const auto m = re.match(value);
    // Three digits can still exceed 255, so each part is range-checked: "1.5.300" fails.
    const auto a = m.hasMatch() ? whole<int>(m.captured(1), 0, 255) : std::nullopt;
    const auto b = m.hasMatch() ? whole<int>(m.captured(2), 0, 255) : std::nullopt;
    const auto c = m.hasMatch() ? whole<int>(m.captured(3), 0, 255) : std::nullopt;
    // The three members are written together, and only when all three parts are valid.
    if (!a || !b || !c)
        return false;
    first = *a;
    second = *b;
    third = *c;
    return true;
}

// The sections of the option list in the help text.
enum class Section { PortAndFiles, StreamAndStatus, Faults, SensorErrors, LogWriter, Help };

struct HelpSection
{
    const char *heading; // nullptr: only a blank line before the section
    const char *note;    // text after its options, or nullptr
};

// Indexed by int(Section), so the entries must stay in the order of the enum; the last one has no
// heading and gives only a blank line.
constexpr HelpSection HELP_SECTIONS[] = {
    {"Port and files:", nullptr},
    {"Stream and status:", nullptr},
    {"Faults:", nullptr},
    {"Sensor errors (applied to the uncalibrated readings; vectors are comma-separated, no blanks):",
     "  Each accelerometer reads (gain matrix) * (true acceleration) + offset, the magnetometer\n"
     "  (soft iron) * (earth field, 450 mG) + (hard iron). A six-side calibration therefore finds\n"
     "  the offset as bias and the inverse of the gain matrix as correction; the ellipsoid fit finds\n"
     "  the hard iron as bias and the inverse of the soft iron, scaled so that the squares of its\n"
     "  eigenvalues add up to 3, as soft-iron matrix.\n"},
    {"Log writer:", nullptr},
    {nullptr, nullptr},
};

// How an option appears in the help's list.
enum class Listed {
    Alone,    // an entry of its own: "--name VALUE" and its text
    WithNext, // its "--name VALUE" goes in front of the next option's, and their text is shared
    InText,   // not listed: another option's text tells of it
};

// One option of the command line, as "--name VALUE" or "--name=VALUE" (a switch takes none).
struct SimOption
{
    Section section;
    const char *name;     // without the two dashes
    const char *value;    // the value's name in the help; nullptr for a switch
    const char *help;     // its lines in the help (Listed::Alone)
    const char *expected; // what a value must be, for the message about one that is not
    TakeValue take;       // nullptr: --help
    Listed listed = Listed::Alone;
};

// The expected-value message shared by every three-vector option.
constexpr const char *XYZ = "three comma-separated numbers X,Y,Z";

// The tone log's options, made on the first --tone option.
ToneLogOptions &toneOf(SimOptions &o)
{
    // Any tone option creates the tone options, so o.tone being set means one of them was given,
    // not necessarily --tone itself.
    return o.tone ? *o.tone : o.tone.emplace();
}

// The shock log's options, made on the first of them.
ShockLogOptions &shockOf(SimOptions &o)
{
    // Also created by --shock-every and by the shock rate and range options. combinationError
    // refuses those without --shock before the shock checks run.
    return o.shock ? *o.shock : o.shock.emplace();
}

// AMPLITUDE_G@DURATION_MS[@AXIS], as --shock takes it.
std::optional<ShockPulse> shockPulse(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('@'));
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    const auto amplitude = real(parts.at(0));
    const auto duration = real(parts.at(1));
    // The amplitude may be negative, but not zero and not beyond SHOCK_MAX_G in size; the duration
    // must be above 0.
    if (!amplitude || *amplitude == 0.0 || std::abs(*amplitude) > SHOCK_MAX_G || !duration || !(*duration > 0.0))
        return std::nullopt;
    ShockPulse pulse{*amplitude, *duration, ShockAxis::Z};
    if (parts.size() == 3) {
        // The axis is trimmed and matched in lower case only, so "X" is refused.
        const QString axis = parts.at(2).trimmed();
        if (axis == QLatin1String("x"))
            pulse.axis = ShockAxis::X;
        else if (axis == QLatin1String("y"))
            pulse.axis = ShockAxis::Y;
        else if (axis != QLatin1String("z"))
            return std::nullopt;
    }
    return pulse;
}

// Order matters in two ways. findOption returns the first entry with a given name, and optionList
// prints the entries in this order, starting a heading whenever the section changes, so each
// section's entries must stay together. Every entry without an expected text has a take function
// that always accepts.
constexpr SimOption SIM_OPTIONS[] = {
    {Section::PortAndFiles, "link", "PATH",
     "also make the symbolic link PATH to the device end (an old link\n"
     "there is replaced); it is removed on exit",
     nullptr, [](SimOptions &o, const QString &v) { o.linkPath = v; return true; }},
    {Section::PortAndFiles, "params", "FILE",
     "parameter file (default: parameter_mappings.csv in the resource\n"
     "directory beside the program)",
     nullptr, [](SimOptions &o, const QString &v) { o.paramsPath = v; return true; }},
    {Section::PortAndFiles, "wire-log", "FILE",
     "write one JSON object per line for every frame received from the\n"
     "application, as it arrives: hex (the whole frame), class, id, name,\n"
     "t_ms (ms since start), frames_sent (frames the device had sent by\n"
     "then); GET_CONFIG and SET_CONFIG add data_type and config_index,\n"
     "SET_CONFIG also value; ENBL_STREAM adds on. A frame\n"
     "that fails its checksum is logged as {\"name\":\"checksum_error\"};\n"
     "bytes outside frames are not logged",
     nullptr, [](SimOptions &o, const QString &v) { o.wireLogPath = v; return true; }},
    {Section::PortAndFiles, "print-params", nullptr,
     "print each parameter's config index, name and initial raw value\n"
     "(tab-separated) and exit",
     nullptr, [](SimOptions &o, const QString &) { o.printParams = true; return true; }},

    {Section::StreamAndStatus, "rate", "HZ",
     "sensor samples per second while streaming (default 50); each sample\n"
     "is a SENSOR_STREAM and a SENSOR_UNCALIBRATED frame",
     "a rate in Hz between 0 and 5000",
     [](SimOptions &o, const QString &v) { return takeIf(o.rate, real(v), [](double x) { return x > 0 && x <= 5000; }); }},
    {Section::StreamAndStatus, "stream", nullptr, "stream from the start, without waiting for ENBL_STREAM", nullptr,
     [](SimOptions &o, const QString &) { o.streamAtStart = true; return true; }},
    {Section::StreamAndStatus, "status-form", "11|15", "payload length of the status message (default 15)", "11 or 15",
     [](SimOptions &o, const QString &v) {
         // Read as a whole number first, so "11.0" fails; only 11 and 15 then pass.
         return takeIf(o.statusForm, whole<int>(v, 0, 100), [](int x) { return x == 11 || x == 15; });
     }},
    {Section::StreamAndStatus, "version", "MAJ.MIN.REV", "firmware version in the status (default 1.5.2)",
     "a version MAJ.MIN.REV (each 0 to 255)",
     [](SimOptions &o, const QString &v) { return takeTriple<'.'>(o.versionMajor, o.versionMinor, o.versionRevision, v); }},
    {Section::StreamAndStatus, "date", "YY-MM-DD", "firmware date in the 15-byte status (default 24-03-05)",
     "a date YY-MM-DD (each 0 to 255)",
     [](SimOptions &o, const QString &v) { return takeTriple<'-'>(o.dateYear, o.dateMonth, o.dateDay, v); }},
    {Section::StreamAndStatus, "board", "N", "board revision in the 15-byte status (default 2)",
     "a board revision 0 to 255", [](SimOptions &o, const QString &v) { return takeIf(o.board, whole<int>(v, 0, 255)); }},
    {Section::StreamAndStatus, "error-flags", "N", "error bitfield of the status (default 0; decimal or 0x...)",
     "a whole number 0 to 4294967295 (decimal or 0x hexadecimal)",
     [](SimOptions &o, const QString &v) { return takeIf(o.errorFlags, bits(v)); }},
    {Section::StreamAndStatus, "warning-flags", "N", "warning bitfield of the status (default 0)",
     "a whole number 0 to 4294967295 (decimal or 0x hexadecimal)",
     [](SimOptions &o, const QString &v) { return takeIf(o.warningFlags, bits(v)); }},
    {Section::StreamAndStatus, "seed", "N", "seed of the sensor and line noise (default 1)",
     "a whole number 0 to 4294967295 (decimal or 0x hexadecimal)",
     [](SimOptions &o, const QString &v) { return takeIf(o.seed, bits(v)); }},

    {Section::Faults, "noise", nullptr,
     "line noise between frames: random bytes and false sync pairs\n"
     "7E 2A followed by large length values",
     nullptr, [](SimOptions &o, const QString &) { o.noise = true; return true; }},
    {Section::Faults, "corrupt-crc", "N", "send every Nth frame with a wrong check byte", "a whole number 0 to 1000000",
     [](SimOptions &o, const QString &v) { return takeIf(o.corruptCrcEvery, count(v)); }},
    {Section::Faults, "unknown-frames", nullptr, "now and then send frames of unknown class or id", nullptr,
     [](SimOptions &o, const QString &) { o.unknownFrames = true; return true; }},
    {Section::Faults, "bad-lengths", nullptr,
     "now and then send status, stream and uncalibrated frames of a\n"
     "wrong payload length (13, 120 and 70 bytes)",
     nullptr, [](SimOptions &o, const QString &) { o.badLengths = true; return true; }},
    {Section::Faults, "ack-mode", "MODE",
     "how GET_CONFIG is answered: normal, none (never), delayed (after\n"
     "--ack-delay), duplicated (twice), wrong-value (stored * 2 + 1)",
     "one of normal, none, delayed, duplicated, wrong-value",
     [](SimOptions &o, const QString &v) { return parse_ack_mode(v, &o.ackMode); }},
    {Section::Faults, "ack-delay", "MS", "delay of the delayed mode (default 250)", "a whole number 0 to 1000000",
     [](SimOptions &o, const QString &v) { return takeIf(o.ackDelayMs, count(v)); }},
    {Section::Faults, "drop-acks", "N", "ignore the first N GET_CONFIG requests of each config index",
     "a whole number 0 to 1000000", [](SimOptions &o, const QString &v) { return takeIf(o.dropAcks, count(v)); }},

    {Section::SensorErrors, "low-g-gain", "X,Y,Z",
     "gain of each axis of the 16-G accelerometer\n"
     "(default 1.004,0.997,1.006)",
     XYZ, [](SimOptions &o, const QString &v) { return takeIf(o.errors.lowG.gain, reals<3>(v)); }},
    {Section::SensorErrors, "low-g-misalignment", "XY,XZ,YZ",
     "cross-axis terms of its gain matrix, which is symmetric:\n"
     "[[X, XY, XZ], [XY, Y, YZ], [XZ, YZ, Z]] (default 0.002,-0.001,0.003)",
     XYZ, [](SimOptions &o, const QString &v) { return takeIf(o.errors.lowG.misalignment, reals<3>(v)); }},
    {Section::SensorErrors, "low-g-offset", "X,Y,Z", "its offset in G (default 0.012,-0.008,0.015)", XYZ,
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.lowG.offset, reals<3>(v)); }},
    {Section::SensorErrors, "high-g-gain", "X,Y,Z", nullptr, XYZ,
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.highG.gain, reals<3>(v)); }, Listed::WithNext},
    {Section::SensorErrors, "high-g-misalignment", "XY,XZ,YZ", nullptr, XYZ,
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.highG.misalignment, reals<3>(v)); }, Listed::WithNext},
    {Section::SensorErrors, "high-g-offset", "X,Y,Z",
     "the same for the 200-G accelerometer (defaults 1.015,0.988,1.010;\n"
     "0.004,0,-0.003; 0.12,-0.09,0.15)",
     XYZ, [](SimOptions &o, const QString &v) { return takeIf(o.errors.highG.offset, reals<3>(v)); }},
    {Section::SensorErrors, "gyro-offset", "X,Y,Z", "gyroscope offset in deg/s (default 0.35,-0.22,0.12)", XYZ,
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.gyroOffset, reals<3>(v)); }},
    {Section::SensorErrors, "mag-hard-iron", "X,Y,Z", "magnetometer hard-iron offset in mG (default 18,-12,9)", XYZ,
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.magHardIron, reals<3>(v)); }},
    {Section::SensorErrors, "mag-soft-iron", "XX,XY,XZ,YY,YZ,ZZ",
     "its symmetric soft-iron matrix, upper triangle row by row\n"
     "(default 1.04,0.02,0,0.97,0.01,1)",
     "six comma-separated numbers XX,XY,XZ,YY,YZ,ZZ",
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.magSoftIron, reals<6>(v)); }},
    {Section::SensorErrors, "mag-fault", "MODE",
     "a magnetometer that does not work: no-field (reads 0 on every axis)\n"
     "or stuck (repeats its first reading); none (the default) works",
     "one of none, no-field, stuck",
     [](SimOptions &o, const QString &v) {
         // Only the exact names match, after trimming; a miss leaves magFault unchanged.
         for (const auto &[fault, name] : MAG_FAULT_NAMES) {
             if (v.trimmed() == QLatin1String(name)) {
                 o.errors.magFault = fault;
                 return true;
             }
         }
         return false;
     }},
    {Section::SensorErrors, "sensor-noise", "F", "multiply every sensor's noise by F (default 1; 0: no noise)",
     "a noise factor of 0 or more",
     [](SimOptions &o, const QString &v) { return takeIf(o.errors.noiseScale, real(v), [](double x) { return x >= 0; }); }},

    {Section::LogWriter, "write-log", "FILE", "write a device log file of --seconds N seconds (default 10) and exit",
     nullptr, [](SimOptions &o, const QString &v) { o.writeLogPath = v; return true; }},
    {Section::LogWriter, "seconds", "N", nullptr, "a positive number of seconds",
     [](SimOptions &o, const QString &v) { return takeIf(o.seconds, real(v), [](double x) { return x > 0; }); },
     Listed::InText},
    {Section::LogWriter, "tone", "HZ[@AMPLITUDE]",
     "write a tone log instead: one channel (--tone-channel TAG, default\n"
     "ACCLG) sampled evenly at --tone-rate HZ (default 1000), every value\n"
     "column the sum of the tones (amplitude in the channel's unit, default\n"
     "1; repeat --tone for more) plus white noise of --tone-noise RMS\n"
     "(default 0); its time columns with --tone-decimals N decimals of a\n"
     "millisecond (default 3; 0 as the device writes them), wobbling by up\n"
     "to --tone-jitter F of the interval (default 0)",
     "a frequency in Hz, optionally followed by @ and an amplitude",
     [](SimOptions &o, const QString &v) {
         const QStringList parts = v.split(QLatin1Char('@'));
         const auto frequency = real(parts.front());
         const auto amplitude = parts.size() == 2 ? real(parts.back()) : std::optional<double>(1.0);
         if (parts.size() > 2 || !frequency || !amplitude)
             return false;
         // Each --tone adds one tone, so repeating the option sums several tones.
         toneOf(o).tones.push_back({*frequency, *amplitude});
         return true;
     }},
    {Section::LogWriter, "tone-channel", "TAG", nullptr, "a channel tag (GYRO, ACCHG, ACCLG, BARO, MAG, ...)",
     [](SimOptions &o, const QString &v) {
         // Reading the tag is left to channel_tag_from_text. A tag it does not know creates no
         // tone options and changes nothing.
         const auto tag = channel_tag_from_text(v.toStdString());
         if (!tag)
             return false;
         toneOf(o).channel = *tag;
         return true;
     },
     Listed::InText},
    {Section::LogWriter, "tone-rate", "HZ", nullptr, "a rate in Hz above 0 and at most 1000000",
     [](SimOptions &o, const QString &v) {
         return takeIf(toneOf(o).rate_hz, real(v), [](double x) { return x > 0 && x <= 1e6; });
     },
     Listed::InText},
    {Section::LogWriter, "tone-noise", "RMS", nullptr, "a noise of 0 or more",
     [](SimOptions &o, const QString &v) { return takeIf(toneOf(o).noise_rms, real(v), [](double x) { return x >= 0; }); },
     Listed::InText},
    {Section::LogWriter, "tone-jitter", "F", nullptr, "a share of the interval of at least 0 and below 0.5",
     [](SimOptions &o, const QString &v) {
         return takeIf(toneOf(o).jitter, real(v), [](double x) { return x >= 0 && x < 0.5; });
     },
     Listed::InText},
    {Section::LogWriter, "tone-decimals", "N", nullptr, "a whole number 0 to 6",
     [](SimOptions &o, const QString &v) { return takeIf(toneOf(o).time_decimals, whole<int>(v, 0, 6)); },
     Listed::InText},

    {Section::LogWriter, "shock", "AMPLITUDE_G@DURATION_MS[@AXIS]",
     "write a shock log instead: the device rests level, Z up (z reads 1 g),\n"
     "and both accelerometers, ACCLG (the 16-G one) and ACCHG (the 200-G\n"
     "one), record half-sine pulses of AMPLITUDE_G g (not 0, at most 1000\n"
     "in size) lasting DURATION_MS ms along AXIS (x, y or z; default z) on\n"
     "top of gravity. Repeat --shock for more pulses: they take turns in the\n"
     "order given, one every --shock-every S seconds, the first peaking S/2\n"
     "into the log (then 3S/2, 5S/2, ...); a pulse the log's end would cut\n"
     "is left out. Only the two accelerometers are written, stamped in whole\n"
     "milliseconds of one clock as the device writes them, their values the\n"
     "nearest raw counts, clipped at the sensors' full scale. With --tone,\n"
     "the tones and --tone-noise are added to every axis of both\n"
     "accelerometers (without them there is no noise)",
     "an amplitude in g (not 0, at most 1000 in size), @ and a duration in ms above 0, "
     "optionally followed by @ and an axis x, y or z",
     [](SimOptions &o, const QString &v) {
         // Each valid --shock appends a pulse; pulses keep their command-line order.
         const auto pulse = shockPulse(v);
         if (!pulse)
             return false;
         shockOf(o).pulses.push_back(*pulse);
         return true;
     }},
    {Section::LogWriter, "shock-every", "S", "seconds from one pulse's peak to the next (default 1)",
     "a number of seconds above 0",
     [](SimOptions &o, const QString &v) {
         return takeIf(shockOf(o).every_s, real(v), [](double x) { return x > 0; });
     }},
    {Section::LogWriter, "low-g-rate", "HZ", "ACCLG samples per second in a shock log (default 400, at most 1000)",
     "a rate in Hz above 0 and at most 1000",
     [](SimOptions &o, const QString &v) {
         // The upper bound is SHOCK_MAX_RATE_HZ, shared with --high-g-rate.
         return takeIf(shockOf(o).low_g_rate_hz, real(v), [](double x) { return x > 0 && x <= SHOCK_MAX_RATE_HZ; });
     }},
    {Section::LogWriter, "high-g-rate", "HZ", "ACCHG samples per second in a shock log (default 200, at most 1000)",
     "a rate in Hz above 0 and at most 1000",
     [](SimOptions &o, const QString &v) {
         return takeIf(shockOf(o).high_g_rate_hz, real(v), [](double x) { return x > 0 && x <= SHOCK_MAX_RATE_HZ; });
     }},
    {Section::LogWriter, "low-g-range", "2|4|8|16",
     "full scale of ACCLG in g (default 16): its readings are clipped at\n"
     "plus or minus the range; ACCHG's at 200 g",
     "2, 4, 8 or 16",
     [](SimOptions &o, const QString &v) {
         // Parsed as a whole number up to 1000, then required to be one of LOW_G_RANGES_G: "12"
         // parses but fails the membership test.
         return takeIf(shockOf(o).low_g_range_g, whole<int>(v, 0, 1000), [](int x) {
             return std::find(LOW_G_RANGES_G.begin(), LOW_G_RANGES_G.end(), x) != LOW_G_RANGES_G.end();
         });
     }},

    {Section::Help, "help", nullptr, "show this text and exit", nullptr, nullptr},
};

// Options that only some others go with, checked once the whole command line is read.
enum class Needs {
    WriteLog,    // only with --write-log
    Shock,       // only with --shock
    NoShock,     // never with --shock
};

struct OptionRule
{
    const char *name;
    Needs needs;
    const char *why; // for Needs::NoShock: what a shock log does instead
};

// Checked in table order, and only for options given with a value; the first rule broken gives the
// error.
constexpr OptionRule OPTION_RULES[] = {
    {"shock", Needs::WriteLog, nullptr},
    {"shock-every", Needs::Shock, nullptr},
    {"low-g-rate", Needs::Shock, nullptr},
    {"high-g-rate", Needs::Shock, nullptr},
    {"low-g-range", Needs::Shock, nullptr},
    {"tone-channel", Needs::NoShock, "a shock log holds both accelerometers"},
    {"tone-rate", Needs::NoShock, "a shock log samples at --low-g-rate and --high-g-rate"},
    {"tone-jitter", Needs::NoShock, "a shock log stamps its samples in whole milliseconds"},
    {"tone-decimals", Needs::NoShock, "a shock log stamps its samples in whole milliseconds"},
};

// What is wrong with the options given (by name, without dashes) taken together, or an empty text.
QString combinationError(const SimOptions &o, const QStringList &given)
{
    // Tests whether --shock itself was given, unlike o.shock, which the other shock options also
    // create.
    const bool shock = given.contains(QLatin1String("shock"));
    for (const OptionRule &rule : OPTION_RULES) {
        if (!given.contains(QLatin1String(rule.name)))
            continue;
        // Some rules make sense only with or without --shock, so the first rule broken decides the
        // message.
        const QString name = QLatin1String(rule.name);
        switch (rule.needs) {
        case Needs::WriteLog:
            if (o.writeLogPath.isEmpty())
                return QStringLiteral("--%1 writes a log: give --write-log FILE as well").arg(name);
            break;
        case Needs::Shock:
            if (!shock)
                return QStringLiteral("--%1 is for shock logs: give --shock as well").arg(name);
            break;
        case Needs::NoShock:
            if (shock)
                return QStringLiteral("--%1 does not go with --shock: %2").arg(name, QLatin1String(rule.why));
            break;
        }
    }
    // When shock options exist and all rules hold, the remaining checks on duration, tones and
    // pulses go to shock_log_error. It works on a DeviceLogOptions built from these options.
    if (o.shock) {
        DeviceLogOptions log;
        log.seconds = o.seconds;
        log.tone = o.tone;
        log.shock = o.shock;
        return shock_log_error(log);
    }
    return QString();
}

const SimOption *findOption(const QString &name)
{
    // A linear search by exact name without the dashes, so abbreviations are not accepted.
    for (const SimOption &option : SIM_OPTIONS) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

} // namespace

std::optional<qint64> parse_whole_number(const QString &text, qint64 lowest, qint64 highest)
{
    // Shared with the control commands, which therefore take the same decimal and 0x forms.
    return whole<qint64>(text, lowest, highest);
}

std::optional<double> parse_real_number(const QString &text)
{
    return real(text);
}

QString ack_mode_name(AckMode mode)
{
    // A mode missing from the table gives an empty name.
    for (const auto &m : ACK_MODE_NAMES)
        if (m.mode == mode)
            return QString::fromLatin1(m.name);
    return {};
}

bool parse_ack_mode(const QString &text, AckMode *mode)
{
    for (const auto &m : ACK_MODE_NAMES) {
        // The match is exact after trimming; *mode is left unchanged when no name matches.
        if (text.trimmed() == QLatin1String(m.name)) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

bool SimOptions::parse(const QStringList &arguments, SimOptions *options, bool *helpRequested, QString *error)
{
    // Parsing goes into a local copy, so *options is written only when the whole command line is
    // valid.
    SimOptions o;
    // Only options with a value are added, because every option the combination rules name takes
    // one.
    QStringList given; // the options' names
    *helpRequested = false;
    // Starts at index 1 because index 0 is the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        // Every argument must be an option: bare words and single-dash arguments are refused.
        if (!arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unexpected argument \"%1\"").arg(arg);
            return false;
        }
        arg = arg.mid(2);
        QString value;
        bool hasValue = false;
        // The argument is split at the first '=', so the value may itself contain '=':
        // "--rate=100" gives the name rate and the value 100.
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        const SimOption *option = findOption(arg);
        if (!option) {
            *error = QStringLiteral("unknown option \"--%1\"").arg(arg);
            return false;
        }
        // For a switch, take sets its flag. --help has no take function, so it only raises
        // helpRequested and parsing goes on, which means a later bad argument still fails.
        if (!option->value) {
            if (hasValue) {
                *error = QStringLiteral("--%1 takes no value").arg(arg);
                return false;
            }
            if (option->take)
                option->take(o, QString());
            else
                *helpRequested = true;
            continue;
        }
        // Without '=', the next argument is the value even if it starts with --, so "--link
        // --stream" links to a path named "--stream".
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(arg);
                return false;
            }
            value = arguments.at(++i);
        }
        // The error quotes the value back together with the option's expected text.
        if (!option->take(o, value)) {
            *error = QStringLiteral("--%1: \"%2\" is not %3").arg(arg, value, QLatin1String(option->expected));
            return false;
        }
        // A repeated option is taken again: scalar settings keep the later value, while --tone and
        // --shock append.
        given << arg;
    }
    // With --help the combination checks are skipped, so the help text shows even for options that
    // would not go together.
    if (!*helpRequested) {
        *error = combinationError(o, given);
        if (!error->isEmpty())
            return false;
    }
    *options = o;
    return true;
}

namespace {
// Where an option's text starts in the help's list.
constexpr qsizetype HELP_COLUMN = 25;

// The list of options, section by section: "  --name VALUE" and the option's text beside it (below
// it when the name is too long), its further lines indented to the same column.
QString optionList()
{
    QString list;
    // Starts empty, so the first entry always opens its section with a blank line and a heading.
    std::optional<Section> section;
    QString names; // of the options listed together so far
    for (const SimOption &option : SIM_OPTIONS) {
        // On entering a section, the previous section's note goes out first, then a blank line and
        // the heading if there is one. InText entries trigger this as well, even though they are
        // skipped below.
        if (option.section != section) {
            if (section && HELP_SECTIONS[int(*section)].note)
                list += QLatin1String(HELP_SECTIONS[int(*section)].note);
            section = option.section;
            list += QLatin1Char('\n');
            if (const char *heading = HELP_SECTIONS[int(option.section)].heading)
                list += QLatin1String(heading) + QLatin1Char('\n');
        }
        if (option.listed == Listed::InText)
            continue;
        if (!names.isEmpty())
            names += QStringLiteral(", ");
        names += QStringLiteral("--") + QLatin1String(option.name);
        if (option.value)
            names += QLatin1Char(' ') + QLatin1String(option.value);
        // A WithNext entry's names wait for the following entry's, so the high-g gain,
        // misalignment and offset share one line and one text.
        if (option.listed == Listed::WithNext)
            continue;
        QString entry = QStringLiteral("  ") + names;
        names.clear();
        // The text starts at column 25. An entry whose names would leave fewer than two blanks
        // before it puts its text on the next line. "  --rate HZ" has 11 characters and is padded
        // with 14 blanks, while a 24-character entry already goes below.
        if (entry.size() + 2 > HELP_COLUMN)
            entry += QLatin1Char('\n') + QString(HELP_COLUMN, QLatin1Char(' '));
        else
            entry += QString(HELP_COLUMN - entry.size(), QLatin1Char(' '));
        // Every further help line is indented to the same column.
        entry += QString::fromLatin1(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(HELP_COLUMN, QLatin1Char(' ')));
        list += entry + QLatin1Char('\n');
    }
    // The last section's note is added after the loop, because no section change follows it.
    if (section && HELP_SECTIONS[int(*section)].note)
        list += QLatin1String(HELP_SECTIONS[int(*section)].note);
    return list;
}
} // namespace

// The text around optionList is fixed. Its control-command list is text of its own and is not
// generated from CONTROL_COMMANDS.
QString SimOptions::helpText()
{
    return QStringLiteral(
               "Usage: zephlin-sim [options]\n"
               "\n"
               "A simulated Zephlin data logger on a pseudo-terminal. The first line printed on standard\n"
               "output is the device end of the terminal (/dev/pts/N), which the application opens as its\n"
               "serial port. The device streams only after the application switches the stream on.\n")
        + optionList()
        + QStringLiteral(
               "\n"
               "Control input: one command per line on standard input; each executed command prints\n"
               "\"ok: <command>\", an unknown or malformed one \"error: <reason>\".\n"
               "  stream on|off                 switch the stream as ENBL_STREAM does\n"
               "  ack-mode MODE                 change the acknowledgement mode\n"
               "  ack-delay MS                  change the delay of the delayed mode\n"
               "  drop-acks N                   ignore the next N GET_CONFIG requests of each config index\n"
               "  status-warning-flags N        change the warning bitfield of the status\n"
               "  status-error-flags N          change the error bitfield of the status\n"
               "  pose N                        rest the device in orientation N: 1 X up, 2 Y up, 3 X down,\n"
               "                                4 Y down, 5 Z down, 6 Z up (the start orientation)\n"
               "  rotate [SPEED]                turn the device continuously in many orientations, up to\n"
               "                                about 200 deg/s; SPEED runs the same path that many times\n"
               "                                faster (default 1)\n"
               "Bad calibration sessions on demand (a wrong resting orientation is a pose other than the\n"
               "one a calibration step asks for):\n"
               "  tilt DEGREES                  rest the device in its pose tilted by DEGREES (-90 to 90)\n"
               "                                about the world's x axis, as on a wedge; 0 levels it again\n"
               "  move on|off                   while resting, the device rocks (10 degrees at 1.2 Hz) and\n"
               "                                is shaken up and down (0.15 G at 2.3 Hz)\n"
               "  rotate-plane x|y|z [SPEED]    turn the device about one of its own axes only, at 90 deg/s\n"
               "                                times SPEED, so its magnetometer samples stay in one plane\n"
               "  magnet on|off|after SECONDS   a magnet near the device adds (250, 100, 200) mG, fixed in\n"
               "                                the world, to the earth field: at once, or after SECONDS of\n"
               "                                device time (mid-rotation)\n"
               "  reboot                        restart normally (leaves the boot loader; stream off)\n"
               "  quit                          end the simulator\n"
               "\n"
               "Sensors: the device rests level, Z up. The uncalibrated message carries the raw readings with\n"
               "each sensor's own gain, misalignment and offset errors plus noise; the calibrated stream is\n"
               "the raw readings corrected with the calibration parameters the device stores (identity and\n"
               "zero at start), so a calibration written by the application takes effect at once. The\n"
               "device clock reads 12000 ms at start and advances with real time.\n"
               "\n"
               "Boot loader: when the application sets the port to 1200 baud (and leaves it there for a few\n"
               "tens of milliseconds), the device restarts into its boot loader: it prints \"bootloader\"\n"
               "and stops streaming and answering until \"reboot\".\n");
}
