// What the spectrum painting benchmarks share: an emission spectrum of a given number of points
// served from memory, and one spectrum renderer on a data area of a given size that paints a
// whole spectrum from its first point to its last, as it does when a new spectrum replaces the
// last one.
#pragma once

#include "app/graphs/spectrometer_curve_renderer.h"
#include "bench/bench_plot_area.h"
#include "bench/bench_support.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "resources/resources.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <memory>

namespace Bench {

constexpr double FirstWavelength = 350.0;
constexpr double LastWavelength = 1000.0;

// An emission spectrum: a few lines on a low, noisy floor, 0 to 100.
inline double Intensity(double nm, int i)
{
    double value = 2.0 + 0.5 * std::sin(i * 12.9898);
    for (double line : {434.0, 486.1, 656.3})
        value += 90.0 * std::exp(-(nm - line) * (nm - line) / 2.0);
    return value;
}

// One spectrum served from memory, wavelengths evenly spaced.
class SpectrumPoints : public MemoryPoints {
public:
    explicit SpectrumPoints(int points)
    {
        const double step = (LastWavelength - FirstWavelength) / (points - 1);
        for (int i = 0; i < points; ++i) {
            const double nm = FirstWavelength + i * step;
            xs.emplace_back(nm);
            ys.emplace_back(Intensity(nm, i));
        }
    }
    bool IsAnyInputLive() const override { return true; }
};

struct SpectrumGraph {
    SpectrumGraph(int points, int width, int height)
        : plotArea(width, height, FirstWavelength, LastWavelength, 0.0, 100.0), bundle(points),
          target(width, height, QImage::Format_ARGB32_Premultiplied)
    {
        renderer = std::make_unique<SpectrometerTwoDimensionDataRender>(
            plotArea.dataArea, &bundle, nullptr, plotArea.xAxis, plotArea.yAxis, &plotArea, nullptr,
            true, false, nullptr);
        renderer->FitToDataArea();
        target.fill(Qt::white);
    }
    // A new spectrum in place of the last: painted from the first point to the last; the number
    // of paints it took.
    int PaintWhole()
    {
        renderer->RestartPainting();
        int paints = 0;
        do {
            QPainter painter(&target);
            QStyleOptionGraphicsItem option;
            renderer->paint(&painter, &option, nullptr);
            ++paints;
        } while (renderer->GetNextIndex() <= renderer->GetLastIndex());
        return paints;
    }

    BenchPlotArea plotArea;
    SpectrumPoints bundle;
    std::unique_ptr<SpectrometerTwoDimensionDataRender> renderer;
    QImage target;
};

// Whole spectra of state.range(0) points painted one after another: time per spectrum, the paints
// each took and spectra painted per second.
inline void PaintWholeSpectra(benchmark::State& state, int width, int height)
{
    const int points = int(state.range(0));
    SpectrumGraph graph(points, width, height);
    int paints = 0;
    for (auto _ : state)
        paints = graph.PaintWhole();
    state.SetItemsProcessed(state.iterations());
    state.counters["points"] = points;
    state.counters["paints_per_spectrum"] = paints;
    state.counters["spectra_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The main of a spectrum painting program: an offscreen application with the English string table,
// which the marker's label and the run names come from, then the benchmarks asked for.
inline int RunSpectrumBenchmarks(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitLumetraResources();
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
    ZResourceManager::LoadStringTable(QStringLiteral("Lumetra"));
    return RunAll(argc, argv);
}

} // namespace Bench
