#pragma once

#include <QString>

#include "logs/DataHandler.h"

#include <array>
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

// One half-sine shock pulse along one of the device's axes: amplitude_g * sin(pi s / duration) for
// the time s since the pulse began, 0 <= s <= duration; 0 before and after.
enum class ShockAxis : std::uint8_t { X, Y, Z };
struct ShockPulse
{
    double amplitude_g = 50.0;   // not 0, at most 1000 in size; negative: towards the axis' minus side
    double duration_ms = 11.0;   // above 0
    ShockAxis axis = ShockAxis::Z;
};

// A synthetic log for shock and vibration analyses: the device rests level, Z up (x and y read 0 g,
// z reads 1 g), and its two accelerometers record half-sine pulses on top of gravity: ACCLG (the
// 16-G one) at low_g_rate_hz and ACCHG (the 200-G one) at high_g_rate_hz, each sampled at the
// instants n / rate of a channel of its own. Only those two channels are written.
//
// The pulses take turns in the order given, one every `every_s` seconds: pulse k (from 0) is
// pulses[k % size] and peaks at (k + 1/2) * every_s seconds into the log, so the first peaks at
// every_s / 2; a pulse that the end of the log would cut short is left out, and the log must hold
// the first one whole. A pulse lasts at most every_s, so pulses never overlap.
//
// Both channels carry the device's one clock: their time columns are the device's whole
// milliseconds since power-up (the instant rounded down, as the device writes them), hs_ticks the
// microsecond counter. The values are raw counts, the nearest to the acceleration, clipped at the
// sensors' full scale: the 16-G readings at +-low_g_range_g (2, 4, 8 or 16 g: 500 to 4000 counts of
// 0.004 g), the 200-G ones at +-4080 counts of 0.04901961 g (200 g). The filtered columns are the
// device's low-pass of the clipped readings.
//
// With DeviceLogOptions::tone set as well, its tones and its white noise (both in g) are added to
// every axis of both accelerometers, each axis of each channel its own noise; the tone log's
// channel, rate, jitter and decimals are not used. Without tones there is no noise at all, so every
// value is exact to within half a count.
inline constexpr double SHOCK_MAX_G = 1000.0;       // a pulse's or a tone's amplitude, the noise (g)
inline constexpr double SHOCK_MAX_RATE_HZ = 1000.0; // either accelerometer's rate
inline constexpr std::array<int, 4> LOW_G_RANGES_G{2, 4, 8, 16};
inline constexpr double HIGH_G_FULL_SCALE_G = 200.0;

struct ShockLogOptions
{
    std::vector<ShockPulse> pulses;
    double every_s = 1.0;
    double low_g_rate_hz = 400.0;  // above 0, at most 1000; the drive's rates by default
    double high_g_rate_hz = 200.0;
    int low_g_range_g = 16;
};

struct DeviceLogOptions
{
    double seconds = 60.0;
    std::uint64_t seed = 0x5A3F1E2D4C6B7A89ULL;
    bool external_gps = true;
    std::optional<ToneLogOptions> tone;   // a tone log instead of the drive
    std::optional<ShockLogOptions> shock; // a shock log instead of the drive (with `tone`'s tones)
};

// What is wrong with the options of a shock log (`options.shock` set), or an empty text. The writer
// refuses such options with this text; the command line checks them with it before it writes.
QString shock_log_error(const DeviceLogOptions &options);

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
