// Painting spectra: one spectrum renderer on a data area of 1200 x 700 pixels paints a whole
// spectrum of 3648 points (and of 2048 and 10000), from its first point until nothing is left,
// as it does each time a new spectrum replaces the last; time per spectrum and spectra painted
// per second, beside the same points mapped and drawn as one polyline.
#include "bench/bench_spectrum.h"
#include "bench/bench_support.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int Width = 1200;
constexpr int Height = 700;
using Bench::FirstWavelength;
using Bench::LastWavelength;

void BM_PaintWholeSpectrum(benchmark::State& state)
{
    Bench::PaintWholeSpectra(state, Width, Height);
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
    Bench::SpectrumPoints bundle(points);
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
    return Bench::RunSpectrumBenchmarks(argc, argv);
}
