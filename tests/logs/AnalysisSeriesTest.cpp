// What an analysis reads from a log: an accelerometer's axis or norm, the dual range with its
// clipped and replaced samples, any channel's column, between two times; and the requests it
// cannot meet, each said in words.
#include "logs/AnalysisSeries.h"
#include "logs/LogFileBytes.h"

#include "support/TempFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double LOW_G_SCALE = 0.004;
constexpr double HIGH_G_SCALE = 0.04901961;

// The 16-G accelerometer at 1 kHz clips on z at 1 and 2 ms (4000 counts = 16 g); the 200-G one at
// 500 Hz reads the pulse. Each channel's last record line is dropped by the reader.
const std::string LOG = "Zephlin log\n"
                        "ACCLG,0,0,0,2,-3,250,0,0,0\n"
                        "ACCHG,0,0,0,0,0,20,0,0,0\n"
                        "ACCLG,1,1,1,2,-3,4000,0,0,0\n"
                        "ACCLG,2,2,2,2,-3,4000,0,0,0\n"
                        "ACCHG,2,2,2,0,0,1000,0,0,0\n"
                        "ACCLG,3,3,3,2,-3,250,0,0,0\n"
                        "BARO,0,0,95000,21\n"
                        "ACCHG,4,4,4,0,0,600,0,0,0\n"
                        "ACCLG,4,4,4,2,-3,250,0,0,0\n"
                        "BARO,10,10,95010,21\n"
                        "ACCHG,6,6,6,0,0,20,0,0,0\n"
                        "BARO,20,20,95020,21\n"
                        "ACCLG,5,5,5,2,-3,250,0,0,0\n"
                        "ACCHG,8,8,8,0,0,20,0,0,0\n";

} // namespace

TEST(AnalysisSeries, TheDualRangeTakesTheTwoHundredGChannelWhereTheSixteenGOneClipped)
{
    const TempFile log(LOG);
    AnalysisRequest request;
    request.path = log.path();
    request.channel = QStringLiteral("DUAL");
    request.axis = QStringLiteral("z");
    const AnalysisSeries dual = read_analysis_series(request);
    ASSERT_TRUE(dual.ok()) << dual.message.toStdString();
    EXPECT_EQ(dual.label, QStringLiteral("Accel Z (dual range)"));
    EXPECT_EQ(dual.unit, QStringLiteral("g"));
    ASSERT_EQ(dual.t.size(), 5u);
    EXPECT_EQ(dual.full_scale, 16.0);
    const double low = 250 * LOW_G_SCALE;
    const double at1 = 20 * HIGH_G_SCALE + 0.5 * (1000 - 20) * HIGH_G_SCALE; // halfway from 0 to 2 ms
    const std::vector<double> expected{low, at1, 1000 * HIGH_G_SCALE, low, low};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_DOUBLE_EQ(dual.values[i], expected[i]) << i;
    EXPECT_EQ(dual.clipped, (std::vector<std::uint8_t>{0, 4, 4, 0, 0}));
    EXPECT_EQ(dual.replaced, (std::vector<std::uint8_t>{0, 4, 4, 0, 0}));
    EXPECT_EQ(dual.replaced_samples, 2u);
    EXPECT_DOUBLE_EQ(dual.x[1], 2 * LOW_G_SCALE);

    // The norm, over a span of times: 1 to 3 ms.
    request.axis = QStringLiteral("norm");
    request.from = 0.001;
    request.to = 0.003;
    const AnalysisSeries norm = read_analysis_series(request);
    ASSERT_TRUE(norm.ok());
    ASSERT_EQ(norm.t.size(), 3u);
    EXPECT_EQ(norm.first, 1u);
    EXPECT_DOUBLE_EQ(norm.values[0], std::hypot(2 * LOW_G_SCALE, -3 * LOW_G_SCALE, at1));
    EXPECT_EQ(norm.replaced_samples, 2u);

    // The 16-G channel alone keeps its clipped values and says which they are; a full scale the
    // user gives counts over the log's.
    request.channel = QStringLiteral("ACCLG");
    request.axis = QStringLiteral("z");
    request.full_scale = 2.0;
    const AnalysisSeries lowG = read_analysis_series(request);
    ASSERT_TRUE(lowG.ok());
    EXPECT_EQ(lowG.label, QStringLiteral("Low-G Z"));
    EXPECT_EQ(lowG.values[0], 16.0);
    EXPECT_EQ(lowG.clipped, (std::vector<std::uint8_t>{4, 4, 0}));
    EXPECT_TRUE(lowG.replaced.empty());
}

TEST(AnalysisSeries, AnyChannelsColumnAndTheRequestsItCannotMeet)
{
    const TempFile log(LOG);
    AnalysisRequest request;
    request.path = log.path();
    request.channel = QStringLiteral("BARO");
    const AnalysisSeries pressure = read_analysis_series(request);
    ASSERT_TRUE(pressure.ok()) << pressure.message.toStdString();
    EXPECT_EQ(pressure.label, QStringLiteral("BARO pressure_pa")); // the catalogue's first BARO column
    EXPECT_EQ(pressure.unit, QStringLiteral("Pa"));
    EXPECT_EQ(pressure.values, (std::vector<double>{95000, 95010}));
    EXPECT_TRUE(pressure.x.empty());

    struct Case
    {
        const char *channel;
        const char *axis;
        const char *column;
        const char *message;
    };
    const Case cases[] = {
        {"ACCLG", "w", "", "\"w\" is not an axis: x, y, z or norm."},
        {"BARO", "norm", "altitude", "The BARO channel has no value column altitude; its columns are time, hs_ticks, "
                                     "pressure_pa, temp_C."},
        {"BARO", "norm", "time", "The BARO channel has no value column time; its columns are time, hs_ticks, "
                                 "pressure_pa, temp_C."},
        {"GSP", "norm", "", "GSP is not a channel: ACCLG, ACCHG, DUAL, GYRO, BATTV, BARO, GPS, GPSEXT or MAG."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channel);
        request.channel = QString::fromLatin1(c.channel);
        request.axis = QString::fromLatin1(c.axis);
        request.column = QString::fromLatin1(c.column);
        const AnalysisSeries series = read_analysis_series(request);
        EXPECT_EQ(series.code, ZephlinParserEnum::FAIL_OTHER);
        EXPECT_EQ(series.message, QString::fromLatin1(c.message));
    }

    // A channel the log does not hold: the reader's own words.
    request.channel = QStringLiteral("GYRO");
    request.column.clear();
    const AnalysisSeries gyro = read_analysis_series(request);
    EXPECT_EQ(gyro.code, ZephlinParserEnum::FAIL_NO_DATA);
    EXPECT_TRUE(gyro.message.contains(QStringLiteral("No data available for sensor channel GYRO")));

    request.path = log.path() + QStringLiteral(".missing");
    EXPECT_THROW(read_analysis_series(request), LogOpenError);
}
