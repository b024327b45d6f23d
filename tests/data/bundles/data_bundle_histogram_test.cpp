// The histogram bundle: where its edges fall, what it counts, the range limits that survive
// rebins, refused widths and bin counts, heights and statistics, frozen bins and its saved form.
#include "data/bundles/data_bundle_histogram.h"

#include "data/repository/data_set.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/support/log_capture.h"

#include <QDomDocument>

#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

using namespace BundleTest;

namespace {

// Fixture for the histogram tests. It owns the bundles it makes and returns them to the repository
// in its destructor, while the base fixture is still whole.
class HistogramTest : public BundleFixture {
protected:
    ~HistogramTest() override
    {
        for (ZData::IDataBundle* bundle : made)
            repository->DeleteDataBundle(bundle);
    }

    ZDataBundleHistogram* MakeHistogram()
    {
        ZData::IDataBundle* bundle = repository->CreateDataBundleHistogram(nullptr);
        made.push_back(bundle);
        return dynamic_cast<ZDataBundleHistogram*>(bundle);
    }

    // A histogram of width w over a column holding the values.
    ZDataBundleHistogram* HistogramOf(double w, const std::vector<double>& values)
    {
        ZDataBundleHistogram* histogram = MakeHistogram();
        if (!histogram)
            return nullptr;
        // Set before the column is bound, so the first binning already uses w. The tests on bin
        // limits depend on this, as they read messages and bins of that first pass.
        histogram->SetBinWidth(w);
        measurement = AddRunMeasurement(QStringLiteral("V"));
        std::vector<double> xs(values.size());
        // The x column is just 0, 1, 2 and so on; the values to be counted are the other column.
        std::iota(xs.begin(), xs.end(), 0.0);
        run = AddRun(*measurement, xs, values);
        histogram->SetInputToken(1, TokenOf(*measurement, run));
        return histogram;
    }

    // Heights as they are drawn, from GetPoint. With normalisation on these are shares of the
    // total, whereas the tests read the plain counts through InputValues.
    static std::vector<double> Heights(const ZDataBundleHistogram& histogram)
    {
        std::vector<double> heights;
        for (int i = 0; i < histogram.GetCount(); ++i) {
            ZDataValue x;
            ZDataValue y;
            EXPECT_EQ(histogram.GetPoint(i, x, y), 0);
            heights.push_back(y.ToDouble());
        }
        return heights;
    }

    std::vector<ZData::IDataBundle*> made;
    // This and run follow the latest HistogramOf call. A test that makes a second histogram has to
    // keep its own copies.
    RunMeasurement* measurement = nullptr;
    ZDataSet* run = nullptr;
};

TEST_F(HistogramTest, EdgesLieOnTheLatticeAndEveryValueIsCountedInItsBin)
{
    // Bins are centred on multiples of w, so edges lie at odd multiples of w / 2, and the first is
    // the highest edge not above the smallest value. For w = 2 the edges are -5, -3, -1 and so on:
    // -3 starts at -3, and -3.5 at -5.
    const struct {
        double w;
        std::vector<double> values;
        double firstEdge;
        std::vector<double> counts;
    } cases[] = {
        {1.0, {0, 1, 2}, -0.5, {1, 1, 1}},
        {1.0, {2.3, 7.9}, 1.5, {1, 0, 0, 0, 0, 0, 1}},
        {2.0, {-3, 4}, -3.0, {1, 0, 0, 1}},
        {2.0, {-3.5, 4}, -5.0, {1, 0, 0, 0, 1}},
        {2.0, {0.4, 4}, -1.0, {1, 0, 1}},
        // The upper limit lies on an edge: it belongs to the last bin.
        {1.0, {-0.5, 2.5}, -0.5, {1, 0, 1}},
    };
    for (const auto& c : cases) {
        ZDataBundleHistogram* histogram = HistogramOf(c.w, c.values);
        ASSERT_NE(histogram, nullptr);
        SCOPED_TRACE(testing::Message() << "w " << c.w << " from " << c.values.front());
        EXPECT_EQ(histogram->GetFirstEdge(), c.firstEdge);
        EXPECT_EQ(histogram->GetMinimumBinValue(), c.firstEdge);
        // The upper limit is the largest value itself, 7.9 in the second case, and not the edge at
        // 8.5 that closes its bin.
        EXPECT_EQ(histogram->GetMaximumBinValue(), c.values.back());
        EXPECT_EQ(InputValues(*histogram, ZDataBundleHistogram::kCountsInput), c.counts);
        std::vector<double> edges;
        // One lower edge per bin; the closing edge of the last bin is not in the column.
        for (std::size_t i = 0; i < c.counts.size(); ++i)
            edges.push_back(c.firstEdge + double(i) * c.w);
        EXPECT_EQ(InputValues(*histogram, ZDataBundleHistogram::kBinsInput), edges);
        ZDataValue x;
        ZDataValue y;
        ASSERT_EQ(histogram->GetPoint(0, x, y), 0);
        EXPECT_EQ(x.ToDouble(), c.firstEdge + c.w / 2) << "the bin centre";
        EXPECT_EQ(histogram->GetPoint(int(c.counts.size()), x, y), int(ZData::InvalidIndex));
    }
}

TEST_F(HistogramTest, ARangeLimitSetByTheUserSurvivesRebinsUntilTheWidthChanges)
{
    ZDataBundleHistogram* histogram = HistogramOf(1.0, {0, 1, 2});
    ASSERT_NE(histogram, nullptr);
    histogram->SetMinimumBinValue(-10.0);
    histogram->Rebin();
    EXPECT_EQ(histogram->GetMinimumBinValue(), -10.0);
    // From -10 to the largest value 2 at width 1 there are 12 bins.
    EXPECT_EQ(histogram->GetCount(), 12);

    histogram->SetBinWidth(1.0);
    histogram->Rebin();
    EXPECT_EQ(histogram->GetMinimumBinValue(), -10.0) << "the same width changes nothing";

    histogram->SetBinWidth(0.5);
    EXPECT_EQ(histogram->GetMinimumBinValue(), -10.0) << "only the next rebin resets it";
    histogram->Rebin();
    // With the limit reset, the first edge comes from the data again: the edge below 0 for w = 0.5
    // is -0.25.
    EXPECT_EQ(histogram->GetMinimumBinValue(), -0.25);
}

TEST_F(HistogramTest, WidthsThatCannotDivideTheRangeAreRefused)
{
    ZDataBundleHistogram* histogram = HistogramOf(1.0, {0, 1, 2});
    ASSERT_NE(histogram, nullptr);
    // A refused width leaves the previous one in force, so a rebin gives the same three bins.
    // Zero, NaN and infinity would leave no usable number of bins.
    for (double w : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
        histogram->SetBinWidth(w);
        histogram->Rebin();
        EXPECT_EQ(histogram->GetBinWidth(), 1.0) << w;
        EXPECT_EQ(InputValues(*histogram, 1), (std::vector<double>{1, 1, 1})) << w;
    }
}

TEST_F(HistogramTest, InfiniteValuesAreNotBinned)
{
    const double inf = std::numeric_limits<double>::infinity();
    ZDataBundleHistogram* histogram = HistogramOf(1.0, {0, inf, 1, -inf, 2});
    ASSERT_NE(histogram, nullptr);
    // The limits come from the finite values 0, 1 and 2 alone; an infinite limit would leave no
    // finite number of bins.
    EXPECT_EQ(histogram->GetMinimumBinValue(), -0.5);
    EXPECT_EQ(histogram->GetMaximumBinValue(), 2.0);
    EXPECT_EQ(InputValues(*histogram, 1), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(histogram->GetStatistics().values[2].ToDouble(), 1.0) << "the mean of 0, 1, 2";
}

TEST_F(HistogramTest, ARebinNeedingTooManyBinsMakesNoneAndSaysSoOnce)
{
    // The first case would need about 1e12 bins, the second about 1e300, more than any integer
    // type can count. Unlike zero or NaN, these widths are accepted as settings; it is the binning
    // that gives up.
    const struct {
        double w;
        std::vector<double> values;
    } cases[] = {{1.0, {0, 1e12}}, {1e-300, {0, 1}}};
    for (const auto& c : cases) {
        // Starts before the histogram is made, because the binding already tries to bin and logs.
        // The explicit Rebin is a second attempt and must not add another message.
        TestSupport::LogCapture log;
        ZDataBundleHistogram* histogram = HistogramOf(c.w, c.values);
        ASSERT_NE(histogram, nullptr);
        EXPECT_EQ(histogram->GetBinWidth(), c.w);
        histogram->Rebin();
        EXPECT_EQ(histogram->GetCount(), 0) << c.w;
        EXPECT_TRUE(InputValues(*histogram, 1).empty());
        EXPECT_EQ(log.Texts().filter(QStringLiteral("too many")).size(), 1) << c.w;
    }
}

TEST_F(HistogramTest, StatisticsDescribeTheBinsAndTheValues)
{
    ZDataBundleHistogram* histogram = MakeHistogram();
    ASSERT_NE(histogram, nullptr);
    // Attached before the column is bound, so the statistics raised by the binding are caught.
    BundleRecorder<ZData::ZDataStatsEventArgs> stats(histogram->InputDataStats);
    measurement = AddRunMeasurement(QStringLiteral("V"));
    // The values fall into bins around 1, 2 and 3 with heights 1, 2 and 2. Their sum is 11 and the
    // sum of their squares 27, from which the figures below follow.
    run = AddRun(*measurement, {0, 1, 2, 3, 4}, {1, 2, 2, 3, 3});
    histogram->SetInputToken(0, TokenOf(*measurement, run));

    ASSERT_GE(stats.Count(), 1);
    const ZDataStatsValues& raised = stats.Last().args.values;
    EXPECT_TRUE(raised.complete);
    EXPECT_EQ(raised.values[4].ToDouble(), 5.0);
    EXPECT_EQ(raised.values[5].ToDouble(), 2.0) << "two bins share the largest height";
    // The centres of the two highest bins, in rising order.
    EXPECT_EQ(raised.vector, (QVector<double>{2.0, 3.0}));
    EXPECT_DOUBLE_EQ(raised.values[2].ToDouble(), 11.0 / 5);
    EXPECT_DOUBLE_EQ(raised.values[7].ToDouble(), std::sqrt(27.0 / 5));
    // The sample deviation, dividing by n - 1: (27 - 24.2) / 4 = 0.7, and its root.
    EXPECT_DOUBLE_EQ(raised.values[3].ToDouble(), std::sqrt((27.0 - 121.0 / 5) / 4));

    ZDataStatsValues heights;
    histogram->GetInputStatsValues(heights, 1);
    // The range of heights starts at zero although the lowest bin holds 1.
    EXPECT_EQ(heights.values[0].ToDouble(), 0.0);
    EXPECT_EQ(heights.values[1].ToDouble(), 2.0);
}

TEST_F(HistogramTest, NormalisedHeightsSumToOneAndTheSwitchAnnouncesIt)
{
    ZDataBundleHistogram* histogram = HistogramOf(0.5, {0.1, 0.2, 1.7, 2.2, 2.3, 3.9});
    ASSERT_NE(histogram, nullptr);
    // Attached after the first binning, so the one announcement counted is that of the switch.
    DataChangedRecorder changes(histogram->BundleDataChanged);
    histogram->SetNormalization(true);
    ASSERT_EQ(changes.Count(), 1);
    EXPECT_EQ(Announced(changes).front(), (Announcement{0, histogram->GetCount() - 1, 1, 8, 3}));
    const std::vector<double> heights = Heights(*histogram);
    EXPECT_NEAR(std::accumulate(heights.begin(), heights.end(), 0.0), 1.0, 1e-12);
    ZDataStatsValues range;
    histogram->GetInputStatsValues(range, 1);
    // 0.1 and 0.2 share the bin from -0.25 to 0.25, the fullest of all, while the edge at 2.25
    // parts 2.2 from 2.3. Two values of six make 2 / 6.
    EXPECT_NEAR(range.values[1].ToDouble(), 2.0 / 6, 1e-12);
}

TEST_F(HistogramTest, WhileBinningIsOffDataChangesLeaveTheBins)
{
    ZDataBundleHistogram* histogram = HistogramOf(1.0, {0, 1, 2});
    ASSERT_NE(histogram, nullptr);
    auto* inner = dynamic_cast<ZDataBundle*>(histogram->GetInnerBundle());
    ASSERT_NE(inner, nullptr);

    histogram->SetDoNOTBinData(true);
    ASSERT_EQ(run->AppendValue(ZDataValue(3.0), ZDataValue(2.0)), 0u);
    // Delivers the append, so that unchanged bins show the switch at work and not a change still
    // waiting.
    inner->FlushChanges();
    EXPECT_EQ(InputValues(*histogram, 1), (std::vector<double>{1, 1, 1}));

    histogram->SetDoNOTBinData(false);
    ASSERT_EQ(run->AppendValue(ZDataValue(4.0), ZDataValue(2.0)), 0u);
    inner->FlushChanges();
    // The last bin holds the original 2 and both appended ones: the value that came while binning
    // was off is caught up with the next change.
    EXPECT_EQ(InputValues(*histogram, 1), (std::vector<double>{1, 1, 3}));
}

TEST_F(HistogramTest, TheSavedFormRestoresTheSettingsAndTheColumn)
{
    ZDataBundleHistogram* histogram = HistogramOf(2.0, {-3, 0.5, 4});
    ASSERT_NE(histogram, nullptr);
    // Mode, normalisation and width are set explicitly, and the expected texts pin the format:
    // numbers without trailing zeros, switches in capitals.
    histogram->SetBinMode(ZData::IDataBundleHistogram::SideBySideMode);
    histogram->SetNormalization(true);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Bundle"));
    histogram->Save(element);
    const QDomElement properties =
        element.firstChildElement(QStringLiteral("BundleHistogramProperties"));
    ASSERT_FALSE(properties.isNull());
    EXPECT_EQ(properties.attribute(QStringLiteral("BundleHistogramBinWidth")), QStringLiteral("2"));
    EXPECT_EQ(properties.attribute(QStringLiteral("BundleHistogramNormalization")),
              QStringLiteral("TRUE"));
    EXPECT_EQ(properties.attribute(QStringLiteral("BundleHistogramDoNOTBinData")),
              QStringLiteral("FALSE"));

    ZDataBundleHistogram* loaded = MakeHistogram();
    ASSERT_NE(loaded, nullptr);
    loaded->Load(element);
    EXPECT_EQ(loaded->GetBinWidth(), 2.0);
    EXPECT_EQ(loaded->GetBinMode(), ZData::IDataBundleHistogram::SideBySideMode);
    EXPECT_TRUE(loaded->GetNormalization());
    EXPECT_EQ(loaded->GetInputSource(0), measurement);
    // Counts and drawn heights are compared apart, because the heights also depend on the restored
    // normalisation.
    EXPECT_EQ(InputValues(*loaded, 1), InputValues(*histogram, 1));
    EXPECT_EQ(Heights(*loaded), Heights(*histogram));
}

} // namespace

namespace {

TEST_F(HistogramTest, AppendedValuesInsideTheRangeBinAloneAndMatchAFullRebin)
{
    // The blocks build on one another. -0.4 is below the smallest value so far but above the first
    // edge, -0.5, so it fits an existing bin. 3.2 lies beyond the last bin and -0.6 below the
    // first edge, and both force a full rebin.
    const struct {
        std::vector<double> block;
        bool alone;
    } cases[] = {
        {{0.2, 1.7, 2.0, 1.1}, true},
        {{1.5, -0.4}, true},
        {{3.2}, false},
        {{-0.6}, false},
    };
    ZDataBundleHistogram* live = HistogramOf(1.0, {0, 1, 2});
    ASSERT_NE(live, nullptr);
    // Copies, because HistogramOf below points both members at the fresh histogram's data.
    ZDataSet* liveRun = run;
    RunMeasurement* liveMeasurement = measurement;
    auto* inner = dynamic_cast<ZDataBundle*>(live->GetInnerBundle());
    ASSERT_NE(inner, nullptr);
    // The first append turns the column live: the bundle rebuilds once.
    ASSERT_EQ(liveRun->AppendValue(ZDataValue(3.0), ZDataValue(1.0)), 0u);
    inner->FlushChanges();
    // Mirrors the live column. Its size is also the next x, so the live column numbers its rows
    // just as HistogramOf does.
    std::vector<double> all{0, 1, 2, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "block from " << c.block.front());
        const int rebinsBefore = live->GetFullRebinCount();
        for (double v : c.block) {
            ASSERT_EQ(liveRun->AppendValue(ZDataValue(double(all.size())), ZDataValue(v)), 0u);
            all.push_back(v);
        }
        inner->FlushChanges();
        // The counter must stand still for blocks that fit the bins and move for those that do
        // not.
        EXPECT_EQ(live->GetFullRebinCount() == rebinsBefore, c.alone);

        // The reference: the same values binned from scratch. Whichever way the live bundle took,
        // its edges, counts and statistics have to agree with this.
        ZDataBundleHistogram* fresh = HistogramOf(1.0, all);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(InputValues(*live, 0), InputValues(*fresh, 0));
        EXPECT_EQ(InputValues(*live, 1), InputValues(*fresh, 1));
        EXPECT_EQ(live->GetFirstEdge(), fresh->GetFirstEdge());
        EXPECT_EQ(live->GetDataMinimum(), fresh->GetDataMinimum());
        const ZDataStatsValues& a = live->GetStatistics();
        const ZDataStatsValues& b = fresh->GetStatistics();
        EXPECT_EQ(a.vector, b.vector);
        for (int entry : {2, 3, 4, 5, 7}) {
            EXPECT_EQ(a.values[entry].ValidFlag(), b.values[entry].ValidFlag()) << entry;
            // A tolerance is needed here, since sums carried on from block to block may round
            // differently from sums taken in one go. Counts and edges are compared exactly.
            EXPECT_NEAR(a.values[entry].ToDouble(), b.values[entry].ToDouble(), 1e-12) << entry;
        }
        ZDataStatsValues heightsA;
        ZDataStatsValues heightsB;
        live->GetInputStatsValues(heightsA, 1);
        fresh->GetInputStatsValues(heightsB, 1);
        EXPECT_EQ(heightsA.values[1].ToDouble(), heightsB.values[1].ToDouble());
    }
    // The histograms made for comparison must not have changed what the live one is bound to.
    EXPECT_EQ(live->GetInputSource(0), liveMeasurement);
}

} // namespace
