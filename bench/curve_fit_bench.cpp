// A four-parameter Gaussian fit of 10,000 points through the curve-fit worker (reading the
// points, guesses, the minimisation and the errors), beside the same minimisation on plain
// arrays from the same start (the same evaluations) and one evaluation pass of the model.
#include "data/bundles/curve_fit.h"
#include "data/bundles/curve_fit_guess.h"
#include "tests/support/data/fake_bundle_inputs.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int PointCount = 10000;

CurveFitParameters Truth()
{
    return {{3.0, 0, false, false},
            {50.0, 0, false, false},
            {8.0, 0, false, false},
            {0.5, 0, false, false}};
}

// The points of a noisy Gaussian, as a bundle that serves them from memory.
class MemoryBundle : public TestSupport::FakeBundleInputs<ZData::IDataBundleCurveFit> {
public:
    MemoryBundle()
    {
        GaussianFunc model;
        const CurveFitParameters truth = Truth();
        for (int i = 0; i < PointCount; ++i) {
            const double x = 0.01 * i;
            xs.emplace_back(x);
            ys.emplace_back(model.Evaluate(x, truth) + 0.01 * std::sin(12.9898 * i));
        }
    }
    QUuid GetBundleId() const override { return {}; }
    int GetCount() const override { return PointCount; }
    int GetPoints(int first, int& count, std::vector<ZDataValue>& x,
                  std::vector<ZDataValue>& y) override
    {
        x.assign(xs.begin() + first, xs.begin() + first + count);
        y.assign(ys.begin() + first, ys.begin() + first + count);
        return 0;
    }
    void OnCurveFitProgress(ZData::ZCurveFitUpdateCallbackArgs& args) override
    {
        evaluations = args.Evaluations;
    }
    void OnCurveFitFinished(ZData::ZCurveFitUpdateCallbackArgs&) override {}

    std::vector<ZDataValue> xs, ys;
    int evaluations = 0;
};

CurveFitParameters Start()
{
    CurveFitParameters start = {{1.0, 0, false, false},
                                {0.0, 0, false, true},
                                {0.0, 0, false, true},
                                {0.0, 0, false, false}};
    return start;
}

bool CloseToTruth(const CurveFitParameters& p)
{
    const CurveFitParameters truth = Truth();
    for (std::size_t k = 0; k < truth.size(); ++k) {
        if (std::fabs(std::fabs(p[k].value) - truth[k].value) > 0.01)
            return false;
    }
    return true;
}

void GaussianFitThroughTheWorker(benchmark::State& state)
{
    MemoryBundle bundle;
    GaussianFunc model;
    ZCurveFit fit(&bundle);
    fit.SetBundle(&bundle);
    fit.SetFunction(&model);
    fit.SetParameters(Start());
    fit.Start();
    fit.wait();
    if (fit.GetStatus() < 1 || fit.GetStatus() > 3 || !CloseToTruth(fit.GetParameters())) {
        state.SkipWithError("the Gaussian fit did not converge");
        return;
    }
    for (auto _ : state) {
        fit.SetParameters(Start());
        fit.Start();
        fit.wait();
    }
    state.counters["evaluations"] = bundle.evaluations;
    state.SetItemsProcessed(state.iterations() * PointCount);
}
// Timed by the clock, as the user waits for the fit; the CPU column counts the worker thread too.
BENCHMARK(GaussianFitThroughTheWorker)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The same fit with the minimiser on plain arrays: what the worker adds is the difference.
class PlainGaussian : public lmmin {
public:
    PlainGaussian(const MemoryBundle& bundle)
    {
        for (int i = 0; i < PointCount; ++i) {
            x.push_back(bundle.xs[i].number);
            y.push_back(bundle.ys[i].number);
        }
    }
    void evaluate(const double* p, int m, double* residuals, int&) override
    {
        for (int i = 0; i < m; ++i) {
            const double d = x[i] - p[1];
            residuals[i] = y[i] - (p[0] * std::exp(-d * d / (2 * p[2] * p[2])) + p[3]);
        }
    }
    std::vector<double> x, y;
};

void ReferenceMinimiserOnPlainArrays(benchmark::State& state)
{
    MemoryBundle bundle;
    PlainGaussian plain(bundle);
    // Starting exactly where the worker's guesses start, the mean and spread of x summed as the
    // worker sums them, so that both minimisations take the same steps and evaluations.
    CurveFitSamples samples;
    samples.x = plain.x.data();
    samples.y = plain.y.data();
    samples.count = PointCount;
    double sum = 0.0;
    for (double x : plain.x)
        sum += x;
    samples.meanX = sum / PointCount;
    double squares = 0.0;
    for (double x : plain.x)
        squares += (x - samples.meanX) * (x - samples.meanX);
    samples.sdX = std::sqrt(squares / (PointCount - 1));
    CurveFitParameters start = Start();
    ApplyInitialGuesses(CurveFitGaussian, samples, start);
    LmControl control;
    control.patience = 10000;
    std::vector<double> errors;
    int evaluations = 0;
    for (auto _ : state) {
        double p[4] = {start[0].value, start[1].value, start[2].value, start[3].value};
        const LmStatus status = plain.Minimize(4, p, PointCount, control, errors);
        evaluations = status.evaluations;
        benchmark::DoNotOptimize(p);
    }
    state.counters["evaluations"] = evaluations;
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(ReferenceMinimiserOnPlainArrays)->Unit(benchmark::kMillisecond);

void ReferenceOneModelPass(benchmark::State& state)
{
    MemoryBundle bundle;
    GaussianFunc model;
    const CurveFitParameters truth = Truth();
    std::vector<double> x;
    for (const ZDataValue& v : bundle.xs)
        x.push_back(v.number);
    for (auto _ : state) {
        double sum = 0.0;
        for (double xi : x)
            sum += model.Evaluate(xi, truth);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * PointCount);
}
BENCHMARK(ReferenceOneModelPass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
