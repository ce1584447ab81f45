#pragma once

#include <QString>

#include "logs/DataHandler.h"

#include <cstdint>
#include <optional>
#include <vector>

// Writes a realistic device log file, as the logger records one on a gentle drive: a header line,
// then the record lines of all channels interleaved in time order at logger-like rates, each with the
// raw values the device writes (before the reader's scale factors). The content depends only on the
// options (fixed seed), never on the clock.
//
// Rates: ACCLG and GYRO 400 Hz, ACCHG 200 Hz, MAG 50 Hz, BARO 25 Hz, GPS 10 Hz, BATTV 1 Hz and, when
// an external receiver is fitted (the default), GPSEXT 1 Hz. Time columns are the device's
// milliseconds since power-up; hs_ticks a free-running microsecond counter (32 bits, wrapping).
// One sine of a tone log, in the channel's unit (g, deg/s, ...): amplitude * sin(2 pi frequency t).
struct ToneComponent
{
    double frequency_hz = 100.0;
    double amplitude = 1.0;
};

// A synthetic log for spectra: instead of the drive, one channel sampled evenly at `rate_hz`, every
// value column holding the sum of the tones plus white noise (each column its own noise), written
// as the device's raw counts. The time columns (device milliseconds) carry `time_decimals` decimals
// (0: whole milliseconds as the device writes them) and wobble around the even instants by up to
// `jitter` of the interval (uniformly); hs_ticks counts the even instants in microseconds.
struct ToneLogOptions
{
    ChannelTag channel = ChannelTag::ACCLG;
    double rate_hz = 1000.0;
    std::vector<ToneComponent> tones;
    double noise_rms = 0.0;
    double jitter = 0.0;
    int time_decimals = 3;
};

struct DeviceLogOptions
{
    double seconds = 60.0;
    std::uint64_t seed = 0x5A3F1E2D4C6B7A89ULL;
    bool external_gps = true;
    std::optional<ToneLogOptions> tone; // a tone log instead of the drive
};

class LogWriter
{
public:
    explicit LogWriter(const DeviceLogOptions &options);

    // Writes the log to `path`; false with *error set when the file cannot be written.
    bool write(const QString &path, QString *error);

private:
    DeviceLogOptions m_options;
};

// zephlin-sim --write-log FILE --seconds N. Returns 0 on success; prints a clear error to standard
// error and returns 1 on failure.
int write_device_log(const QString &path, double seconds);
int write_device_log(const QString &path, const DeviceLogOptions &options);
