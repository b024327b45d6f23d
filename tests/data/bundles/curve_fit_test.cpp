// The curve-fit worker: the closed-form line, Levenberg-Marquardt fits, status codes, errors,
// which points are used, completions and the reactions to the bundle's events.
#include "data/bundles/curve_fit.h"
#include "tests/data/bundles/fake_bundles.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"
#include "tests/support/wait.h"
#include "tests/support/worker_sync.h"

#include <gtest/gtest.h>


#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

namespace {

using TestSupport::FakeBundle2D;
using TestSupport::WaitUntil;

// Expected-value marker in the case tables. NaN compares unequal to everything, itself included,
// so a check against it has to go through std::isnan rather than EXPECT_EQ or EXPECT_NEAR.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Builds start records from plain values, with error 0 and both flags off, so each parameter is
// free and starts from the number given. Tests that need a fixed or guessed parameter set that
// flag on the returned records afterwards.
CurveFitParameters Records(std::initializer_list<double> values)
{
    CurveFitParameters records;
    for (double v : values)
        records.push_back({v, 0.0, false, false});
    return records;
}

// Lets a test hold the fit inside a model evaluation.
// An exponential model whose evaluations wait at a gate and are counted.
class GatedModel : public ExponentialNaturalFunc {
public:
    // The counters go up before the gate, so a test that sees entered above 0 knows the run is at
    // or past the gate inside an evaluation. inFlight comes down only after the value is computed,
    // so 0 means that no evaluation is under way.
    double Evaluate(double x, const CurveFitParameters& p) const override
    {
        entered.fetch_add(1);
        inFlight.fetch_add(1);
        gate.Pass();
        const double y = ExponentialNaturalFunc::Evaluate(x, p);
        inFlight.fetch_sub(1);
        return y;
    }
    // The exponential gives a run's residuals from its own formula; these go point by point
    // through the gate above.
    void Residuals(const double* x, const double* y, int count, const CurveFitParameters& p,
                   double* residuals) const override
    {
        // The qualified call picks the base version without virtual dispatch. Without this
        // override the exponential's own Residuals would run, the gate would never be reached, and
        // tests waiting for entered to rise would time out.
        IDataCurveFitFunction::Residuals(x, y, count, p, residuals);
    }
    mutable TestSupport::ThreadGate gate;
    // Evaluate is const, so the gate and the counters must be mutable. The counters are atomic
    // because the fitting thread writes them while the test's thread polls them.
    mutable std::atomic<int> entered{0};
    mutable std::atomic<int> inFlight{0};
};

// A model of a term count whose evaluations wait at a gate, so the test can change the model
// meanwhile.
template <typename Model>
class Gated : public Model {
public:
    // Counts before waiting, as the test changes the term count only once it has seen an
    // evaluation begin. Model::Evaluate therefore runs after the gate with the new term count but
    // still with the run's old records.
    double Evaluate(double x, const CurveFitParameters& p) const override
    {
        entered.fetch_add(1);
        gate.Pass();
        return Model::Evaluate(x, p);
    }
    mutable TestSupport::ThreadGate gate;
    mutable std::atomic<int> entered{0};
};
using GatedPolynomial = Gated<PolynomialFunc>;

// A straight line whose weighting is on as soon as anyone but the test's thread asks: the owner
// turning weighting on once the fit has started.
class LateWeightedLine : public PolynomialFunc {
public:
    LateWeightedLine() { SetTermCount(2); }
    // The answer depends on the calling thread: false on the thread that built the model, true on
    // every other. A fit started from the test therefore sees an unweighted line at the start, and
    // a worker asking again would see a weighted one.
    bool IsWeighted() const override { return QThread::currentThread() != m_creator; }

private:
    // Set by the member initialiser, so it holds the constructing thread. The model has to be
    // built on the thread that calls Start for IsWeighted to change its answer between the start
    // and the run.
    QThread* m_creator = QThread::currentThread();
};

// A straight line whose residuals run out of memory.
class OutOfMemoryLine : public PolynomialFunc {
public:
    OutOfMemoryLine() { SetTermCount(2); }
    void Residuals(const double*, const double*, int, const CurveFitParameters&,
                   double*) const override
    {
        // Stands for an allocation that fails in the middle of a run. The exception has to be
        // caught within the run, since one that escapes a thread's entry function ends the whole
        // process.
        throw std::bad_alloc();
    }
};

// Only the worker's own run drives the minimiser.
static_assert(!std::is_convertible<ZCurveFit*, lmmin*>::value,
              "the minimiser must not be reachable from outside the worker");

// Gives the test's thread a message queue, as start-up does for the GUI thread; it must exist
// before the worker, which binds its completions to the queue of the thread that makes it.
class CurveFitTest : public ::testing::Test {
protected:
    // Starts a fit of the model with the records and waits for its end.
    void Fit(ZData::IDataCurveFitFunction& model, const CurveFitParameters& records)
    {
        // The bundle, model and records are set again on each call, so one test can run several
        // fits on changed data. The model is passed by address, so it has to live until the run
        // has ended.
        fit.SetBundle(&bundle);
        fit.SetFunction(&model);
        fit.SetParameters(records);
        // Taken before Start, because a short fit can finish before the next statement runs.
        // Comparing with the earlier count instead of a fixed number lets a test call Fit
        // repeatedly on the same bundle.
        const int before = bundle.finishedCount.load();
        fit.Start();
        // A fatal assertion returns only from this helper. After a timeout the calling test still
        // goes on, and its later checks then fail on a result that was never produced.
        ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() > before; }));
    }

    // Two polynomial terms make a straight line: record 0 is the intercept and record 1 the slope.
    // With both free this is the model that takes the closed-form route instead of
    // Levenberg-Marquardt.
    std::unique_ptr<ZData::IDataCurveFitFunction> Line(bool weighted = false)
    {
        auto line = CreateCurveFitFunction(CurveFitPolynomial);
        line->SetTermCount(2);
        line->SetWeighted(weighted);
        return line;
    }

    // The declaration order matters. Members are built from top to bottom, so the queue exists
    // before the worker binds to it and the bundle exists before its address is passed on. They
    // are destroyed in reverse, so the worker goes first, while its bundle and queue are still
    // there.
    TestSupport::CurrentThreadQueue m_queue;
    FakeBundle2D bundle;
    ZCurveFit fit{&bundle};
};

// Covers the unweighted straight line, both solved and unsolvable. When no line can be found, the
// status is 10, both values are 0 instead of the start values, both errors are NaN, and the mean
// square error is that of the line y = 0.
TEST_F(CurveFitTest, ClosedFormLine)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> points;
        std::int32_t status;
        double p0, p1, e0, e1, correlation, mse;
    };
    // For the four points, n = 4, Σx = 6, Σy = 16, Σx² = 14, Σxy = 35 and Σy² = 90. The slope is
    // (140 - 96) / (56 - 36) = 44 / 20 = 2.2 and the correlation 44 / sqrt(20 · 104). The squared
    // residuals add up to 1.8, giving a mean of 0.45 over 4 points. Over 2 degrees of freedom the
    // variance is 0.9, so the squared errors are 0.9 · 14 / 20 = 0.63 and 0.9 · 4 / 20 = 0.18.
    const double r = 44 / std::sqrt(2080.0);
    const Case cases[] = {
        {"two points", {{0, 1}, {2, 5}}, 0, 1.0, 2.0, 0.0, 0.0, 1.0, 0.0},
        {"four points",
         {{0, 1}, {1, 3}, {2, 4}, {3, 8}},
         0,
         0.7,
         2.2,
         std::sqrt(0.63),
         std::sqrt(0.18),
         r,
         0.45},
        {"falling", {{0, 4}, {1, 2}, {2, 0}}, 0, 4.0, -2.0, 0.0, 0.0, -1.0, 0.0},
        // Errors of 0 on a fit that misses its point are rejected.
        {"one point", {{1, 2}}, 10, 0.0, 0.0, NaN, NaN, 0.0, 4.0},
        {"equal x", {{1, 2}, {1, 4}, {1, 3}}, 10, 0.0, 0.0, NaN, NaN, 1.0, 29.0 / 3},
        // Equal x that a double does not hold exactly: the sums leave a delta of rounding, no
        // line of any slope.
        {"equal x of rounding",
         {{0.3, 0.2}, {0.3, 0.45}, {0.3, 0.7}},
         10,
         0.0,
         0.0,
         NaN,
         NaN,
         1.0,
         (0.04 + 0.2025 + 0.49) / 3},
        {"equal small x", {{2.5e-9, 1}, {2.5e-9, 2}, {2.5e-9, 3}}, 10, 0.0, 0.0, NaN, NaN, 1.0,
         14.0 / 3},
        // Sums past the largest number give no line rather than a solved one holding NaN.
        {"x near the largest numbers",
         {{1e308, 1}, {-1e308, 2}, {0.6, 3}},
         10,
         0.0,
         0.0,
         NaN,
         NaN,
         NaN,
         14.0 / 3},
    };
    for (const Case& c : cases) {
        // The points have to be cleared because AddPoint appends. The errors go too, so that the
        // three lists stay equally long.
        bundle.xs.clear();
        bundle.ys.clear();
        bundle.errors.clear();
        for (const auto& [x, y] : c.points)
            bundle.AddPoint(x, y);
        auto line = Line();
        // The start of 5 and 5 matches no expected result, so a fit that merely left its start
        // values alone would fail in every case, including those expecting 0.
        Fit(*line, Records({5, 5}));
        const CurveFitParameters p = fit.GetParameters();
        EXPECT_EQ(fit.GetStatus(), c.status) << c.name;
        EXPECT_NEAR(p[0].value, c.p0, 1e-12) << c.name;
        EXPECT_NEAR(p[1].value, c.p1, 1e-12) << c.name;
        // Each case that expects NaN for the intercept's error expects it for the slope's as well,
        // so e0 alone chooses the branch for both.
        if (std::isnan(c.e0)) {
            EXPECT_TRUE(std::isnan(p[0].error) && std::isnan(p[1].error)) << c.name;
        } else {
            EXPECT_NEAR(p[0].error, c.e0, 1e-12) << c.name;
            EXPECT_NEAR(p[1].error, c.e1, 1e-12) << c.name;
        }
        if (std::isnan(c.correlation))
            EXPECT_TRUE(std::isnan(fit.GetCorrelation())) << c.name;
        else
            EXPECT_NEAR(fit.GetCorrelation(), c.correlation, 1e-12) << c.name;
        EXPECT_NEAR(fit.GetMeanSquareError(), c.mse, 1e-12) << c.name;
        EXPECT_FALSE(fit.IsRunning());
    }
}

TEST_F(CurveFitTest, WeightedLine)
{
    // σ = 1 everywhere on an exact line: the errors follow from the weights alone.
    for (int x = 0; x < 3; ++x)
        bundle.AddPoint(x, 2.0 * x + 1, 1.0);
    auto line = Line(true);
    // With σ = 1 at x = 0, 1 and 2 the weighted sums are S = 3, Sx = 3 and Sxx = 5, so delta is 3
    // · 5 - 3 · 3 = 6. The slope's error is sqrt(S / delta) and the intercept's sqrt(Sxx / delta).
    // They stay above 0 although the line is exact, so weighted errors are not scaled by the
    // scatter.
    Fit(*line, Records({0, 0}));
    CurveFitParameters p = fit.GetParameters();
    EXPECT_EQ(fit.GetStatus(), 0);
    EXPECT_NEAR(p[0].value, 1.0, 1e-12);
    EXPECT_NEAR(p[1].value, 2.0, 1e-12);
    EXPECT_NEAR(p[1].error, std::sqrt(3.0 / 6), 1e-12);
    EXPECT_NEAR(p[0].error, std::sqrt(5.0 / 6), 1e-12);

    // A point without an error value weighs as if its σ were 1/1000 of the smallest one.
    bundle.xs.clear();
    bundle.ys.clear();
    bundle.errors.clear();
    const double sigmas[] = {0.5, 2.0, 0.0, 1.0, 0.25};
    const double ys[] = {1.0, 2.5, 2.0, 4.5, 4.0};
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(i, ys[i], sigmas[i]);
    Fit(*line, Records({0, 0}));
    const CurveFitParameters withMissing = fit.GetParameters();
    bundle.errors[2] = 0.25 / 1000;
    Fit(*line, Records({0, 0}));
    const CurveFitParameters explicitSigma = fit.GetParameters();
    EXPECT_DOUBLE_EQ(withMissing[0].value, explicitSigma[0].value);
    EXPECT_DOUBLE_EQ(withMissing[1].value, explicitSigma[1].value);
    // The nearly exact point pulls the line through it.
    EXPECT_NEAR(withMissing[0].value + 2 * withMissing[1].value, 2.0, 1e-5);
}

TEST_F(CurveFitTest, ARunFitsWithTheWeightingTheStartSaw)
{
    for (int x = 0; x < 4; ++x)
        bundle.AddPoint(x, 2.0 * x + 1, 1.0);
    // The points carry σ = 1, so a weighted fit could run on them too. What is tested is that the
    // start and the run do not mix two answers: the start decides on an unweighted line and the
    // worker has to stay with that.
    LateWeightedLine line;
    Fit(line, Records({0, 0}));
    EXPECT_EQ(fit.GetStatus(), 0);
    const CurveFitParameters p = fit.GetParameters();
    EXPECT_NEAR(p[0].value, 1.0, 1e-12);
    EXPECT_NEAR(p[1].value, 2.0, 1e-12);
}

TEST_F(CurveFitTest, AModelChangedUnderTheRunBreaksItOff)
{
    // The models whose parameter count follows a term count the owner may change; each reads
    // more parameters than the run has once it changes.
    GatedPolynomial polynomial;
    polynomial.SetTermCount(3);
    Gated<SineFunc> sine;
    sine.SetTermCount(1);
    struct Case {
        const char* name;
        // References, because the models hold a gate and atomics and cannot be copied, and because
        // the test has to open the gate and change the term count of the very object being fitted.
        ZData::IDataCurveFitFunction& model;
        TestSupport::ThreadGate& gate;
        std::atomic<int>& entered;
        CurveFitParameters start;
        unsigned moreTerms;
    };
    // Each start has as many records as its model takes at the current term count: three for the
    // polynomial and four for the one-term sine. moreTerms raises that need above the size of the
    // run's records, so going on with the run would read past their end.
    const Case cases[] = {
        {"polynomial", polynomial, polynomial.gate, polynomial.entered, Records({0, 0, 0}), 5},
        {"sine series", sine, sine.gate, sine.entered, Records({1, 0.5, 0.3, 0}), 2},
    };
    for (int i = 0; i < 20; ++i)
        bundle.AddPoint(i, 1.0 + 0.5 * i + 0.25 * i * i);
    fit.SetBundle(&bundle);
    int finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Completions pile up in the bundle over both cases, so each case checks the increase and
        // not the total.
        const std::size_t completions = bundle.Completions().size();
        fit.SetFunction(&c.model);
        fit.SetParameters(c.start);
        fit.Start();
        ASSERT_TRUE(WaitUntil([&] { return c.entered.load() > 0; }));
        // As the owner would, while an evaluation is under way: more terms.
        c.model.SetTermCount(c.moreTerms);
        // Opened only after the term count has changed, so the evaluation held at the gate
        // continues with the changed model. Each case has its own gate, so opening the first does
        // not let the second run through early.
        c.gate.Open();
        ++finished;
        ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == finished; }));
        // The run ends as cancelled although nobody called Cancel. The records keep their old
        // count and both completions still arrive, so an owner waiting for the end is not left
        // waiting.
        EXPECT_EQ(fit.GetStatus(), CurveFitCancelled);
        EXPECT_EQ(fit.GetParameters().size(), c.start.size());
        EXPECT_EQ(bundle.Completions().size(), completions + 2);
    }
}

TEST_F(CurveFitTest, AModelSetWhileARunStartsIsNeverFittedWithTheOldStart)
{
    for (int x = 0; x < 50; ++x)
        bundle.AddPoint(x, 2.0 * x + 1, 0.0);
    auto plain = Line(false);
    auto weighted = Line(true);
    fit.SetBundle(&bundle);
    fit.SetParameters(Records({0, 0}));
    // Which side wins is a matter of timing, so the race is repeated. Each start has to produce
    // exactly one finished completion whichever way it goes, so the total equals the round number.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        fit.SetFunction(plain.get());
        fit.Start();
        // The run has just been started: it either ends first or finds the model changed.
        fit.SetFunction(weighted.get());
        ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == round; }));
        const std::int32_t status = fit.GetStatus();
        // Two outcomes are allowed. Either the run ended before the model was replaced and its
        // line stands, or it noticed the change and left the status at running, with no result
        // claimed for the new model.
        EXPECT_TRUE(status == CurveFitSolved || status == CurveFitRunning) << status;
        // Only a run that reports success has a slope to check; the points lie exactly on y = 2x +
        // 1.
        if (status == CurveFitSolved) {
            EXPECT_NEAR(fit.GetParameters()[1].value, 2.0, 1e-9);
        }
    }
}

TEST_F(CurveFitTest, AFitWithAnInfiniteValueCompletesWithRejectedErrors)
{
    // The weighted line's intercept and slope overflow while their errors stay finite: the fit
    // completes and says it found no line.
    bundle.AddPoint(0, -1e308, 1.0);
    bundle.AddPoint(1, 0, 1.0);
    bundle.AddPoint(2, 1e308, 1.0);
    auto line = Line(true);
    // The wanted slope of 1e308 would itself fit in a double, but the sum Σxy is 2 · 1e308, above
    // the largest double of about 1.8e308. The infinity that results must not be stored: the
    // values become 0, the errors NaN and the status improper input.
    Fit(*line, Records({0, 0}));
    const CurveFitParameters p = fit.GetParameters();
    EXPECT_EQ(fit.GetStatus(), CurveFitImproperInput);
    EXPECT_FALSE(ZData::FitFoundCurve(fit.GetStatus()));
    EXPECT_EQ(p[0].value, 0.0);
    EXPECT_EQ(p[1].value, 0.0);
    for (const CurveFitParameter& r : p)
        EXPECT_TRUE(std::isnan(r.error));
    EXPECT_FALSE(fit.IsRunning());
}

TEST_F(CurveFitTest, ErrorOptionsRefitOnlyAWeightedLine)
{
    for (int x = 0; x < 4; ++x)
        bundle.AddPoint(x, x * x, 1.0);
    auto line = Line(false);
    fit.SetBundle(&bundle);
    fit.SetFunction(line.get());
    fit.SetParameters(Records({0, 0}));
    ZData::ZErrorOptionsChangedEventArgs args;
    // Raised while the line is unweighted. Error values have no influence on such a fit, so no
    // points may be read.
    bundle.ErrorOptionsChanged.Raise(bundle, args);
    EXPECT_TRUE(bundle.Reads().empty());
    line->SetWeighted(true);
    bundle.ErrorOptionsChanged.Raise(bundle, args);
    // Checked straight after Raise without waiting, which works because the points are read on the
    // raising thread before the event returns. Only the fit itself runs on the worker.
    EXPECT_EQ(bundle.Reads().size(), 1u);
    auto exponential = CreateCurveFitFunction(CurveFitExponentialNatural);
    exponential->SetWeighted(true);
    fit.SetFunction(exponential.get());
    fit.SetParameters(Records({0, 1, 1}));
    bundle.ErrorOptionsChanged.Raise(bundle, args);
    // The exponential is weighted as well, yet the count of reads stays at 1: being weighted is
    // not enough, the model must also be the straight line.
    EXPECT_EQ(bundle.Reads().size(), 1u);
    // Waits for the one run that was started, so that it is over before the local models are
    // destroyed at the end of the test.
    ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == 1; }));
}

// One model to recover. The points are computed from truth at 200 places x0 + i · dx, and the fit
// begins at start, which is far enough away that it has to iterate.
struct Synthetic {
    unsigned type;
    CurveFitParameters truth;
    CurveFitParameters start;
    double x0, dx;
};

TEST_F(CurveFitTest, LevenbergMarquardtConvergesOnSyntheticData)
{
    CurveFitParameters gaussianStart = Records({1.0, 0.0, 0.0, 0.0});
    // Flagged records get their start from the points, so the zeros given for them are not where
    // the fit begins. A width of 0 would otherwise be a poor start for a Gaussian.
    gaussianStart[1].guess = gaussianStart[2].guess = true; // centre and width from the data
    const Synthetic cases[] = {
        {CurveFitGaussian, Records({3.0, 5.0, 1.2, 0.5}), gaussianStart, 0.0, 0.05},
        {CurveFitExponentialNatural, Records({0.5, 4.0, 0.8}), Records({0.0, 1.0, 0.3}), 0.0, 0.03},
        {CurveFitPower, Records({1.0, 2.0, -1.0, 1.5}), Records({0.0, 1.0, -2.0, 1.0}), 0.0, 0.025},
    };
    for (const Synthetic& c : cases) {
        auto model = CreateCurveFitFunction(c.type);
        bundle.xs.clear();
        bundle.ys.clear();
        bundle.errors.clear();
        for (int i = 0; i < 200; ++i) {
            const double x = c.x0 + c.dx * i;
            // A fixed sine ripple takes the place of random noise, so each run gives the same
            // result. It leaves some scatter to scale the errors with, while its amplitude of
            // 0.002 keeps the fitted values within 0.01 of the truth.
            bundle.AddPoint(x, model->Evaluate(x, c.truth) + 0.002 * std::sin(1.7 * i));
        }
        Fit(*model, c.start);
        const std::int32_t status = fit.GetStatus();
        // Statuses 1 to 3 are the converged endings of Levenberg-Marquardt. Status 0 is not
        // accepted here because the ripple rules out an exact fit.
        EXPECT_GE(status, 1) << CurveFitTypeName(c.type);
        EXPECT_LE(status, 3) << CurveFitTypeName(c.type);
        const CurveFitParameters p = fit.GetParameters();
        for (std::size_t k = 0; k < c.truth.size(); ++k) {
            // A Gaussian's width enters squared: either sign fits.
            const bool width = c.type == CurveFitGaussian && k == 2;
            EXPECT_NEAR(width ? std::fabs(p[k].value) : p[k].value, c.truth[k].value, 0.01)
                << CurveFitTypeName(c.type) << " p" << k;
            EXPECT_GT(p[k].error, 0.0) << CurveFitTypeName(c.type) << " p" << k;
            EXPECT_LT(p[k].error, 0.01) << CurveFitTypeName(c.type) << " p" << k;
        }
        // The mean square of a sine of amplitude 0.002 is 0.002² / 2 = 2e-6, so the tolerance
        // admits 1e-6 to 3e-6. The correlation is left at 0 by these fits, as it belongs to the
        // closed-form line.
        EXPECT_NEAR(fit.GetMeanSquareError(), 0.002 * 0.002 / 2, 1e-6);
        EXPECT_EQ(fit.GetCorrelation(), 0.0);
        const auto completions = bundle.Completions();
        ASSERT_GE(completions.size(), 2u);
        // The list keeps growing from case to case, so the latest run's pair is found from the
        // end: first the completion carrying the evaluation count, then the finished one.
        EXPECT_FALSE(completions[completions.size() - 2].finished);
        EXPECT_GT(completions[completions.size() - 2].evaluations, 3);
    }
}

TEST_F(CurveFitTest, ErrorsAreScaledByTheScatterOfTheResiduals)
{
    // A line with its intercept fixed is fitted by Levenberg-Marquardt; its slope's error is the
    // raw error 1/sqrt(Σx²) times sqrt(SSE / (n - 1)).
    const double ys[] = {1.1, 1.9, 3.2, 3.9, 5.05};
    double sxx = 0.0;
    for (int i = 0; i < 5; ++i) {
        bundle.AddPoint(i + 1, ys[i]);
        sxx += double(i + 1) * (i + 1);
    }
    auto line = Line();
    CurveFitParameters start = Records({0.0, 0.5});
    // Fixing one parameter takes the line off the closed-form route and leaves one free parameter,
    // so the degrees of freedom are 5 - 1 = 4.
    start[0].fixed = true;
    Fit(*line, start);
    const CurveFitParameters p = fit.GetParameters();
    double sxy = 0.0;
    for (int i = 0; i < 5; ++i)
        sxy += (i + 1) * ys[i];
    // For a line through the origin the best slope is Σxy / Σx². Here that is 55.35 / 55, about
    // 1.00636.
    const double slope = sxy / sxx;
    double sse = 0.0;
    for (int i = 0; i < 5; ++i)
        sse += (ys[i] - slope * (i + 1)) * (ys[i] - slope * (i + 1));
    EXPECT_NEAR(p[1].value, slope, 1e-9);
    // The error divides the squared residuals by the 4 degrees of freedom, while the mean square
    // error below divides the same sum by all 5 points. The two divisors must not be swapped.
    EXPECT_NEAR(p[1].error, std::sqrt(sse / 4) / std::sqrt(sxx), 1e-7);
    EXPECT_EQ(p[0].value, 0.0);
    EXPECT_EQ(p[0].error, 0.0); // fixed: 0 times the scale
    EXPECT_NEAR(fit.GetMeanSquareError(), sse / 5, 1e-12);
}

TEST_F(CurveFitTest, ExactFitKeepsZeroErrors)
{
    auto model = CreateCurveFitFunction(CurveFitGaussian);
    const CurveFitParameters truth = Records({2.0, 1.0, 0.5, 0.25});
    for (int i = 0; i < 20; ++i)
        bundle.AddPoint(0.2 * i, model->Evaluate(0.2 * i, truth));
    // Starting at the truth makes each residual exactly 0, so the fit ends with status 0 before
    // taking a step. Errors of 0 are kept here because the curve really meets its points; in the
    // closed-form cases an error of 0 on a curve that misses them becomes NaN.
    Fit(*model, truth);
    EXPECT_EQ(fit.GetStatus(), 0);
    EXPECT_EQ(fit.GetMeanSquareError(), 0.0);
    for (const CurveFitParameter& r : fit.GetParameters())
        EXPECT_EQ(r.error, 0.0);
}

TEST_F(CurveFitTest, ErrorsAreNaNWithNoMorePointsThanFreeParameters)
{
    // Three exact points, four free parameters: the fit cannot run, and there is no scatter to
    // scale the errors with.
    auto model = CreateCurveFitFunction(CurveFitGaussian);
    const CurveFitParameters truth = Records({2.0, 1.0, 0.5, 0.25});
    for (int i = 0; i < 3; ++i)
        bundle.AddPoint(0.3 * i, model->Evaluate(0.3 * i, truth));
    Fit(*model, truth);
    EXPECT_EQ(fit.GetStatus(), 10);
    // The mean square error is still worked out for the start values, which are the truth, so it
    // is 0 even though the fit was refused. A mean square error of 0 alone therefore does not show
    // that a fit succeeded; the status does.
    EXPECT_EQ(fit.GetMeanSquareError(), 0.0);
    for (const CurveFitParameter& r : fit.GetParameters())
        EXPECT_TRUE(std::isnan(r.error));
}

TEST_F(CurveFitTest, ParameterFittedToZeroRejectsEveryError)
{
    auto quadratic = CreateCurveFitFunction(CurveFitPolynomial);
    quadratic->SetTermCount(3);
    // The points are symmetric about x = 0, since both i² and the alternating offset of 0.1 are
    // the same for i and -i. The best linear term is therefore 0, while the offset leaves scatter
    // and so an error above 0 for that term.
    for (int i = -10; i <= 10; ++i)
        bundle.AddPoint(i, 2.0 + 0.5 * i * i + (i % 2 == 0 ? 0.1 : -0.1));
    Fit(*quadratic, Records({1, 1, 1}));
    const CurveFitParameters p = fit.GetParameters();
    EXPECT_NEAR(p[1].value, 0.0, 1e-6);
    // The allowed error follows from the size of the value, so a parameter at about 0 allows
    // practically none and its error is rejected. One rejected error turns all of them into NaN,
    // though the fitted values stay usable, as the x² term shows.
    for (const CurveFitParameter& r : p)
        EXPECT_TRUE(std::isnan(r.error));
    EXPECT_NEAR(p[2].value, 0.5, 1e-3);
}

// Standard errors are judged against their own values, not against 2^-52: the x² term of a
// quadratic over x in the thousands has an error far below 2^-52 that is still exact.
TEST_F(CurveFitTest, TinyErrorsOfSmallUnitsAreKept)
{
    // x = 250 i for i = 0 .. 20; the scatter is a fixed pattern of a few 1e-9.
    const int n = 21;
    const double step = 250.0;
    const double truth[] = {0.002, 3e-7, 4e-11};
    for (int i = 0; i < n; ++i) {
        const double x = step * i;
        // The factor runs through -2, 0, 2, -1, 1 and repeats every five points. The scatter is
        // small but never vanishes, which keeps the expected errors above 0.
        const double scatter = 1e-9 * ((i * 7) % 5 - 2);
        bundle.AddPoint(x, truth[0] + truth[1] * x + truth[2] * x * x + scatter);
    }
    auto quadratic = CreateCurveFitFunction(CurveFitPolynomial);
    quadratic->SetTermCount(3);
    Fit(*quadratic, Records({0.001, 1e-7, 1e-11}));
    ASSERT_GE(fit.GetStatus(), 1);
    ASSERT_LE(fit.GetStatus(), 3);

    // Linear least squares in closed form, over u = x / 250 = i so that the normal equations are
    // well conditioned: A = UᵀU, the covariance is s² A⁻¹ and a coefficient of u^k is that of
    // x^k times 250^k.
    long double a[3][3] = {};
    long double rhs[3] = {};
    for (int i = 0; i < n; ++i) {
        const long double u[3] = {1.0L, (long double)i, (long double)i * i};
        for (int r = 0; r < 3; ++r) {
            rhs[r] += u[r] * bundle.ys[std::size_t(i)].ToDouble();
            for (int c = 0; c < 3; ++c)
                a[r][c] += u[r] * u[c];
        }
    }
    // The inverse by cofactors.
    const auto cofactor = [&](int r, int c) {
        // The wrapped indices carry the sign of the cofactor with them. For r = 0 and c = 1 they
        // are rows 1, 2 and columns 2, 0, giving a12 · a20 - a10 · a22, which is already the
        // negated minor. Adding a sign factor would make it wrong.
        const int r0 = (r + 1) % 3, r1 = (r + 2) % 3, c0 = (c + 1) % 3, c1 = (c + 2) % 3;
        return a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0];
    };
    const long double det =
        a[0][0] * cofactor(0, 0) + a[0][1] * cofactor(0, 1) + a[0][2] * cofactor(0, 2);
    long double inverse[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inverse[r][c] = cofactor(c, r) / det;
    long double coefficient[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            coefficient[r] += inverse[r][c] * rhs[c];
    long double sse = 0.0L;
    for (int i = 0; i < n; ++i) {
        const long double r = bundle.ys[std::size_t(i)].ToDouble() - coefficient[0] -
                              coefficient[1] * i - coefficient[2] * (long double)i * i;
        sse += r * r;
    }
    // Three coefficients were fitted, so 21 - 3 = 18 degrees of freedom are left. The fit scales
    // its errors the same way, and dividing by n here would put the expected errors about 7 % too
    // low.
    const long double spread = std::sqrt(sse / (n - 3));

    const CurveFitParameters p = fit.GetParameters();
    ASSERT_EQ(p.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // Converts from units of i back to units of x: 1, 250 and 62500 for the three terms. Value
        // and error of a term are divided by the same factor.
        const long double unit = std::pow((long double)step, (long double)k);
        const double value = double(coefficient[k] / unit);
        const double error = double(spread * std::sqrt(inverse[k][k]) / unit);
        // Compared as a ratio, because the coefficients run from about 1e-3 down to 1e-11. An
        // absolute tolerance of 1e-6 would accept nearly anything for the two small ones.
        EXPECT_NEAR(p[std::size_t(k)].value / value, 1.0, 1e-6) << "p" << k;
        ASSERT_FALSE(std::isnan(p[std::size_t(k)].error)) << "p" << k;
        EXPECT_NEAR(p[std::size_t(k)].error / error, 1.0, 1e-5) << "p" << k;
    }
    // The case that was lost: the x² term's error lies below 2^-52 in absolute terms.
    EXPECT_LT(p[2].error, std::numeric_limits<double>::epsilon());
}

// The limit keeps only the leading digit of the value, drops its sign and multiplies by ten:
// 0.0345 gives 0.03 · 10 = 0.3, 345 gives 300 · 10 = 3000, and 9.99 gives 90 and not 100. Zero,
// infinities and NaN give 0.
TEST(CurveFitErrorLimit, TenTimesTheFirstSignificantDigitAndNothingForNonFiniteValues)
{
    struct Case {
        double value;
        double limit;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0345, 0.3}, {345.0, 3000.0}, {-345.0, 3000.0}, {0.0, 0.0},  {1.0, 10.0},
        {9.99, 90.0},  {1e300, 1e301},  {inf, 0.0},       {-inf, 0.0}, {NaN, 0.0},
    };
    for (const Case& c : cases) {
        const double limit = ZCurveFit::ErrorLimit(c.value);
        // A limit of 0 has to be compared directly, as the ratio would divide by 0. The others use
        // the ratio so that one tolerance suits both 0.3 and 1e301.
        if (c.limit == 0.0)
            EXPECT_EQ(limit, 0.0) << c.value;
        else
            EXPECT_NEAR(limit / c.limit, 1.0, 1e-12) << c.value;
    }
}

TEST_F(CurveFitTest, AllParametersFixed)
{
    auto model = CreateCurveFitFunction(CurveFitExponentialNatural);
    for (int i = 0; i < 10; ++i)
        bundle.AddPoint(i, 1.0 + i);
    CurveFitParameters fixed = Records({1.0, 2.0, 0.5});
    for (CurveFitParameter& r : fixed)
        r.fixed = true;
    Fit(*model, fixed);
    // With nothing to adjust, the fit still counts as completed, and a curve exists to draw. The
    // mean square error is taken at the given values, over all 10 points.
    EXPECT_EQ(fit.GetStatus(), 3);
    const CurveFitParameters p = fit.GetParameters();
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_EQ(p[k].value, fixed[k].value);
    double sse = 0.0;
    for (int i = 0; i < 10; ++i)
        sse += std::pow(model->Evaluate(i, fixed) - (1.0 + i), 2);
    EXPECT_NEAR(fit.GetMeanSquareError(), sse / 10, 1e-12);
}

TEST_F(CurveFitTest, TinyPatienceStopsAtTheCallLimit)
{
    auto model = CreateCurveFitFunction(CurveFitGaussian);
    const CurveFitParameters truth = Records({3.0, 5.0, 1.2, 0.5});
    for (int i = 0; i < 100; ++i)
        bundle.AddPoint(0.1 * i, model->Evaluate(0.1 * i, truth) + 0.01 * std::cos(i));
    // The lowest patience in these tests, combined with a start far from the truth, so the
    // evaluation limit is reached before the fit converges. Status 5 reports that ending; it lies
    // outside the converged range of 1 to 3.
    fit.SetPatience(1);
    Fit(*model, Records({1.0, 3.0, 3.0, 0.0}));
    EXPECT_EQ(fit.GetStatus(), 5);
    EXPECT_EQ(fit.GetPatience(), 1);
}

TEST_F(CurveFitTest, NoModelMatchIsReportedOnlyAsFinished)
{
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(i, i);
    auto model = CreateCurveFitFunction(CurveFitGaussian);
    Fit(*model, Records({1, 2})); // two records for a four-parameter model
    // No run takes place, so the status stays at 12, the same number that is seen during a run.
    // IsRunning is what tells the two apart. The single finished completion still arrives, without
    // the one that carries an evaluation count.
    EXPECT_EQ(fit.GetStatus(), 12);
    EXPECT_FALSE(fit.IsRunning());
    const auto completions = bundle.Completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(completions[0].finished);
}

TEST_F(CurveFitTest, CompletionsArriveInOrderOnTheOwnersThread)
{
    for (int i = 0; i < 4; ++i)
        bundle.AddPoint(i, 3.0 * i);
    auto line = Line();
    Fit(*line, Records({0, 0}));
    const auto completions = bundle.Completions();
    ASSERT_EQ(completions.size(), 2u);
    // The evaluation report has to come before the finished completion, because an owner may take
    // the finished one as the end of the run. Both are delivered on the thread that made the
    // worker.
    EXPECT_FALSE(completions[0].finished);
    EXPECT_EQ(completions[0].evaluations, 0); // the closed-form line evaluates nothing
    EXPECT_TRUE(completions[1].finished);
    for (const auto& c : completions)
        EXPECT_EQ(c.thread, QThread::currentThread());
}

// Does without the fixture, so no queue is made for this thread before the worker is constructed.
// With no queue to post to, both completions are called directly on the worker's thread, and the
// receiver must be ready for that.
TEST(CurveFitWithoutQueue, CompletionsRunOnTheWorkerThread)
{
    FakeBundle2D bundle;
    ZCurveFit fit(&bundle);
    for (int i = 0; i < 4; ++i)
        bundle.AddPoint(i, 3.0 * i);
    auto line = CreateCurveFitFunction(CurveFitPolynomial);
    line->SetTermCount(2);
    fit.SetBundle(&bundle);
    fit.SetFunction(line.get());
    fit.SetParameters(Records({0, 0}));
    fit.Start();
    ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == 1; }));
    const auto completions = bundle.Completions();
    ASSERT_EQ(completions.size(), 2u);
    // The second check matters as much as the first: both completions come from one and the same
    // thread, which keeps them in order without a queue.
    EXPECT_NE(completions[0].thread, QThread::currentThread());
    EXPECT_EQ(completions[1].thread, completions[0].thread);
}

TEST_F(CurveFitTest, CancelledFitReportsStatus11WithBothCompletions)
{
    GatedModel model;
    for (int i = 0; i < 50; ++i)
        bundle.AddPoint(0.1 * i, 2.0 * std::exp(-0.5 * 0.1 * i) + 1.0);
    fit.SetBundle(&bundle);
    fit.SetFunction(&model);
    fit.SetParameters(Records({1.0, 1.0, 1.0}));
    fit.Start();
    ASSERT_TRUE(WaitUntil([&] { return model.entered.load() > 0; }));
    EXPECT_EQ(fit.GetStatus(), 12);
    EXPECT_TRUE(fit.IsRunning());
    // The parameters are not locked while the fit runs: they are the ones before the fit.
    EXPECT_EQ(fit.GetParameters()[0].value, 1.0);
    // Cancel is called while the evaluation is held at the gate, and the gate opens only
    // afterwards. In the other order the fit might converge before the request arrived and the
    // test would pass or fail by chance.
    fit.Cancel();
    model.gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == 1; }));
    EXPECT_EQ(fit.GetStatus(), 11);
    EXPECT_FALSE(fit.IsRunning());
    // A cancelled run leaves no quality figures behind: the mean square error and each parameter's
    // error are NaN, so an interrupted fit cannot be mistaken for a finished one.
    EXPECT_TRUE(std::isnan(fit.GetMeanSquareError()));
    const auto completions = bundle.Completions();
    ASSERT_EQ(completions.size(), 2u);
    EXPECT_FALSE(completions[0].finished);
    EXPECT_TRUE(completions[1].finished);
    for (const CurveFitParameter& r : fit.GetParameters())
        EXPECT_TRUE(std::isnan(r.error));
}

TEST_F(CurveFitTest, ParametersCanBeReadWhileTheFitRuns)
{
    GatedModel model;
    for (int i = 0; i < 50; ++i)
        bundle.AddPoint(0.1 * i, std::exp(-0.1 * i));
    fit.SetBundle(&bundle);
    fit.SetFunction(&model);
    fit.SetParameters(Records({0.5, 2.0, 0.5}));
    fit.Start();
    ASSERT_TRUE(WaitUntil([&] { return model.entered.load() > 0; }));
    std::atomic<bool> read{false};
    // The read is made on a second thread so that the test itself cannot hang. If GetParameters
    // waited for the run, this thread would block while the test could still open the gate.
    std::thread reader([&] {
        fit.GetParameters();
        read = true;
    });
    const bool returned = WaitUntil([&] { return read.load(); }, 5000);
    // The gate is opened and the reader joined before the result is checked. A blocked reader can
    // then finish, and no assertion can leave the test while the thread is joinable, which would
    // end the process.
    model.gate.Open();
    reader.join();
    EXPECT_TRUE(returned);
    ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == 1; }));
    EXPECT_NEAR(fit.GetParameters()[1].value, 1.0, 1e-6);
}

TEST_F(CurveFitTest, RestartNeverTouchesThePointsOfARunStillReadingThem)
{
    // The run is held inside an evaluation after it was cancelled; a new start must wait for it,
    // however long, before it reads the points again.
    TestSupport::LogCapture log;
    GatedModel model;
    for (int i = 0; i < 50; ++i)
        bundle.AddPoint(0.1 * i, std::exp(-0.1 * i));
    fit.SetBundle(&bundle);
    fit.SetFunction(&model);
    fit.SetParameters(Records({0.5, 2.0, 0.5}));
    fit.Start();
    ASSERT_TRUE(WaitUntil([&] { return model.entered.load() > 0; }));
    fit.Cancel();
    // Start below blocks this thread until the cancelled run has ended, so the gate has to be
    // opened from another one. The opener waits for the message about the 5000 ms, which proves
    // that Start keeps waiting after its first limit. If the message never comes, the gate opens
    // after 30 s and the test fails instead of hanging.
    std::thread opener([&] {
        WaitUntil([&] { return log.HasFragment(QStringLiteral("did not stop within 5000 ms")); },
                  30000);
        model.gate.Open();
    });
    // -1 means that the second start read nothing, a positive number that it read during an
    // evaluation. Only 0 passes: points were read and no evaluation was under way.
    int inFlightAtRead = -1;
    // Installed after the first start, whose read is of no interest here. The hook runs within the
    // second Start, and the opener is joined before the value is checked.
    bundle.onRead = [&](int, int) { inFlightAtRead = model.inFlight.load(); };
    fit.Start();
    opener.join();
    EXPECT_EQ(inFlightAtRead, 0);
    // The cancelled run and the new one each deliver a finished completion, hence 2. The second
    // converges to the amplitude of 1 used for the points, which shows that the cancelled run did
    // not spoil its data.
    ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() == 2; }));
    EXPECT_NEAR(fit.GetParameters()[1].value, 1.0, 1e-6);
}

TEST_F(CurveFitTest, PointsAreReadInBlocks)
{
    for (int i = 0; i < 25000; ++i)
        bundle.AddPoint(i, 0.5 * i + 3);
    auto line = Line();
    Fit(*line, Records({0, 0}));
    // Each pair is a start index and a count. 25000 points give two full blocks of 10000 and a
    // last one cut to the remaining 5000, with no gap, no overlap and no empty block at the end.
    EXPECT_EQ(bundle.Reads(),
              (std::vector<std::pair<int, int>>{{0, 10000}, {10000, 10000}, {20000, 5000}}));
    EXPECT_NEAR(fit.GetParameters()[1].value, 0.5, 1e-9);
}

// A read that fails, or a fit that runs out of memory, ends the fit as one whose points could
// not be read.
TEST_F(CurveFitTest, FailedReadEndsTheFitAndSaysSo)
{
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(i, i);
    auto line = Line();
    OutOfMemoryLine outOfMemory;
    // Three ways to fail: reads that fail, reads that return too little, and a model that throws
    // bad_alloc. Both read settings are assigned on each pass, so one mode does not leak into the
    // next.
    for (int mode = 0; mode < 3; ++mode) {
        bundle.failReads = mode == 0 ? 4 : 0;
        bundle.shortReads = mode == 1;
        const int before = bundle.finishedCount.load();
        const std::size_t completionsBefore = bundle.Completions().size();
        if (mode == 2)
            Fit(outOfMemory, Records({0, 0}));
        else
            Fit(*line, Records({0, 0}));
        EXPECT_EQ(fit.GetStatus(), 10) << mode;
        EXPECT_FALSE(fit.IsRunning()) << mode;
        EXPECT_EQ(bundle.finishedCount.load(), before + 1);
        const auto completions = bundle.Completions();
        // Exactly one completion, the finished one: a fit that failed this way reports no
        // evaluation count. The owner still learns that it ended, and status 10 tells that there
        // is no curve.
        ASSERT_EQ(completions.size(), completionsBefore + 1);
        EXPECT_TRUE(completions.back().finished);
    }
}

TEST_F(CurveFitTest, PointsLeftOut)
{
    // Each case adds one point far off the line y = 2x + 1; only a point left out keeps the
    // fitted line exact.
    ZDataValue imaginary;
    // The number is as large as in the other cases, so it would bend the line if the kind in the
    // header were ignored.
    imaginary.header = ZDataValue::KindImaginary;
    imaginary.number = 40.0;
    const double big = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        ZDataValue x, y;
        bool skipPreview;
        bool leftOut;
    };
    // The extra point at x = 2.5 has y = 40 where the line has 6, so using it moves the fit
    // visibly. A flag on either coordinate is enough to leave a point out. Unknown header bits do
    // not leave it out, and a preview point is dropped only if skipping is switched on.
    const Case cases[] = {
        {"excluded y", ZDataValue(2.5), ZDataValue(ZDataValue::ExcludedFlag, 40.0), false, true},
        {"excluded x", ZDataValue(ZDataValue::ExcludedFlag, 2.5), ZDataValue(40.0), false, true},
        {"empty y", ZDataValue(2.5), ZDataValue(), false, true},
        {"NaN x", ZDataValue(NaN), ZDataValue(40.0), false, true},
        {"infinite y", ZDataValue(2.5), ZDataValue(HUGE_VAL), false, true},
        {"largest double", ZDataValue(2.5), ZDataValue(-big), false, true},
        {"imaginary y", ZDataValue(2.5), imaginary, false, true},
        {"unusable bits", ZDataValue(2.5), ZDataValue(0x10000000u, 40.0), false, false},
        {"preview, skipped", ZDataValue(ZDataValue::PreviewFlag, 2.5), ZDataValue(40.0), true,
         true},
        {"preview, kept", ZDataValue(ZDataValue::PreviewFlag, 2.5), ZDataValue(40.0), false, false},
        {"plain", ZDataValue(2.5), ZDataValue(40.0), false, false},
    };
    auto line = Line();
    for (const Case& c : cases) {
        bundle.xs.clear();
        bundle.ys.clear();
        bundle.errors.clear();
        for (int i = 0; i < 5; ++i)
            bundle.AddPoint(i, 2.0 * i + 1);
        bundle.AddPoint(c.x, c.y);
        fit.SetSkipPreviewPoints(c.skipPreview);
        Fit(*line, Records({0, 0}));
        const CurveFitParameters p = fit.GetParameters();
        // Both parameters have to match, as an extra point could change one of them only slightly.
        const bool exact = std::fabs(p[1].value - 2.0) < 1e-9 && std::fabs(p[0].value - 1.0) < 1e-9;
        EXPECT_EQ(exact, c.leftOut) << c.name;
        if (c.leftOut) {
            // The mean square error must pass over the same points as the fit. Had the left-out
            // point been counted here, its distance of 34 would show at once.
            EXPECT_NEAR(fit.GetMeanSquareError(), 0.0, 1e-20) << c.name;
        }
    }
}

TEST_F(CurveFitTest, SelectedPointsOnlyWhenTheSelectionIsInUse)
{
    ZSelection valueRange;
    valueRange.Type = ZSelection::ValueRange;
    valueRange.BeginValue = ZDataValue(0.0);
    valueRange.EndValue = ZDataValue(2.0);
    ZSelection emptyRange = valueRange;
    // A range without an end value counts as empty, whether or not it is active.
    emptyRange.EndValue = ZDataValue();
    ZSelection active = valueRange;
    active.Active = true;

    struct Case {
        const char* name;
        int inputs;
        std::vector<ZSelection> onX, onY;
        bool inUse;
    };
    // The table pins down the rule: the selection on y has to be active, and at least one of the
    // two axes needs a selection that is not empty. An active selection on x alone is not enough,
    // and a bundle with a single input never uses selections.
    const Case cases[] = {
        {"no selections", 2, {}, {}, false},
        {"active on y", 2, {}, {active}, true},
        {"inactive on y", 2, {}, {valueRange}, false},
        {"on x, y has none", 2, {active}, {}, false}, // the stand-in for y is inactive
        {"on x, y active but empty",
         2,
         {active},
         {[&] {
             ZSelection s = emptyRange;
             s.Active = true;
             return s;
         }()},
         true},
        {"empty on both",
         2,
         {emptyRange},
         {[&] {
             ZSelection s = emptyRange;
             s.Active = true;
             return s;
         }()},
         false},
        {"one input", 1, {}, {active}, false},
    };
    auto line = Line();
    for (const Case& c : cases) {
        bundle.xs.clear();
        bundle.ys.clear();
        bundle.errors.clear();
        // Points 0..2 lie on y = x and carry the selected bit; 3..5 lie elsewhere.
        for (int i = 0; i < 3; ++i)
            bundle.AddPoint(ZDataValue(ZDataValue::SelectedFlag, i), ZDataValue(double(i)));
        for (int i = 3; i < 6; ++i)
            bundle.AddPoint(i, 10.0 - i);
        bundle.inputCount = c.inputs;
        bundle.selections[0] = c.onX;
        bundle.selections[1] = c.onY;
        Fit(*line, Records({0, 0}));
        // The three marked points give a slope of exactly 1. All six together give 22.5 / 17.5,
        // about 1.29, so the slope tells which set was fitted.
        const bool selectedOnly = std::fabs(fit.GetParameters()[1].value - 1.0) < 1e-9;
        EXPECT_EQ(selectedOnly, c.inUse) << c.name;
    }
}

TEST_F(CurveFitTest, DateTimeOffsetsAreTakenOff)
{
    const double epoch = 1.7e9;
    for (int i = 0; i < 5; ++i)
        bundle.AddPoint(epoch + i, 4.0 * i + 2);
    // Index 0 is the offset of x. With it taken off, the fit sees x = 0 to 4 and an intercept of
    // 2. Left in, the intercept would be 2 - 4 · 1.7e9 = -6.8e9, and the sums of squares near 3e18
    // would lose the small differences between the points.
    bundle.timeOffset[0] = epoch;
    auto line = Line();
    Fit(*line, Records({0, 0}));
    EXPECT_NEAR(fit.GetParameters()[0].value, 2.0, 1e-9);
    EXPECT_NEAR(fit.GetParameters()[1].value, 4.0, 1e-9);
}

TEST_F(CurveFitTest, GuessedRecordsRestartFromTheGivenValues)
{
    // Data without usable points: the guesses run on empty statistics and the fit reports
    // improper input; records without the guess flag keep the previous result.
    auto model = CreateCurveFitFunction(CurveFitGaussian);
    const CurveFitParameters truth = Records({3.0, 5.0, 1.2, 0.5});
    for (int i = 0; i < 100; ++i)
        bundle.AddPoint(0.1 * i, model->Evaluate(0.1 * i, truth) + 0.001 * std::sin(i));
    CurveFitParameters start = Records({1.0, 4.0, 1.0, 0.0});
    // Only p0 is guessed, so the second start can show both behaviours side by side: p0 returns to
    // its given 1.0 and p1 keeps what the first fit found.
    start[0].guess = true;
    Fit(*model, start);
    CurveFitParameters after = fit.GetParameters();
    // A fatal check, because the later comparison with 1.0 proves a reset only if the first fit
    // really moved p0 away from it.
    ASSERT_NEAR(after[0].value, 3.0, 0.01);
    // A second start on data of one point: p0 is reset to its given value 1.0 before the fit.
    bundle.xs.resize(1);
    bundle.ys.resize(1);
    bundle.errors.resize(1);
    const int before = bundle.finishedCount.load();
    fit.Start();
    ASSERT_TRUE(WaitUntil([&] { return bundle.finishedCount.load() > before; }));
    EXPECT_EQ(fit.GetStatus(), 10);
    const CurveFitParameters second = fit.GetParameters();
    EXPECT_EQ(second[0].value, 1.0);
    // p1 was given as 4.0 and fitted to about 5, so equality with the earlier result shows that it
    // was carried over and not reset.
    EXPECT_EQ(second[1].value, after[1].value);
}

TEST_F(CurveFitTest, EventReactions)
{
    for (int i = 0; i < 4; ++i)
        bundle.AddPoint(i, 3.0 * i);
    auto line = Line();
    fit.SetBundle(&bundle);
    fit.SetFunction(line.get());
    fit.SetParameters(Records({0, 0}));
    FakeBundle2D other;
    // A start shows in the number of reads. As the points are read before the event returns, the
    // count can be compared right after raising and no step has to wait for its run.
    auto starts = [&] { return bundle.Reads().size(); };
    ZData::ZSelectionEventArgs selection;
    ZData::ZSelectionUpdatedEventArgs updated;

    struct Step {
        const char* name;
        std::function<void()> raise;
        bool starts;
    };
    // The order of the steps matters, since hasSelections is switched on in the middle and stays
    // on. The steps marked as elsewhere raise this bundle's event with another sender, which must
    // be ignored.
    const Step steps[] = {
        {"data changed", [&] { bundle.RaiseDataChanged(); }, true},
        {"selection updated", [&] { bundle.SelectionUpdated.Raise(bundle, updated); }, true},
        {"selection added", [&] { bundle.SelectionAdded.Raise(bundle, selection); }, false},
        {"activated, no selections", [&] { bundle.SelectionActivated.Raise(bundle, selection); },
         false},
        {"activated",
         [&] {
             bundle.hasSelections = true;
             bundle.SelectionActivated.Raise(bundle, selection);
         },
         true},
        {"activated elsewhere", [&] { bundle.SelectionActivated.Raise(other, selection); }, false},
        {"deactivated", [&] { bundle.SelectionDeactivated.Raise(bundle, selection); }, true},
        {"deactivated elsewhere", [&] { bundle.SelectionDeactivated.Raise(other, selection); },
         false},
        {"removed", [&] { bundle.SelectionRemoved.Raise(bundle, selection); }, true},
        {"removed elsewhere", [&] { bundle.SelectionRemoved.Raise(other, selection); }, false},
    };
    for (const Step& step : steps) {
        const std::size_t before = starts();
        step.raise();
        EXPECT_EQ(starts() > before, step.starts) << step.name;
    }

    ZData::ZDataBundleDeletedEventArgs deleted;
    // On this event the worker has to give up both its subscriptions and its pointer. Start then
    // reads nothing, where a kept pointer would lead into a deleted bundle.
    bundle.DataBundleDeleted.Raise(bundle, deleted);
    EXPECT_EQ(bundle.BundleDataChanged.Count(), 0u);
    EXPECT_EQ(bundle.SelectionRemoved.Count(), 0u);
    const std::size_t before = starts();
    fit.Start(); // no bundle any more
    EXPECT_EQ(starts(), before);
    // Runs started by the steps may still be going. They have to end before the line, which is
    // local to this test, is destroyed.
    ASSERT_TRUE(WaitUntil([&] { return !fit.IsRunning(); }));
}

TEST_F(CurveFitTest, SetBundleMovesTheSubscriptions)
{
    FakeBundle2D second;
    fit.SetBundle(&bundle);
    // The fixture already passed this bundle to the constructor. A count of 1 shows that setting
    // the same bundle again does not subscribe twice, which would start two fits per event.
    EXPECT_EQ(bundle.BundleDataChanged.Count(), 1u);
    EXPECT_EQ(bundle.ErrorOptionsChanged.Count(), 1u);
    fit.SetBundle(&second);
    EXPECT_EQ(bundle.BundleDataChanged.Count(), 0u);
    EXPECT_EQ(bundle.SelectionAdded.Count(), 0u);
    EXPECT_EQ(second.SelectionUpdated.Count(), 1u);
    // Unsubscribes from the second bundle as well. It is local and goes before the fixture's
    // worker, so the worker must not hold on to it past this point.
    fit.SetBundle(nullptr);
    EXPECT_EQ(second.DataBundleDeleted.Count(), 0u);
}

TEST_F(CurveFitTest, RestoredResultWithoutFitting)
{
    CurveFitParameters saved = Records({1.5, -2.0});
    saved[1].error = 0.25;
    // Puts back a stored result as it stands: status, errors, mean square error and correlation
    // are returned unchanged, none is recomputed or rejected, and no completion is sent because no
    // run took place.
    fit.SetParametersAndStatus(saved, 1, 0.04, -0.5);
    EXPECT_EQ(fit.GetStatus(), 1);
    EXPECT_EQ(fit.GetParameters()[1].error, 0.25);
    EXPECT_EQ(fit.GetMeanSquareError(), 0.04);
    EXPECT_EQ(fit.GetCorrelation(), -0.5);
    EXPECT_TRUE(bundle.Completions().empty());
}

} // namespace
