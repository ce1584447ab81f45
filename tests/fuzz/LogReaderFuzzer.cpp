// The log reader against the chunked walk and the whole-text walk, and all of them against the
// plain reading of ReferenceLog.h.
//
// Input: one byte for the chunk size of the chunked walk, eight for a column mask, then the log
// file's bytes.
//
// Checks, for each of the eight channels: read_log_channels (the reader, reading the file in its
// own chunks), ChunkedLogWalker::walk_file in small chunks and LogLineWalker::walk over the whole
// text give the same verdict, the same message and the same columns, bit for bit; a read of some
// columns gives the same verdict and message and those columns; the verdict is the plain
// reading's, and so are the columns (and, for an unreadable line, its line number).

#include "FuzzSupport.h"
#include "ReferenceLog.h"

#include "logs/ChannelAccumulator.h"
#include "logs/ChunkedLogWalker.h"
#include "logs/LogLineWalker.h"
#include "logs/LogReader.h"

#include <memory>

namespace {

constexpr std::size_t CHUNKS[] = {1, 2, 3, 7, 16, 17, 23, 31, 64, 100, 255, 256, 1000, 4096, 8200, 65536};

struct Read
{
    ZephlinParserEnum code = ZephlinParserEnum::FAIL_OTHER;
    QString message;
    std::unique_ptr<ChannelRecord> record;
};

const char *code_name(ZephlinParserEnum code)
{
    switch (code) {
    case ZephlinParserEnum::PARSED:
        return "PARSED";
    case ZephlinParserEnum::FAIL_NO_DATA:
        return "FAIL_NO_DATA";
    case ZephlinParserEnum::FAIL_UNICODE:
        return "FAIL_UNICODE";
    case ZephlinParserEnum::FAIL_OTHER:
        return "FAIL_OTHER";
    }
    return "?";
}

// Every channel through accumulators handed to `walk`, with the verdicts the reader gives.
template <typename Walk>
std::vector<Read> read_with(const QString &path, std::size_t text_size, Walk walk)
{
    std::vector<std::unique_ptr<ChannelAccumulator>> keepers;
    RecordLineSinks sinks{};
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        keepers.push_back(std::make_unique<ChannelAccumulator>(static_cast<ChannelTag>(c), text_size));
        sinks[c] = keepers.back().get();
    }
    const LogWalkResult result = walk(sinks);
    std::vector<Read> reads(CHANNEL_COUNT);
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        const ChannelVerdict verdict = channel_verdict(path, keepers[c]->tag(), result, keepers[c]->record_line_count(),
                                                       keepers[c]->failure());
        reads[c].code = verdict.code;
        reads[c].message = verdict.message;
        if (verdict.code == ZephlinParserEnum::PARSED)
            reads[c].record = keepers[c]->take_record();
    }
    return reads;
}

void check_same_columns(const ChannelRecord &a, const ChannelRecord &b, ColumnMask mask, const std::string &where)
{
    FUZZ_CHECK(a.column_count() == b.column_count()) << where;
    for (std::size_t k = 0; k < a.column_count(); ++k) {
        if (!((mask >> k) & 1))
            continue;
        FUZZ_CHECK(a.has_column(k) && b.has_column(k)) << where << ": column " << k;
        const std::vector<double> &x = a.column(k);
        const std::vector<double> &y = b.column(k);
        FUZZ_CHECK(x.size() == y.size()) << where << ": column " << k << " has " << x.size() << " and " << y.size()
                                         << " samples";
        for (std::size_t i = 0; i < x.size(); ++i)
            FUZZ_CHECK(same_double(x[i], y[i])) << where << ": column " << k << " sample " << i << ": "
                                                << describe(x[i]) << " and " << describe(y[i]);
    }
}

void check_same(const Read &a, const Read &b, const std::string &where)
{
    FUZZ_CHECK(a.code == b.code) << where << ": " << code_name(a.code) << " and " << code_name(b.code);
    FUZZ_CHECK(a.message == b.message) << where << ":\n" << a.message.toStdString() << "\n--- and ---\n"
                                       << b.message.toStdString();
    FUZZ_CHECK(bool(a.record) == bool(b.record)) << where;
    if (a.record)
        check_same_columns(*a.record, *b.record, ALL_COLUMNS, where);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzInput input(data, size);
    const std::size_t chunk = CHUNKS[input.below(std::size(CHUNKS))];
    const ColumnMask mask = input.u64();
    const std::string_view text = input.rest();
    const QString path = write_fuzz_file(QStringLiteral("log.txt"), text);

    // The reader, as the Visualize tab and the CLI call it.
    constexpr std::array<ChannelTag, CHANNEL_COUNT> TAGS{ChannelTag::GYRO, ChannelTag::ACCHG, ChannelTag::ACCLG,
                                                         ChannelTag::BATTV, ChannelTag::BARO, ChannelTag::GPS,
                                                         ChannelTag::GPSEXT, ChannelTag::MAG};
    std::vector<ChannelReadResult> results = read_log_channels(path, TAGS);
    std::vector<Read> reader(CHANNEL_COUNT);
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        FUZZ_CHECK(!results[c].cancelled);
        FUZZ_CHECK((results[c].code == ZephlinParserEnum::PARSED) == bool(results[c].record));
        FUZZ_CHECK(results[c].title == (results[c].message.isEmpty() ? QString() : QStringLiteral("Error")));
        reader[c] = {results[c].code, results[c].message, std::move(results[c].record)};
    }

    const std::vector<Read> chunked = read_with(path, text.size(), [&](const RecordLineSinks &sinks) {
        const ChunkedLogWalker::Result walked = ChunkedLogWalker::walk_file(path, sinks, chunk);
        FUZZ_CHECK(walked.bytes_read == text.size() || !walked.walk.decodable);
        return walked.walk;
    });
    const std::vector<Read> whole =
        read_with(path, text.size(), [&](const RecordLineSinks &sinks) { return LogLineWalker::walk(text, sinks); });

    const std::array<ReferenceChannel, CHANNEL_COUNT> expected = reference_read_log(text);
    for (std::size_t c = 0; c < CHANNEL_COUNT; ++c) {
        const std::string tag(SENSOR_LOG_FIELDS[c].tag);
        check_same(reader[c], chunked[c], tag + ": the reader and the walk in chunks of " + std::to_string(chunk));
        check_same(reader[c], whole[c], tag + ": the reader and the whole-text walk");

        FUZZ_CHECK(reader[c].code == expected[c].code)
            << tag << ": the reader gives " << code_name(reader[c].code) << ", the plain reading "
            << code_name(expected[c].code) << "\n" << reader[c].message.toStdString();
        if (expected[c].code == ZephlinParserEnum::FAIL_OTHER) {
            const QString line = QStringLiteral("\nline %1:").arg(expected[c].bad_line);
            FUZZ_CHECK(reader[c].message.contains(line))
                << tag << ": the plain reading stops at line " << expected[c].bad_line << "; the reader says\n"
                << reader[c].message.toStdString();
        }
        if (expected[c].code == ZephlinParserEnum::PARSED) {
            const ChannelRecord &record = *reader[c].record;
            FUZZ_CHECK(record.sample_count() == expected[c].columns[0].size())
                << tag << ": " << record.sample_count() << " samples, the plain reading " << expected[c].columns[0].size();
            for (std::size_t k = 0; k < record.column_count(); ++k) {
                for (std::size_t i = 0; i < record.sample_count(); ++i) {
                    FUZZ_CHECK(same_double(record.column(k)[i], expected[c].columns[k][i]))
                        << tag << ": column " << k << " sample " << i << " reads " << describe(record.column(k)[i])
                        << ", the plain reading " << describe(expected[c].columns[k][i]);
                }
            }
        }
    }

    // Some columns of one channel: the same verdict and words, those columns only.
    const std::size_t c = std::size_t(mask >> 58) % CHANNEL_COUNT;
    ChannelReadOptions options;
    options.columns = mask;
    ChannelReadResult some = read_log_channel(path, channel_tag_qtext(static_cast<ChannelTag>(c)), options);
    const std::string where = std::string(SENSOR_LOG_FIELDS[c].tag) + ": a read of some columns";
    FUZZ_CHECK(some.code == reader[c].code) << where;
    FUZZ_CHECK(some.message == reader[c].message) << where;
    if (some.record) {
        check_same_columns(*some.record, *reader[c].record, mask, where);
        for (std::size_t k = 0; k < some.record->column_count(); ++k)
            FUZZ_CHECK(some.record->has_column(k) == (((mask >> k) & 1) != 0)) << where << ": column " << k;
    }
    return 0;
}
