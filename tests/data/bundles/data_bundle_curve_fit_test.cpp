// The curve-fit bundle: its answers before any fit, the curve it reads from the model, the
// worker's reports as bundle events, and the point reads it refuses.
#include "data/bundles/data_bundle_curve_fit.h"

#include "data/bundles/curve_fit.h"
#include "tests/data/bundles/bundle_fixture.h"
#include "tests/data/bundles/fake_bundles.h"
#include "tests/support/data/gated_line.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <QCoreApplication>

#include <cmath>

#include <gtest/gtest.h>

using namespace BundleTest;

namespace {

using ProgressRecorder = TestSupport::EventRecorder<ZData::IDataBundleCurveFit&,
                                                    ZData::ZCurveFitBundleProgressEventArgs&>;

// Only the value varies; each record gets the same 0.0 and two false flags. The order of the
// arguments is the order of the model's parameters.
CurveFitParameters FitRecords(std::initializer_list<double> values)
{
    CurveFitParameters records;
    for (double v : values)
        records.push_back({v, 0.0, false, false});
    return records;
}

using TestSupport::GatedLine;

class CurveFitBundleTest : public BundleFixture {
protected:
    // The general pointer is kept in made because the repository deletes through it. A failed cast
    // returns null, which is why the tests assert on the result before using it.
    ZData::IDataBundleCurveFit* MakeBundle()
    {
        made = repository->CreateDataBundleCurveFit(nullptr);
        return dynamic_cast<ZData::IDataBundleCurveFit*>(made);
    }
    // This body runs before the base fixture is torn down, so the repository is still there. A
    // test that deletes its bundle itself must set made to null.
    ~CurveFitBundleTest() override
    {
        if (made)
            repository->DeleteDataBundle(made);
    }

    ZData::IDataBundle* made = nullptr;
};

TEST_F(CurveFitBundleTest, ANewBundleAnswersWithTheWorkersStartingState)
{
    ZData::IDataBundleCurveFit* bundle = MakeBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetBundleType(), 4);
    // The status already reads as running although no fit was started, so only IsFitting tells
    // whether one is under way.
    EXPECT_EQ(bundle->GetFitStatus(), CurveFitRunning);
    EXPECT_EQ(bundle->GetCallLimit(), 10000);
    EXPECT_EQ(bundle->GetMeanSquareError(), 0.0);
    EXPECT_EQ(bundle->GetCorrelation(), 0.0);
    EXPECT_TRUE(bundle->GetParameters().empty());
    EXPECT_FALSE(bundle->IsFitting());
    EXPECT_EQ(bundle->GetFittedBundle(), nullptr);
    EXPECT_EQ(bundle->GetFittedDataObject(), nullptr);
    EXPECT_TRUE(bundle->GetFittedSourceName().isEmpty());
    ZDataValue y(5.0);
    // With no fit function set there is no curve to evaluate, and the lookup reports
    // UndefinedResult.
    EXPECT_EQ(bundle->LookupDependentValue(ZDataValue(1.0), y), int(ZData::UndefinedResult));

    bundle->SetCallLimit(25);
    EXPECT_EQ(bundle->GetCallLimit(), 25);
    bundle->SetSkipFlaggedPoints(true);
    EXPECT_TRUE(bundle->GetSkipFlaggedPoints());
}

TEST_F(CurveFitBundleTest, PointReadsAndInputQueriesAreRefused)
{
    ZData::IDataBundleCurveFit* bundle = MakeBundle();
    ASSERT_NE(bundle, nullptr);
    ZDataValue x;
    ZDataValue y;
    EXPECT_EQ(bundle->GetPoint(0, x, y), int(ZData::InvalidOperation));
    ZTextValue xt;
    ZTextValue yt;
    EXPECT_EQ(bundle->GetPointText(0, xt, yt), int(ZData::InvalidOperation));
    // The count and the x list start out filled to show that a refused read clears them, so a
    // caller that ignores the status finds no old points.
    int count = 5;
    std::vector<ZDataValue> xs{ZDataValue(1.0)};
    std::vector<ZDataValue> ys;
    EXPECT_EQ(bundle->GetPoints(0, count, xs, ys), int(ZData::InvalidOperation));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(xs.empty());
    EXPECT_EQ(bundle->GetCommittedPointCount(), 0);
    EXPECT_FALSE(bundle->IsXEvenlySpaced());
    EXPECT_EQ(bundle->ChooseXSource(), -1);
    EXPECT_EQ(bundle->GetInputStatsRange(0, x, y), int(ZData::InvalidOperation));
    EXPECT_EQ(bundle->SetInputUnit(0, 256), int(ZData::InvalidOperation));
    ZDataStatsValues stats;
    // Both fields are set first so that the reset can be seen. The list of values still has its
    // full length afterwards, so it can be indexed even though the query gave no statistics.
    stats.complete = true;
    stats.percent = 50;
    bundle->GetInputStatsValues(stats, 0);
    EXPECT_FALSE(stats.complete);
    EXPECT_EQ(stats.percent, 0);
    EXPECT_EQ(stats.values.size(), ZDataStatsValues::ValueCount);
}

TEST_F(CurveFitBundleTest, TheCurveIsTheModelAtXAndEmptyWhereItOverflows)
{
    ZData::IDataBundleCurveFit* bundle = MakeBundle();
    ASSERT_NE(bundle, nullptr);
    ExponentialNaturalFunc model;
    bundle->SetFitFunction(&model);
    EXPECT_EQ(bundle->GetFitFunction(), &model);
    // y = 2 exp(-(-1) x) + 1
    bundle->SetParameters(FitRecords({1.0, 2.0, -1.0}));

    ZDataValue y;
    // With the parameters 1, 2 and -1 the curve at 0.5 is 2 * e^0.5 + 1, about 4.297.
    ASSERT_EQ(bundle->LookupDependentValue(ZDataValue(0.5), y), 0);
    EXPECT_DOUBLE_EQ(y.ToDouble(), 2.0 * std::exp(0.5) + 1.0);
    // The old 3.0 must be overwritten. exp(1000) is beyond the range of a double, and the lookup
    // still returns 0, so a caller has to test the value for emptiness and not only the status.
    y = ZDataValue(3.0);
    EXPECT_EQ(bundle->LookupDependentValue(ZDataValue(1000.0), y), 0);
    EXPECT_TRUE(y.IsEmpty());
    ZDataValue imaginary;
    imaginary.header = ZDataValue::KindImaginary;
    imaginary.number = 2.0;
    EXPECT_EQ(bundle->LookupDependentValue(imaginary, y), 0);
    EXPECT_TRUE(y.IsEmpty()) << "an imaginary x reads as NaN";
}

TEST_F(CurveFitBundleTest, AFinishedFitRaisesItsProgressAndANewCurve)
{
    ZData::IDataBundleCurveFit* bundle = MakeBundle();
    ASSERT_NE(bundle, nullptr);
    TestSupport::FakeBundle2D points;
    // The points lie exactly on y = 2x + 1, so a line with two terms fits them without any
    // remainder, which the error and correlation checks below rely on.
    for (double x : {0.0, 1.0, 2.0, 3.0})
        points.AddPoint(x, 2.0 * x + 1.0);
    auto line = CreateCurveFitFunction(CurveFitPolynomial);
    line->SetTermCount(2);
    bundle->SetFittedBundle(&points);
    EXPECT_EQ(bundle->GetFittedBundle(), &points);
    bundle->SetFitFunction(line.get());
    bundle->SetParameters(FitRecords({0.0, 0.0}));

    // Both recorders are attached before the start, so no report can be missed. The wait then
    // lasts until the change of the curve has been announced.
    DataChangedRecorder changes(bundle->BundleDataChanged);
    ProgressRecorder progress(bundle->CurveFitProgress);
    bundle->StartFit();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return changes.Count() == 1; }));

    EXPECT_EQ(bundle->GetFitStatus(), CurveFitSolved);
    const auto announced = Announced(changes);
    EXPECT_EQ(announced.front(), (Announcement{0, 0, 3, 10, 3}));
    ASSERT_EQ(progress.Count(), 1);
    EXPECT_EQ(progress.Last().args.Status, CurveFitSolved);
    ZDataValue y;
    // x = 10 lies outside the fitted points, which end at 3, so 2 * 10 + 1 = 21 can only come from
    // the fitted parameters.
    ASSERT_EQ(bundle->LookupDependentValue(ZDataValue(10.0), y), 0);
    EXPECT_NEAR(y.ToDouble(), 21.0, 1e-9);
    EXPECT_NEAR(bundle->GetMeanSquareError(), 0.0, 1e-12);
    EXPECT_NEAR(bundle->GetCorrelation(), 1.0, 1e-12);
    // The points are local to this test and go before the fixture deletes the bundle, so the
    // bundle has to let go of them first.
    bundle->SetFittedBundle(nullptr);
}

// A fit that ended while nobody listened has its reports queued; a start that comes before they
// are delivered makes them stale: they would announce the new start's status and parameters (or,
// when nothing can be fitted, the parameters the start put in place) as the outcome of a fit.
TEST_F(CurveFitBundleTest, TheReportsOfAFitStartedAgainAreNeverRaised)
{
    struct Case {
        const char* name;
        bool fitsAgain;
    };
    const Case cases[] = {{"a start that fits", true}, {"a start with nothing to fit", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZData::IDataBundleCurveFit* bundle = MakeBundle();
        ASSERT_NE(bundle, nullptr);
        // The worker is not reachable through the interface; the concrete class is needed to wait
        // for the thread itself.
        ZCurveFit* worker = dynamic_cast<ZDataBundleCurveFit*>(made)->GetWorker();
        {
            TestSupport::FakeBundle2D points;
            for (double x : {0.0, 1.0, 2.0, 3.0})
                points.AddPoint(x, 2.0 * x + 1.0);
            auto line = CreateCurveFitFunction(CurveFitPolynomial);
            line->SetTermCount(2);
            bundle->SetFittedBundle(&points);
            bundle->SetFitFunction(line.get());
            bundle->SetParameters(FitRecords({0.0, 0.0}));
            DataChangedRecorder changes(bundle->BundleDataChanged);
            ProgressRecorder progress(bundle->CurveFitProgress);
            GatedLine gated;
            // However the case ends, a held run goes on and ends before its model and points go.
            struct Release {
                ZData::IDataBundleCurveFit* bundle;
                GatedLine& gated;
                ~Release()
                {
                    // The stop is requested while the run may still be held at the gate. Opening
                    // the gate then lets the run end, and only after that are the model and the
                    // points taken away. This object is declared last, so it is destroyed before
                    // everything it refers to.
                    bundle->StopFit();
                    gated.gate.Open();
                    bundle->SetFitFunction(nullptr);
                    bundle->SetFittedBundle(nullptr);
                }
            } release{bundle, gated};

            bundle->StartFit();
            // This blocks until the thread has ended without running the event loop, so the first
            // fit's reports remain queued. WaitUntil would deliver them and leave nothing stale to
            // test.
            ASSERT_TRUE(worker->wait(10000));
            // The gated model keeps the second run under way until its gate opens, which is why
            // IsFitting can be checked without a race. Without points the start ends at once, so
            // there IsFitting is false.
            if (c.fitsAgain)
                bundle->SetFitFunction(&gated);
            else
                bundle->SetFittedBundle(nullptr);
            bundle->SetParameters(FitRecords({5.0, 5.0}));
            bundle->StartFit();
            EXPECT_EQ(bundle->IsFitting(), c.fitsAgain);
            // This delivers what the first fit left in the queue; those reports must be dropped
            // here, not raised.
            QCoreApplication::processEvents();
            if (c.fitsAgain) {
                EXPECT_EQ(progress.Count(), 0);
                EXPECT_EQ(changes.Count(), 0);
            } else {
                // Only the start's own end: it found no curve, whatever the fit before found.
                EXPECT_EQ(progress.Count(), 0);
                EXPECT_EQ(changes.Count(), 1);
                EXPECT_EQ(bundle->GetFitStatus(), CurveFitImproperInput);
                EXPECT_FALSE(ZData::FitFoundCurve(bundle->GetFitStatus()));
                // The start put 5.0 in place and nothing was fitted, so the slope of 2 found by
                // the first fit must not show up again.
                EXPECT_EQ(bundle->GetParameters()[1].value, 5.0);
            }

            if (c.fitsAgain) {
                gated.gate.Open();
                ASSERT_TRUE(TestSupport::WaitUntil([&] { return changes.Count() > 0; }));
                // The wait returns at the first change, so the queue is emptied once more to catch
                // a late second report before counting. The slope has moved from 5 to 2, which
                // shows that this outcome belongs to the second fit.
                QCoreApplication::processEvents();
                EXPECT_EQ(changes.Count(), 1);
                ASSERT_EQ(progress.Count(), 1);
                EXPECT_EQ(progress.Last().args.Status, CurveFitSolved);
                EXPECT_NEAR(bundle->GetParameters()[1].value, 2.0, 1e-12);
            }
        }
        repository->DeleteDataBundle(made);
        // The next round makes a new bundle, and after the last round the fixture's destructor
        // would otherwise delete this one again.
        made = nullptr;
    }
}

} // namespace
