#pragma once

#include "logs/ChunkedLogWalker.h"
#include "logs/DataHandler.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// The batch export: every sensor channel of every listed log file into a CSV file of its own, in a
// folder per log file below the output folder. The Batch Exporter dialog and zephlin-cli both run
// it, so that both write the same files and report the same failures in the same words.
//
// Each log file is read once, in chunks, for all eight channels together; every channel streams into
// a temporary file beside its CSV file, which takes the CSV file's name only when the channel was
// read and written in full (a failed channel writes nothing, an interrupted run leaves no half-written
// file). The reader's rules hold for every channel (the first line is never a record line, the last
// record line is left out, an undecodable byte anywhere spoils every channel), and what the reader
// would say about a channel comes back in the results, per file and per channel, in list and channel
// order, for the caller to show.

// The channels in the order in which they are exported, with the name that goes into the CSV file's name.
struct ExportChannel
{
    ChannelTag tag;
    std::string_view name;
};

inline constexpr std::array<ExportChannel, CHANNEL_COUNT> EXPORT_CHANNELS{{
    {ChannelTag::GYRO, "Gyroscope"},
    {ChannelTag::ACCHG, "200_G_Accelerometer"},
    {ChannelTag::ACCLG, "16_G_Accelerometer"},
    {ChannelTag::BATTV, "Battery"},
    {ChannelTag::BARO, "Barometer"},
    {ChannelTag::GPS, "GPS"},
    {ChannelTag::GPSEXT, "External_GPS"},
    {ChannelTag::MAG, "Magnetometer"},
}};

struct ExportConfig
{
    QStringList files;        // the log files, in list order
    QString output_folder;    // must exist; one folder per log file is made in it
    int workers = 1;          // log files exported at the same time
    std::size_t chunk_bytes = ChunkedLogWalker::DEFAULT_CHUNK_BYTES;
};

// Where one listed log file goes.
struct ExportTarget
{
    int row = 0;            // its place in the list, from 1
    QString file;           // its path as listed
    QString stem;           // its name without folder and last extension
    QString output_stem;    // the stem, or {stem}_2, {stem}_3 ... when an earlier file took the stem
    QString folder;         // {output folder}/{output_stem}
    int duplicate_of = 0;   // the row where the same file was listed before (then it is not exported
                            // again); 0 when it was not

    bool renamed() const { return output_stem != stem; }
    // {folder}/{output_stem}_{channel name}.csv
    QString csv_path(const ExportChannel &channel) const;
};

struct ExportChannelResult
{
    ChannelTag tag = ChannelTag::GYRO;
    int number = 0; // the channel's place in EXPORT_CHANNELS, from 1
    // The reader's verdict; FAIL_OTHER too when the log file could not be opened or read, or the CSV
    // file could not be written. PARSED exactly when the CSV file was written.
    ZephlinParserEnum code = ZephlinParserEnum::FAIL_OTHER;
    QString message;        // what the user is to be shown; empty when nothing (the silent case of
    QString title;          // missing external-GPS data, or a written file)
    QString written_path;   // the CSV file written, when it was
    std::size_t sample_count = 0;

    bool written() const { return code == ZephlinParserEnum::PARSED; }
};

struct ExportFileResult
{
    ExportTarget target;
    QString folder_message;                    // the file's folder could not be made: nothing was read
    QString log_message;                       // the log file could not be opened or read: every
                                               // channel failed with this text
    std::vector<ExportChannelResult> channels; // in channel order; after FAIL_UNICODE the file's
                                               // remaining channels are left out
    bool cancelled = false;                    // the run stopped while this file was read
    std::uint64_t bytes_read = 0;

    // Every message box for the user, in the order in which they are to be shown: one per channel
    // for a log that could not be opened or read, as each channel's read meets the failure.
    QStringList messages() const;
    // Every problem once, in the same order: a log that could not be opened or read is one report.
    QStringList reports() const;
    // What failed, in a few words ("Gyroscope, Battery", "no channel has data", "cannot be read",
    // ...); empty when nothing did (the silent missing external-GPS data is no failure).
    QString failure_summary() const;
    std::size_t csv_count() const;
};

struct ExportProgress
{
    std::size_t files_done = 0;
    std::size_t file_count = 0;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    const ExportTarget *target = nullptr; // the file this report is about: it has just begun, or a
                                          // chunk of it was read (valid during the call); none for
                                          // a file listed again, which is not read
};

// The counts of a run, as its summary tells them.
struct ExportCounts
{
    std::size_t csv_files = 0;
    std::size_t logs = 0;         // distinct logs (a log listed again counts once)
    std::size_t logs_written = 0; // ... that got at least one CSV file
    std::size_t logs_failed = 0;  // ... that got none

    // "16 CSV files written for 2 of 5 logs; 3 logs failed", "1 CSV file written for 1 of 1 log".
    QString text() const;
};

struct ExportRun
{
    QString folder_message;               // the output folder cannot be used: nothing was read
    std::vector<ExportFileResult> files;  // delivered results, in list order
    bool cancelled = false;

    std::size_t csv_count() const;
    ExportCounts counts() const;
    // Some message was reported (a channel without data, an unreadable or undecodable file, a file
    // or folder that could not be opened, made or written). The silent missing external-GPS data is
    // not a failure.
    bool any_failure() const;
};

class ExportEngine
{
public:
    // Receives each file's results in list order, on the thread that called run(). The run does not
    // start more files than the workers can take ahead of the last file delivered, so a callback that
    // waits (for the user to read its messages) holds the run back. false stops the run.
    using FileCallback = std::function<bool(const ExportFileResult &)>;
    // Called from the worker threads, one call at a time, when a file begins and after every chunk
    // read. false stops the run: the files being read are left out, their channels write nothing.
    using ProgressCallback = std::function<bool(const ExportProgress &)>;

    explicit ExportEngine(ExportConfig config);

    ExportRun run(const FileCallback &on_file = {}, const ProgressCallback &on_progress = {});

    // Why `folder` cannot take the output, or an empty text when it can: "The output folder {path}
    // does not exist." / "... is not a folder." / "... cannot be written." (and for an empty text,
    // "Output path must be specified").
    static QString output_folder_problem(const QString &folder);

    // The targets of the listed files, in list order: a file whose stem an earlier file took goes to
    // {stem}_2 (then _3, ...); a file listed again (the same file, compared by canonical path) is
    // marked as a duplicate of its first listing.
    static std::vector<ExportTarget> plan(const QStringList &files, const QString &output_folder);

    // The name of `file` without its folder and without its last extension.
    static QString file_stem(const QString &file);

    // Exports one file (makes its folder first). `progress` receives the bytes read so far; false stops.
    static ExportFileResult export_file(const ExportTarget &target,
                                        std::size_t chunk_bytes = ChunkedLogWalker::DEFAULT_CHUNK_BYTES,
                                        const ChunkedLogWalker::Progress &progress = {});

private:
    ExportConfig m_config;
};
