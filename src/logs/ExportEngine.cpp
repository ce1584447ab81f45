/*
 * Plans, runs and tallies a batch export that turns each listed log file into per-channel CSV
 * files. plan() gives every listed file a row, an output stem and a folder, and marks repeated
 * listings. run() checks the output folder, plans the files and sums their sizes. It then exports
 * them either on the calling thread or on worker threads, and hands each result to the file
 * callback in list order. export_file() makes the folder, attaches one writer per channel, walks
 * the log once, and then commits or discards each writer by its verdict. The result types turn the
 * per-channel outcomes into messages, summaries and counts.
 */
#include "ExportEngine.h"

#include "common/Config.h"
#include "logs/CsvChannelWriter.h"
#include "logs/LocalPath.h"
#include "logs/LogFileBytes.h"
#include "logs/LogReader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {
const QString ERROR_TITLE = QStringLiteral("Error");

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
constexpr Qt::CaseSensitivity FILE_NAME_CASE = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FILE_NAME_CASE = Qt::CaseSensitive;
#endif

// With case-insensitive names, "Flight" and "flight" fold to the same text, so they collide both
// as stems and as file keys.
QString fold(const QString &name)
{
    return FILE_NAME_CASE == Qt::CaseInsensitive ? name.toCaseFolded() : name;
}

QString latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// The same file listed twice has the same key.
QString fileKey(const QString &file)
{
    // A canonical path resolves links and relative parts, so two spellings of one file give one
    // key. It is empty when the file cannot be resolved, and the cleaned absolute path is used
    // instead, so a missing file listed twice still matches itself.
    const QString canonical = local_canonical_path(file);
    return fold(canonical.isEmpty() ? QDir::cleanPath(QFileInfo(file).absoluteFilePath()) : canonical);
}

ExportChannelResult channelResult(std::size_t index, ZephlinParserEnum code, const QString &message)
{
    ExportChannelResult result;
    result.tag = EXPORT_CHANNELS[index].tag;
    // Channel numbers count from 1; failure_summary subtracts 1 to index EXPORT_CHANNELS again.
    result.number = int(index) + 1;
    result.code = code;
    result.message = message;
    // The title is set only alongside a message, so a written channel or the silent case carries
    // neither.
    result.title = message.isEmpty() ? QString() : ERROR_TITLE;
    return result;
}

// The same failure for every channel (a log file that cannot be opened or read).
void failEveryChannel(ExportFileResult &result, const std::function<QString(const QString &arg)> &message)
{
    // Clearing first replaces any channels already recorded before the failure, so the file ends
    // with exactly one entry per channel.
    result.channels.clear();
    for (std::size_t k = 0; k < EXPORT_CHANNELS.size(); ++k)
        result.channels.push_back(channelResult(k, ZephlinParserEnum::FAIL_OTHER,
                                                message(channel_tag_qtext(EXPORT_CHANNELS[k].tag))));
}

// Makes {output}/{output_stem}; only that one level.
QString makeFolder(const ExportTarget &target)
{
    const LocalPathStatus status = local_path_status(target.folder);
    // An existing folder is reused without complaint, so running into the same output folder again
    // writes over it.
    if (status.is_dir)
        return QString();
    // A link whose target is missing has is_symlink set while exists is clear, so it is reported
    // as in the way rather than passed to mkdir.
    if (status.exists || status.is_symlink)
        return QStringLiteral("Cannot create the folder %1 for the log file %2: a file of that name is in the way.")
            .arg(target.folder, target.file);
    // Only the last level is made; output_folder_problem has already required the output folder to
    // exist.
    if (!make_local_folder(target.folder))
        return QStringLiteral("Cannot create the folder %1 for the log file %2.").arg(target.folder, target.file);
    return QString();
}
} // namespace

QString ExportTarget::csv_path(const ExportChannel &channel) const
{
    // For output_stem "flight_2" and the channel name "Gyroscope", this gives
    // {folder}/flight_2_Gyroscope.csv.
    return QDir(folder).filePath(QStringLiteral("%1_%2.csv").arg(output_stem, latin1(channel.name)));
}

QStringList ExportFileResult::reports() const
{
    QStringList reported = messages();
    if (!log_message.isEmpty())
        reported.removeDuplicates(); // the one failure that every channel met
    return reported;
}

QString ExportFileResult::failure_summary() const
{
    // Checks run in order of precedence: folder, then unreadable log, then undecodable text, which
    // ends the summary at once.
    if (!folder_message.isEmpty())
        return QStringLiteral("its folder cannot be made");
    if (!log_message.isEmpty())
        return QStringLiteral("cannot be read");
    QStringList failed;
    QStringList noData;
    for (const ExportChannelResult &channel : channels) {
        if (channel.message.isEmpty())
            continue;
        if (channel.code == ZephlinParserEnum::FAIL_UNICODE)
            return QStringLiteral("its text does not decode");
        const QString name = latin1(EXPORT_CHANNELS[std::size_t(channel.number - 1)].name);
        (channel.code == ZephlinParserEnum::FAIL_NO_DATA ? noData : failed) << name;
    }
    if (failed.isEmpty() && noData.isEmpty())
        return QString();
    // When no channel failed outright and none was written, every reported channel lacked data,
    // and this one phrase replaces the list.
    if (failed.isEmpty() && csv_count() == 0)
        return QStringLiteral("no channel has data");
    // With Gyroscope failed and Battery without data, the result is "failed: Gyroscope; no data:
    // Battery".
    QStringList parts;
    if (!failed.isEmpty())
        parts << QStringLiteral("failed: ") + failed.join(QStringLiteral(", "));
    if (!noData.isEmpty())
        parts << QStringLiteral("no data: ") + noData.join(QStringLiteral(", "));
    return parts.join(QStringLiteral("; "));
}

QStringList ExportFileResult::messages() const
{
    QStringList shown;
    if (!folder_message.isEmpty())
        shown << folder_message;
    for (const ExportChannelResult &channel : channels) {
        if (!channel.message.isEmpty())
            shown << channel.message;
    }
    return shown;
}

std::size_t ExportFileResult::csv_count() const
{
    return std::size_t(std::count_if(channels.begin(), channels.end(),
                                     [](const ExportChannelResult &channel) { return channel.written(); }));
}

std::size_t ExportRun::csv_count() const
{
    std::size_t count = 0;
    for (const ExportFileResult &file : files)
        count += file.csv_count();
    return count;
}

ExportCounts ExportRun::counts() const
{
    ExportCounts counts;
    for (const ExportFileResult &file : files) {
        // A duplicate listing carries no channels and is skipped, so each log counts once.
        if (file.target.duplicate_of != 0)
            continue;
        const std::size_t written = file.csv_count();
        ++counts.logs;
        counts.csv_files += written;
        // Each counted log lands in exactly one of the two tallies: written with at least one CSV,
        // otherwise failed.
        ++(written > 0 ? counts.logs_written : counts.logs_failed);
    }
    return counts;
}

QString ExportCounts::text() const
{
    const auto counted = [](std::size_t count, const char *one, const char *many) {
        // Only a count of exactly 1 takes the singular, so 0 reads "0 CSV files".
        return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
    };
    QString text = QStringLiteral("%1 written for %2 of %3")
                       .arg(counted(csv_files, "CSV file", "CSV files"))
                       .arg(logs_written)
                       .arg(counted(logs, "log", "logs"));
    if (logs_failed > 0)
        text += QStringLiteral("; ") + counted(logs_failed, "log failed", "logs failed");
    return text;
}

bool ExportRun::any_failure() const
{
    if (!folder_message.isEmpty())
        return true;
    // messages() leaves out empty messages, so the silent missing external-GPS case does not
    // count.
    return std::any_of(files.begin(), files.end(), [](const ExportFileResult &file) { return !file.messages().isEmpty(); });
}

ExportEngine::ExportEngine(ExportConfig config)
    : m_config(std::move(config))
{
}

// The checks run in this order, so a missing folder is reported as missing and never as
// unwritable.
QString ExportEngine::output_folder_problem(const QString &folder)
{
    if (folder.isEmpty())
        return QStringLiteral("Output path must be specified");
    const LocalPathStatus status = local_path_status(folder);
    if (!status.exists)
        return QStringLiteral("The output folder %1 does not exist.").arg(folder);
    if (!status.is_dir)
        return QStringLiteral("The output folder %1 is not a folder.").arg(folder);
    if (!status.writable)
        return QStringLiteral("The output folder %1 cannot be written.").arg(folder);
    return QString();
}

QString ExportEngine::file_stem(const QString &file)
{
    const QString name = QFileInfo(file).fileName();
    // Leading dots belong to the name (".flight" has no extension), as does a name without a dot.
    qsizetype first = 0;
    while (first < name.size() && name.at(first) == QLatin1Char('.'))
        ++first;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > first ? name.left(dot) : name;
}

std::vector<ExportTarget> ExportEngine::plan(const QStringList &files, const QString &output_folder)
{
    std::vector<ExportTarget> targets;
    // Rows count from 1 and every listed file pushes exactly one target, so targets[row - 1] is
    // that row's target.
    QHash<QString, int> firstRow; // file key -> row
    QSet<QString> takenStems;     // folded
    const QDir output(output_folder);
    for (qsizetype i = 0; i < files.size(); ++i) {
        ExportTarget target;
        target.row = int(i) + 1;
        target.file = files.at(i);
        target.stem = file_stem(target.file);
        const QString key = fileKey(target.file);
        // A repeated file shares its first listing's stem and folder and takes no new stem.
        if (const auto found = firstRow.constFind(key); found != firstRow.constEnd()) {
            const ExportTarget &first = targets[std::size_t(found.value() - 1)];
            target.duplicate_of = first.row;
            target.output_stem = first.output_stem;
            target.folder = first.folder;
            targets.push_back(target);
            continue;
        }
        firstRow.insert(key, target.row);
        target.output_stem = target.stem;
        // Three different files named log.bin get log, log_2 and log_3. A file whose own stem is
        // "log_2", listed after them, gets log_2_2.
        for (int n = 2; takenStems.contains(fold(target.output_stem)); ++n)
            target.output_stem = QStringLiteral("%1_%2").arg(target.stem).arg(n);
        takenStems.insert(fold(target.output_stem));
        target.folder = output.filePath(target.output_stem);
        targets.push_back(target);
    }
    return targets;
}

ExportFileResult ExportEngine::export_file(const ExportTarget &target, std::size_t chunk_bytes,
                                           const ChunkedLogWalker::Progress &progress)
{
    ExportFileResult result;
    result.target = target;
    // A duplicate returns with no channels and nothing read; its first listing holds the results.
    if (target.duplicate_of != 0)
        return result;
    // The folder comes first: a log file without data, or one that cannot be read, still gets it.
    result.folder_message = makeFolder(target);
    if (!result.folder_message.isEmpty())
        return result;

    try {
        // The writers own the channel outputs; sinks holds raw pointers into them, which stay
        // valid while writers lives, i.e. through the walk and the verdict loop.
        std::vector<std::unique_ptr<CsvChannelWriter>> writers;
        RecordLineSinks sinks{};
        for (const ExportChannel &channel : EXPORT_CHANNELS) {
            writers.push_back(std::make_unique<CsvChannelWriter>(channel.tag, target.csv_path(channel)));
            sinks[channel_index(channel.tag)] = writers.back().get();
        }
        ChunkedLogWalker::Result walk;
        try {
            walk = ChunkedLogWalker::walk_file(target.file, sinks, chunk_bytes, progress);
        } catch (const LogOpenError &error) {
            // Every channel would have met the same failure, each reported on its own.
            result.log_message = error.text();
            failEveryChannel(result, [&](const QString &) { return error.text(); });
            return result;
        }
        result.bytes_read = walk.bytes_read;
        // A cancelled walk returns with no channels; deliver() drops such a result and stops the
        // run.
        if (walk.cancelled) {
            result.cancelled = true;
            return result;
        }
        for (std::size_t k = 0; k < EXPORT_CHANNELS.size(); ++k) {
            CsvChannelWriter &writer = *writers[k];
            const ChannelVerdict verdict =
                channel_verdict(target.file, writer.tag(), walk.walk, writer.record_line_count(), writer.failure());
            // Any channel that is not PARSED is discarded, so it leaves no CSV file behind.
            if (verdict.code != ZephlinParserEnum::PARSED) {
                writer.discard();
                result.channels.push_back(channelResult(k, verdict.code, verdict.message));
                if (verdict.code == ZephlinParserEnum::FAIL_UNICODE)
                    return result; // the undecodable text ends the file at its first channel
            } else if (!writer.commit()) {
                // The verdict was PARSED but the CSV could not take its name, so the channel is
                // reported with the writer's own error.
                result.channels.push_back(channelResult(k, ZephlinParserEnum::FAIL_OTHER, writer.write_error()));
            } else {
                ExportChannelResult written = channelResult(k, ZephlinParserEnum::PARSED, QString());
                written.written_path = writer.path();
                written.sample_count = writer.sample_count();
                result.channels.push_back(written);
            }
        }
    } catch (const std::exception &error) {
        const QString what = QString::fromUtf8(error.what());
        // Any other exception replaces all channel results, including channels already written,
        // with one message per channel.
        failEveryChannel(result, [&](const QString &arg) { return unknown_error_message(arg, what); });
    }
    return result;
}

ExportRun ExportEngine::run(const FileCallback &on_file, const ProgressCallback &on_progress)
{
    ExportRun run;
    run.folder_message = output_folder_problem(m_config.output_folder);
    if (!run.folder_message.isEmpty())
        return run;

    const std::vector<ExportTarget> targets = plan(m_config.files, m_config.output_folder);
    const std::size_t count = targets.size();
    // The worker count is at least 1 and at most the number of files. A setting of 0 gives 1; 8
    // workers for 3 files gives 3; an empty list gives 1.
    const std::size_t workers = std::clamp<std::size_t>(std::size_t(std::max(m_config.workers, 1)), 1, std::max<std::size_t>(count, 1));

    std::uint64_t bytesTotal = 0;
    for (const ExportTarget &target : targets) {
        if (target.duplicate_of == 0)
            bytesTotal += std::uint64_t(std::max<qint64>(local_path_status(target.file).size, 0));
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<ExportFileResult>> ready(count);
    std::size_t next = 0;      // the next file to start
    std::size_t delivered = 0; // files handed to on_file
    std::atomic<bool> stop{false};

    std::mutex progressMutex;
    ExportProgress progress;
    progress.file_count = count;
    progress.bytes_total = bytesTotal;
    // Adds to the progress and reports it for `target`; false when the run is to stop.
    auto advance = [&](const ExportTarget &target, std::uint64_t bytes, std::size_t files) {
        // The lock makes calls to on_progress one at a time across workers, as the callback's
        // contract states.
        std::lock_guard lock(progressMutex);
        progress.bytes_done += bytes;
        progress.files_done += files;
        progress.target = target.duplicate_of == 0 ? &target : nullptr; // a file listed again is not read
        // Once stop is set, on_progress is not called again. Setting it notifies under the run
        // mutex, so a thread waiting on changed cannot miss it.
        if (on_progress && !stop.load() && !on_progress(progress)) {
            stop = true;
            std::lock_guard wake(mutex);
            changed.notify_all();
        }
        return !stop.load();
    };

    auto exportOne = [&](std::size_t j) {
        const ExportTarget &target = targets[j];
        std::uint64_t counted = 0;
        // The zero-byte call reports that the file has begun. If the run has already stopped, the
        // file is not read and comes back marked cancelled.
        if (target.duplicate_of == 0 && !advance(target, 0, 0)) {
            ExportFileResult stopped;
            stopped.target = target;
            stopped.cancelled = true;
            return stopped;
        }
        ExportFileResult result = export_file(target, m_config.chunk_bytes, [&](std::uint64_t read) {
            // The walker reports the total read so far, and counted turns it into a step. Totals
            // of 4 MB and then 7 MB add steps of 4 MB and 3 MB.
            const std::uint64_t step = read - counted;
            counted = read;
            return advance(target, step, 0);
        });
        // This adds any bytes not yet reported, and counts the file as done unless it was
        // cancelled. The min keeps the subtraction from wrapping if more was reported than the
        // final total.
        advance(target, result.bytes_read - std::min(counted, result.bytes_read), result.cancelled ? 0 : 1);
        return result;
    };

    auto deliver = [&](ExportFileResult &&result) {
        // A cancelled file is never added to the run. A file the callback refuses is kept, and
        // only the files after it are stopped.
        if (result.cancelled) {
            stop = true;
            return false;
        }
        run.files.push_back(std::move(result));
        if (on_file && !on_file(run.files.back()))
            stop = true;
        return !stop.load();
    };

    if (workers == 1) {
        // One worker exports and delivers each file in turn on the calling thread, with no extra
        // threads.
        for (std::size_t j = 0; j < count && !stop.load(); ++j) {
            if (!deliver(exportOne(j)))
                break;
        }
        run.cancelled = stop.load();
        return run;
    }

    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            while (true) {
                std::unique_lock lock(mutex);
                // A worker may start file next only while it is fewer than workers ahead of the
                // last delivered file. With 3 workers and 2 files delivered, indexes up to 4 may
                // start.
                changed.wait(lock, [&] { return stop.load() || next >= count || next < delivered + workers; });
                if (stop.load() || next >= count)
                    return;
                const std::size_t j = next++;
                lock.unlock();
                ExportFileResult result = exportOne(j);
                lock.lock();
                // The result is stored under the lock, and the delivery loop below is woken to
                // pick it up in order.
                ready[j] = std::move(result);
                changed.notify_all();
            }
        });
    }
    for (std::size_t d = 0; d < count; ++d) {
        std::unique_lock lock(mutex);
        // The calling thread delivers strictly in list order, waiting for file d even when later
        // files are ready.
        changed.wait(lock, [&] { return ready[d].has_value() || stop.load(); });
        // Without a result the wake came from stop, so delivery ends; files finished later are
        // left out.
        if (!ready[d])
            break;
        ExportFileResult result = std::move(*ready[d]);
        ready[d].reset();
        lock.unlock();
        const bool goOn = deliver(std::move(result));
        lock.lock();
        // Raising delivered opens a slot in the start window for waiting workers.
        delivered = d + 1;
        changed.notify_all();
        if (!goOn)
            break;
    }
    {
        std::lock_guard lock(mutex);
        // This wakes any worker still waiting on the window, so it sees stop or the end of the
        // list and returns before the join.
        changed.notify_all();
    }
    for (std::thread &thread : threads)
        thread.join();
    // cancelled is set whether the stop came from a callback or from a file cancelled during its
    // read.
    run.cancelled = stop.load();
    return run;
}
