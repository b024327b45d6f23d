// Painting spectra: one spectrum renderer on a data area of 1200 x 700 pixels paints a whole
// spectrum of 3648 points (and of 2048 and 10000), from its first point until nothing is left,
// as it does each time a new spectrum replaces the last; time per spectrum and spectra painted
// per second, beside the same points mapped and drawn as one polyline.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "bench/bench_plot_area.h"
#include "bench/bench_support.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "resources/resources.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 1200;
constexpr int Height = 700;
constexpr double FirstWavelength = 350.0;
constexpr double LastWavelength = 1000.0;

// An emission spectrum: a few lines on a low, noisy floor, 0 to 100.
double Intensity(double nm, int i)
{
    double value = 2.0 + 0.5 * std::sin(i * 12.9898);
    for (double line : {434.0, 486.1, 656.3})
        value += 90.0 * std::exp(-(nm - line) * (nm - line) / 2.0);
    return value;
}

// One spectrum served from memory, wavelengths evenly spaced.
class SpectrumBundle : public Bench::MemoryPoints {
public:
    explicit SpectrumBundle(int points)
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

struct Graph {
    explicit Graph(int points) : bundle(points)
    {
        renderer = std::make_unique<SpectrometerTwoDimensionDataRender>(
            plotArea.dataArea, &bundle, nullptr, plotArea.xAxis, plotArea.yAxis, &plotArea, nullptr,
            true, false, nullptr);
        renderer->FitToDataArea();
        target.fill(Qt::white);
    }
    // A new spectrum in place of the last: painted from the first point to the last.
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

    Bench::BenchPlotArea plotArea{Width, Height, FirstWavelength, LastWavelength, 0.0, 100.0};
    SpectrumBundle bundle;
    std::unique_ptr<SpectrometerTwoDimensionDataRender> renderer;
    QImage target{Width, Height, QImage::Format_ARGB32_Premultiplied};
};

void BM_PaintWholeSpectrum(benchmark::State& state)
{
    const int points = int(state.range(0));
    Graph graph(points);
    int paints = 0;
    for (auto _ : state)
        paints = graph.PaintWhole();
    state.SetItemsProcessed(state.iterations());
    state.counters["points"] = points;
    state.counters["paints_per_spectrum"] = paints;
    state.counters["spectra_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintWholeSpectrum)
    ->ArgName("points")
    ->Arg(2048)
    ->Arg(3648)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// Reference: the same points mapped the same way and drawn as one antialiased polyline in a
// one-pixel pen.
void BM_OnePolyline(benchmark::State& state)
{
    const int points = int(state.range(0));
    SpectrumBundle bundle(points);
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const double xScale = Width / (LastWavelength - FirstWavelength);
    const double yScale = Height / 100.0;
    for (auto _ : state) {
        QPolygonF line;
        line.reserve(points);
        for (int i = 0; i < points; ++i)
            line.append(QPointF((bundle.xs[size_t(i)].ToDouble() - FirstWavelength) * xScale,
                                Height - bundle.ys[size_t(i)].ToDouble() * yScale));
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(
            QPen(QColor(0x5F, 0x3F, 0x80), 0, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.drawPolyline(line);
    }
    state.counters["points"] = points;
    state.counters["spectra_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OnePolyline)->ArgName("points")->Arg(3648)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The marker's label text comes from the string table.
    InitLumetraResources();
    SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
    ZResourceManager::LoadStringTable(QStringLiteral("Lumetra"));
    return Bench::RunAll(argc, argv);
}
