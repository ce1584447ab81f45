#pragma once

#include "LogWriter.h"
#include "SensorErrors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// How the simulated device answers configuration reads (GET_CONFIG).
enum class AckMode {
    Normal,     // answer at once with the stored value
    None,       // never answer
    Delayed,    // answer after ackDelayMs
    Duplicated, // answer twice
    WrongValue, // answer with a value that differs from the stored one (stored * 2 + 1)
};

// Text of an acknowledgement mode as the command line and the control input spell it, and back.
QString ack_mode_name(AckMode mode);
bool parse_ack_mode(const QString &text, AckMode *mode);

// A decimal (or 0x hexadecimal) whole number within [lowest, highest], or nullopt.
std::optional<qint64> parse_whole_number(const QString &text, qint64 lowest, qint64 highest);
// A finite decimal real number, or nullopt.
std::optional<double> parse_real_number(const QString &text);

// Everything the command line of zephlin-sim sets.
struct SimOptions
{
    // Port
    QString linkPath;           // --link: symlink to the device end, removed on exit
    QString paramsPath;         // --params: parameter file; empty for the resource directory's
    QString wireLogPath;        // --wire-log: JSON line per frame received from the application
    bool printParams = false;   // --print-params: list the initial parameter values and exit

    // Stream and status
    double rate = 50.0;         // --rate: sensor samples per second while streaming
    bool streamAtStart = false; // --stream: stream without waiting for ENBL_STREAM
    int statusForm = 15;        // --status-form: 11 or 15 payload bytes
    int versionMajor = 1;       // --version MAJ.MIN.REV
    int versionMinor = 5;
    int versionRevision = 2;
    int dateYear = 24;          // --date YY-MM-DD
    int dateMonth = 3;
    int dateDay = 5;
    int board = 2;              // --board
    std::uint32_t errorFlags = 0;   // --error-flags
    std::uint32_t warningFlags = 0; // --warning-flags
    std::uint32_t seed = 1;     // --seed: sensor noise and line noise are reproducible

    // Sensors: --low-g-gain, --low-g-misalignment, --low-g-offset, the same for --high-g-...,
    // --gyro-offset, --mag-hard-iron, --mag-soft-iron, --mag-fault, --sensor-noise
    SensorErrors errors;

    // Faults
    bool noise = false;         // --noise
    int corruptCrcEvery = 0;    // --corrupt-crc N (0: never)
    bool unknownFrames = false; // --unknown-frames
    bool badLengths = false;    // --bad-lengths
    AckMode ackMode = AckMode::Normal; // --ack-mode
    int ackDelayMs = 250;       // --ack-delay
    int dropAcks = 0;           // --drop-acks N

    // Log writer mode
    QString writeLogPath;       // --write-log FILE
    double seconds = 10.0;      // --seconds N
    std::optional<ToneLogOptions> tone; // --tone HZ[@AMPLITUDE] (repeated), --tone-channel TAG,
                                        // --tone-rate HZ, --tone-noise RMS, --tone-jitter F,
                                        // --tone-decimals N: a tone log instead of the drive
    std::optional<ShockLogOptions> shock; // --shock AMPLITUDE_G@DURATION_MS[@AXIS] (repeated),
                                          // --shock-every S, --low-g-rate HZ, --high-g-rate HZ,
                                          // --low-g-range G: a shock log instead of the drive, with
                                          // the tones and their noise on both accelerometers

    // Parses `arguments` (the program name first). On success returns true; on a bad option, or
    // options that do not go together, returns false with a one-line message in *error. `--help` sets *helpRequested. One table of
    // the options in SimOptions.cpp (name, value, help text, what a value must be, where it goes)
    // drives both the parsing and the help text.
    static bool parse(const QStringList &arguments, SimOptions *options, bool *helpRequested, QString *error);
    static QString helpText();
};
