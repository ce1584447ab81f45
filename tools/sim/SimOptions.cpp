#include "SimOptions.h"

#include <QRegularExpression>
#include <QStringList>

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

constexpr AckModeName ACK_MODE_NAMES[] = {
    {AckMode::Normal, "normal"},
    {AckMode::None, "none"},
    {AckMode::Delayed, "delayed"},
    {AckMode::Duplicated, "duplicated"},
    {AckMode::WrongValue, "wrong-value"},
};

// Options that take a value; everything else is a switch.
constexpr const char *VALUE_OPTIONS[] = {
    "link", "params", "wire-log", "rate", "status-form", "version", "date", "board", "error-flags",
    "warning-flags", "seed", "corrupt-crc", "ack-mode", "ack-delay", "drop-acks", "write-log", "seconds",
    "low-g-gain", "low-g-misalignment", "low-g-offset", "high-g-gain", "high-g-misalignment", "high-g-offset",
    "gyro-offset", "mag-hard-iron", "mag-soft-iron", "sensor-noise",
};
constexpr const char *SWITCH_OPTIONS[] = {
    "help", "print-params", "stream", "noise", "unknown-frames", "bad-lengths",
};

template <typename T>
std::optional<T> whole(const QString &text, T lowest, T highest)
{
    const std::string s = text.trimmed().toStdString();
    long long v = 0;
    int base = 10;
    const char *first = s.data();
    const char *last = s.data() + s.size();
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        first += 2;
    }
    const auto [ptr, ec] = std::from_chars(first, last, v, base);
    if (s.empty() || ec != std::errc() || ptr != last || v < (long long)lowest || v > (long long)highest)
        return std::nullopt;
    return T(v);
}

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

// The sensor-error options: name, where the values go.
struct VectorOption
{
    const char *name;
    std::array<double, 3> SensorErrors::*member;
    std::array<double, 3> AccelErrors::*accelMember; // with `accel`
    AccelErrors SensorErrors::*accel;
};

constexpr VectorOption VECTOR_OPTIONS[] = {
    {"low-g-gain", nullptr, &AccelErrors::gain, &SensorErrors::lowG},
    {"low-g-misalignment", nullptr, &AccelErrors::misalignment, &SensorErrors::lowG},
    {"low-g-offset", nullptr, &AccelErrors::offset, &SensorErrors::lowG},
    {"high-g-gain", nullptr, &AccelErrors::gain, &SensorErrors::highG},
    {"high-g-misalignment", nullptr, &AccelErrors::misalignment, &SensorErrors::highG},
    {"high-g-offset", nullptr, &AccelErrors::offset, &SensorErrors::highG},
    {"gyro-offset", &SensorErrors::gyroOffset, nullptr, nullptr},
    {"mag-hard-iron", &SensorErrors::magHardIron, nullptr, nullptr},
};

bool isValueOption(const QString &name)
{
    for (const char *o : VALUE_OPTIONS)
        if (name == QLatin1String(o))
            return true;
    return false;
}

bool isSwitchOption(const QString &name)
{
    for (const char *o : SWITCH_OPTIONS)
        if (name == QLatin1String(o))
            return true;
    return false;
}

// Applies one option with its value; returns an error text or an empty one.
QString apply(SimOptions &o, const QString &name, const QString &value)
{
    const auto bad = [&](const QString &what) {
        return QStringLiteral("--%1: \"%2\" is not %3").arg(name, value, what);
    };
    if (name == QLatin1String("link")) {
        o.linkPath = value;
    } else if (name == QLatin1String("params")) {
        o.paramsPath = value;
    } else if (name == QLatin1String("wire-log")) {
        o.wireLogPath = value;
    } else if (name == QLatin1String("write-log")) {
        o.writeLogPath = value;
    } else if (name == QLatin1String("rate")) {
        const auto v = real(value);
        if (!v || *v <= 0 || *v > 5000)
            return bad(QStringLiteral("a rate in Hz between 0 and 5000"));
        o.rate = *v;
    } else if (name == QLatin1String("seconds")) {
        const auto v = real(value);
        if (!v || *v <= 0)
            return bad(QStringLiteral("a positive number of seconds"));
        o.seconds = *v;
    } else if (name == QLatin1String("status-form")) {
        const auto v = whole<int>(value, 0, 100);
        if (!v || (*v != 11 && *v != 15))
            return bad(QStringLiteral("11 or 15"));
        o.statusForm = *v;
    } else if (name == QLatin1String("version")) {
        static const QRegularExpression re(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
        const auto m = re.match(value);
        const auto a = m.hasMatch() ? whole<int>(m.captured(1), 0, 255) : std::nullopt;
        const auto b = m.hasMatch() ? whole<int>(m.captured(2), 0, 255) : std::nullopt;
        const auto c = m.hasMatch() ? whole<int>(m.captured(3), 0, 255) : std::nullopt;
        if (!a || !b || !c)
            return bad(QStringLiteral("a version MAJ.MIN.REV (each 0 to 255)"));
        o.versionMajor = *a;
        o.versionMinor = *b;
        o.versionRevision = *c;
    } else if (name == QLatin1String("date")) {
        static const QRegularExpression re(QStringLiteral("^(\\d{1,3})-(\\d{1,3})-(\\d{1,3})$"));
        const auto m = re.match(value);
        const auto y = m.hasMatch() ? whole<int>(m.captured(1), 0, 255) : std::nullopt;
        const auto mo = m.hasMatch() ? whole<int>(m.captured(2), 0, 255) : std::nullopt;
        const auto d = m.hasMatch() ? whole<int>(m.captured(3), 0, 255) : std::nullopt;
        if (!y || !mo || !d)
            return bad(QStringLiteral("a date YY-MM-DD (each 0 to 255)"));
        o.dateYear = *y;
        o.dateMonth = *mo;
        o.dateDay = *d;
    } else if (name == QLatin1String("board")) {
        const auto v = whole<int>(value, 0, 255);
        if (!v)
            return bad(QStringLiteral("a board revision 0 to 255"));
        o.board = *v;
    } else if (name == QLatin1String("error-flags") || name == QLatin1String("warning-flags")
               || name == QLatin1String("seed")) {
        const auto v = whole<std::uint32_t>(value, 0, std::numeric_limits<std::uint32_t>::max());
        if (!v)
            return bad(QStringLiteral("a whole number 0 to 4294967295 (decimal or 0x hexadecimal)"));
        if (name == QLatin1String("error-flags"))
            o.errorFlags = *v;
        else if (name == QLatin1String("warning-flags"))
            o.warningFlags = *v;
        else
            o.seed = *v;
    } else if (name == QLatin1String("corrupt-crc") || name == QLatin1String("drop-acks")
               || name == QLatin1String("ack-delay")) {
        const auto v = whole<int>(value, 0, 1000000);
        if (!v)
            return bad(QStringLiteral("a whole number 0 to 1000000"));
        if (name == QLatin1String("corrupt-crc"))
            o.corruptCrcEvery = *v;
        else if (name == QLatin1String("drop-acks"))
            o.dropAcks = *v;
        else
            o.ackDelayMs = *v;
    } else if (name == QLatin1String("ack-mode")) {
        if (!parse_ack_mode(value, &o.ackMode))
            return bad(QStringLiteral("one of normal, none, delayed, duplicated, wrong-value"));
    } else if (name == QLatin1String("mag-soft-iron")) {
        const auto v = reals<6>(value);
        if (!v)
            return bad(QStringLiteral("six comma-separated numbers XX,XY,XZ,YY,YZ,ZZ"));
        o.errors.magSoftIron = *v;
    } else if (name == QLatin1String("sensor-noise")) {
        const auto v = real(value);
        if (!v || *v < 0)
            return bad(QStringLiteral("a noise factor of 0 or more"));
        o.errors.noiseScale = *v;
    } else {
        for (const VectorOption &option : VECTOR_OPTIONS) {
            if (name != QLatin1String(option.name))
                continue;
            const auto v = reals<3>(value);
            if (!v)
                return bad(QStringLiteral("three comma-separated numbers X,Y,Z"));
            if (option.member)
                o.errors.*option.member = *v;
            else
                (o.errors.*option.accel).*option.accelMember = *v;
        }
    }
    return {};
}

} // namespace

std::optional<qint64> parse_whole_number(const QString &text, qint64 lowest, qint64 highest)
{
    return whole<qint64>(text, lowest, highest);
}

std::optional<double> parse_real_number(const QString &text)
{
    return real(text);
}

QString ack_mode_name(AckMode mode)
{
    for (const auto &m : ACK_MODE_NAMES)
        if (m.mode == mode)
            return QString::fromLatin1(m.name);
    return {};
}

bool parse_ack_mode(const QString &text, AckMode *mode)
{
    for (const auto &m : ACK_MODE_NAMES) {
        if (text.trimmed() == QLatin1String(m.name)) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

bool SimOptions::parse(const QStringList &arguments, SimOptions *options, bool *helpRequested, QString *error)
{
    SimOptions o;
    *helpRequested = false;
    for (int i = 1; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unexpected argument \"%1\"").arg(arg);
            return false;
        }
        arg = arg.mid(2);
        QString value;
        bool hasValue = false;
        if (const qsizetype eq = arg.indexOf(QLatin1Char('=')); eq >= 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        if (isSwitchOption(arg)) {
            if (hasValue) {
                *error = QStringLiteral("--%1 takes no value").arg(arg);
                return false;
            }
            if (arg == QLatin1String("help"))
                *helpRequested = true;
            else if (arg == QLatin1String("print-params"))
                o.printParams = true;
            else if (arg == QLatin1String("stream"))
                o.streamAtStart = true;
            else if (arg == QLatin1String("noise"))
                o.noise = true;
            else if (arg == QLatin1String("unknown-frames"))
                o.unknownFrames = true;
            else if (arg == QLatin1String("bad-lengths"))
                o.badLengths = true;
            continue;
        }
        if (!isValueOption(arg)) {
            *error = QStringLiteral("unknown option \"--%1\"").arg(arg);
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("--%1 needs a value").arg(arg);
                return false;
            }
            value = arguments.at(++i);
        }
        const QString problem = apply(o, arg, value);
        if (!problem.isEmpty()) {
            *error = problem;
            return false;
        }
    }
    *options = o;
    return true;
}

QString SimOptions::helpText()
{
    return QStringLiteral(
        "Usage: zephlin-sim [options]\n"
        "\n"
        "A simulated Zephlin data logger on a pseudo-terminal. The first line printed on standard\n"
        "output is the device end of the terminal (/dev/pts/N), which the application opens as its\n"
        "serial port. The device streams only after the application switches the stream on.\n"
        "\n"
        "Port and files:\n"
        "  --link PATH            also make the symbolic link PATH to the device end (an old link\n"
        "                         there is replaced); it is removed on exit\n"
        "  --params FILE          parameter file (default: parameter_mappings.csv in the resource\n"
        "                         directory beside the program)\n"
        "  --wire-log FILE        write one JSON object per line for every frame received from the\n"
        "                         application, as it arrives: hex (the whole frame), class, id, name,\n"
        "                         t_ms (ms since start); GET_CONFIG and SET_CONFIG add data_type and\n"
        "                         config_index, SET_CONFIG also value; ENBL_STREAM adds on. A frame\n"
        "                         that fails its checksum is logged as {\"name\":\"checksum_error\"};\n"
        "                         bytes outside frames are not logged\n"
        "  --print-params         print each parameter's config index, name and initial raw value\n"
        "                         (tab-separated) and exit\n"
        "\n"
        "Stream and status:\n"
        "  --rate HZ              sensor samples per second while streaming (default 50); each sample\n"
        "                         is a SENSOR_STREAM and a SENSOR_UNCALIBRATED frame\n"
        "  --stream               stream from the start, without waiting for ENBL_STREAM\n"
        "  --status-form 11|15    payload length of the status message (default 15)\n"
        "  --version MAJ.MIN.REV  firmware version in the status (default 1.5.2)\n"
        "  --date YY-MM-DD        firmware date in the 15-byte status (default 24-03-05)\n"
        "  --board N              board revision in the 15-byte status (default 2)\n"
        "  --error-flags N        error bitfield of the status (default 0; decimal or 0x...)\n"
        "  --warning-flags N      warning bitfield of the status (default 0)\n"
        "  --seed N               seed of the sensor and line noise (default 1)\n"
        "\n"
        "Faults:\n"
        "  --noise                line noise between frames: random bytes and false sync pairs\n"
        "                         7E 2A followed by large length values\n"
        "  --corrupt-crc N        send every Nth frame with a wrong check byte\n"
        "  --unknown-frames       now and then send frames of unknown class or id\n"
        "  --bad-lengths          now and then send status, stream and uncalibrated frames of a\n"
        "                         wrong payload length (13, 120 and 70 bytes)\n"
        "  --ack-mode MODE        how GET_CONFIG is answered: normal, none (never), delayed (after\n"
        "                         --ack-delay), duplicated (twice), wrong-value (stored * 2 + 1)\n"
        "  --ack-delay MS         delay of the delayed mode (default 250)\n"
        "  --drop-acks N          ignore the first N GET_CONFIG requests of each config index\n"
        "\n"
        "Sensor errors (applied to the uncalibrated readings; vectors are comma-separated, no blanks):\n"
        "  --low-g-gain X,Y,Z     gain of each axis of the 16-G accelerometer\n"
        "                         (default 1.004,0.997,1.006)\n"
        "  --low-g-misalignment XY,XZ,YZ\n"
        "                         cross-axis terms of its gain matrix, which is symmetric:\n"
        "                         [[X, XY, XZ], [XY, Y, YZ], [XZ, YZ, Z]] (default 0.002,-0.001,0.003)\n"
        "  --low-g-offset X,Y,Z   its offset in G (default 0.012,-0.008,0.015)\n"
        "  --high-g-gain X,Y,Z, --high-g-misalignment XY,XZ,YZ, --high-g-offset X,Y,Z\n"
        "                         the same for the 200-G accelerometer (defaults 1.015,0.988,1.010;\n"
        "                         0.004,0,-0.003; 0.12,-0.09,0.15)\n"
        "  --gyro-offset X,Y,Z    gyroscope offset in deg/s (default 0.35,-0.22,0.12)\n"
        "  --mag-hard-iron X,Y,Z  magnetometer hard-iron offset in mG (default 18,-12,9)\n"
        "  --mag-soft-iron XX,XY,XZ,YY,YZ,ZZ\n"
        "                         its symmetric soft-iron matrix, upper triangle row by row\n"
        "                         (default 1.04,0.02,0,0.97,0.01,1)\n"
        "  --sensor-noise F       multiply every sensor's noise by F (default 1; 0: no noise)\n"
        "  Each accelerometer reads (gain matrix) * (true acceleration) + offset, the magnetometer\n"
        "  (soft iron) * (earth field, 450 mG) + (hard iron). A six-side calibration therefore finds\n"
        "  the offset as bias and the inverse of the gain matrix as correction; the ellipsoid fit finds\n"
        "  the hard iron as bias and the inverse of the soft iron, scaled so that the squares of its\n"
        "  eigenvalues add up to 3, as soft-iron matrix. The fit takes its quadric's entries by\n"
        "  magnitude, so this holds for small soft-iron cross terms that are 0 or negative; positive\n"
        "  ones come back with the opposite sign.\n"
        "\n"
        "Log writer:\n"
        "  --write-log FILE       write a device log file of --seconds N seconds (default 10) and exit\n"
        "\n"
        "  --help                 show this text and exit\n"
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
