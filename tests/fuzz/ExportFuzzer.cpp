// The batch export against the reader: the CSV files of a log file, byte for byte, against the
// reader's columns printed with snprintf("%f").
//
// Input: one byte for the chunk size of the export's walk, then the log file's bytes.
//
// Checks, for each channel in export order: the export's verdict and message are the reader's; a
// channel the reader reads has its CSV file, whose bytes are the header of its column names and one
// line per sample of the reader's values printed with "%f", joined by commas; a channel the reader
// does not read has no file; after an undecodable file's first channel the others are left out.

#include "FuzzSupport.h"

#include "logs/CsvChannelWriter.h"
#include "logs/ExportEngine.h"
#include "logs/LogReader.h"

#include <QDir>
#include <QFile>

namespace {

constexpr std::size_t CHUNKS[] = {1, 3, 16, 17, 64, 255, 1000, 4096, 8200, 65536, ChunkedLogWalker::DEFAULT_CHUNK_BYTES};

std::string expected_csv(const ChannelRecord &record)
{
    std::string text;
    const auto fields = channel_fields(record.tag());
    for (std::size_t k = 0; k < fields.size(); ++k)
        text += (k ? "," : "") + std::string(fields[k]);
    text += CSV_LINE_END;
    char number[512];
    for (std::size_t i = 0; i < record.sample_count(); ++i) {
        for (std::size_t k = 0; k < record.column_count(); ++k) {
            std::snprintf(number, sizeof number, "%f", record.column(k)[i]);
            text += (k ? "," : "") + std::string(number);
        }
        text += CSV_LINE_END;
    }
    return text;
}

std::string file_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(cannot open " + path.toStdString() + ")";
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t chunk = CHUNKS[input.below(std::size(CHUNKS))];
    const std::string_view text = input.rest();
    const QString path = write_fuzz_file(QStringLiteral("flight.txt"), text);
    QDir output(QDir(fuzz_folder()).filePath(QStringLiteral("out")));
    output.removeRecursively();
    FUZZ_CHECK(QDir().mkpath(output.path()));

    const std::vector<ExportTarget> targets = ExportEngine::plan({path}, output.path());
    FUZZ_CHECK(targets.size() == 1 && targets[0].stem == QStringLiteral("flight"));
    const ExportFileResult exported = ExportEngine::export_file(targets[0], chunk);
    FUZZ_CHECK(exported.folder_message.isEmpty()) << exported.folder_message.toStdString();
    FUZZ_CHECK(!exported.cancelled);

    std::vector<ChannelTag> tags;
    for (const ExportChannel &channel : EXPORT_CHANNELS)
        tags.push_back(channel.tag);
    const std::vector<ChannelReadResult> read = read_log_channels(path, tags);

    std::size_t expectedChannels = EXPORT_CHANNELS.size();
    for (std::size_t k = 0; k < EXPORT_CHANNELS.size(); ++k) {
        if (read[k].code == ZephlinParserEnum::FAIL_UNICODE) {
            expectedChannels = k + 1;
            break;
        }
    }
    FUZZ_CHECK(exported.channels.size() == expectedChannels)
        << exported.channels.size() << " channel results, " << expectedChannels << " expected";

    for (std::size_t k = 0; k < EXPORT_CHANNELS.size(); ++k) {
        const ExportChannel &channel = EXPORT_CHANNELS[k];
        const std::string where = "chunk " + std::to_string(chunk) + ", " + std::string(channel.name);
        const QString csv = targets[0].csv_path(channel);
        if (k >= exported.channels.size()) {
            FUZZ_CHECK(!QFile::exists(csv)) << where << ": a file for a channel left out";
            continue;
        }
        const ExportChannelResult &result = exported.channels[k];
        FUZZ_CHECK(result.tag == channel.tag && result.number == int(k) + 1) << where;
        FUZZ_CHECK(result.code == read[k].code)
            << where << ": the export says " << int(result.code) << ", the reader " << int(read[k].code) << "\n"
            << result.message.toStdString() << "\n--- and ---\n" << read[k].message.toStdString();
        FUZZ_CHECK(result.message == read[k].message)
            << where << ":\n" << result.message.toStdString() << "\n--- and ---\n" << read[k].message.toStdString();
        if (read[k].code != ZephlinParserEnum::PARSED) {
            FUZZ_CHECK(!QFile::exists(csv)) << where << ": a file for a channel the reader does not read";
            continue;
        }
        FUZZ_CHECK(result.written_path == csv && result.sample_count == read[k].record->sample_count()) << where;
        const std::string written = file_bytes(csv);
        const std::string expected = expected_csv(*read[k].record);
        if (written != expected) {
            std::size_t at = 0;
            while (at < written.size() && at < expected.size() && written[at] == expected[at])
                ++at;
            const std::size_t from = at > 60 ? at - 60 : 0;
            FUZZ_CHECK(false) << where << ": the CSV file differs from the reader's columns at byte " << at << ":\n"
                              << describe(std::string_view(written).substr(from, 160)) << "\n--- where the reader gives ---\n"
                              << describe(std::string_view(expected).substr(from, 160));
        }
    }
    // Nothing but the CSV files in the log file's folder (no temporary file left behind).
    const QStringList left = QDir(targets[0].folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    FUZZ_CHECK(qsizetype(exported.csv_count()) == left.size()) << left.join(u' ').toStdString();
    return 0;
}
