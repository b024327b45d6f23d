// Painting a recording: a 1,000,000-point curve on a data area of 1200 x 700 pixels. Appending
// 1,000 points to the painted curve repaints only the new ones (time and points per step), beside
// a full repaint of the same curve; a full repaint of a noisy, evenly spaced curve thins it to a
// few vertices per pixel column (vertices and width reported), beside drawing every one of its
// segments in one call.
#include "bench/bench_plot_area.h"
#include "bench/bench_support.h"
#include "graph/framework/render/two_dimension_data_render.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 1200;
constexpr int Height = 700;
constexpr int CurvePoints = 1000000;
constexpr int AppendPoints = 1000;
constexpr double XStep = 0.001;

// A noisy signal: a slow wave with fast noise on it, 0 to 100.
double Signal(int i)
{
    const double x = i * XStep;
    return 50.0 + 30.0 * std::sin(x * 0.02) + 15.0 * std::sin(i * 12.9898) * std::cos(i * 4.1414);
}

// The points of a curve served from memory, evenly spaced in x.
class MemoryBundle : public Bench::MemoryPoints {
public:
    void Append(int count)
    {
        const int first = int(xs.size());
        for (int i = first; i < first + count; ++i) {
            xs.emplace_back(i * XStep);
            ys.emplace_back(Signal(i));
        }
    }
    bool IsAnyInputLive() const override { return live; }
    bool IsXEvenlySpaced() const override { return true; }
    double GetXInterval() const override { return XStep; }

    bool live = true;
};

// A renderer of the curve on the plot area, with the look a recording has: a line, no markers.
struct Graph {
    Graph()
    {
        bundle.Append(CurvePoints);
        renderer = std::make_unique<ZTwoDimensionDataRender>(nullptr, &bundle, nullptr, nullptr,
                                                             plotArea.xAxis, plotArea.yAxis,
                                                             &plotArea, nullptr, false, true);
        renderer->ShowDataPoints = false;
        renderer->ShowHeadOfDataWhenRecording = false;
        target.fill(Qt::white);
    }
    // One paint onto the view's image.
    void Paint()
    {
        QPainter painter(&target);
        QStyleOptionGraphicsItem option;
        renderer->paint(&painter, &option, nullptr);
    }
    // Paints from the first point until everything is painted; the vertices drawn.
    long long PaintAll()
    {
        renderer->RestartPainting();
        long long vertices = 0;
        do {
            Paint();
            vertices += renderer->Segments().size();
        } while (renderer->GetNextIndex() <= renderer->GetLastIndex());
        return vertices + 1;
    }

    Bench::BenchPlotArea plotArea{Width, Height, 0.0, 1500.0, 0.0, 100.0};
    MemoryBundle bundle;
    std::unique_ptr<ZTwoDimensionDataRender> renderer;
    QImage target{Width, Height, QImage::Format_ARGB32_Premultiplied};
};

void BM_AppendToPaintedCurve(benchmark::State& state)
{
    Graph graph;
    graph.PaintAll();
    long long drawn = 0;
    long long segments = 0;
    for (auto _ : state) {
        state.PauseTiming();
        graph.bundle.Append(AppendPoints);
        state.ResumeTiming();
        graph.renderer->OnPointsAppended(graph.bundle.GetCount() - 1);
        graph.Paint();
        drawn += graph.renderer->GetLastPaintMapped();
        segments += graph.renderer->Segments().size();
    }
    state.counters["points_per_step"] = double(drawn) / double(state.iterations());
    state.counters["segments_per_step"] = double(segments) / double(state.iterations());
    state.counters["image_cache"] = graph.renderer->IsImageCacheEnabled() ? 1 : 0;
}
BENCHMARK(BM_AppendToPaintedCurve)->Iterations(400)->Unit(benchmark::kMicrosecond);

void BM_FullRepaint(benchmark::State& state)
{
    Graph graph;
    graph.renderer->SetColumnReduction(state.range(0) != 0);
    long long vertices = 0;
    for (auto _ : state)
        vertices = graph.PaintAll();
    state.counters["points"] = CurvePoints;
    state.counters["vertices"] = double(vertices);
    state.counters["width_px"] = Width;
    state.counters["vertices_per_column"] = double(vertices) / Width;
}
BENCHMARK(BM_FullRepaint)->ArgName("thinned")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Reference: every segment of the same curve mapped the same way and drawn in one call.
void BM_EverySegmentInOneCall(benchmark::State& state)
{
    Graph graph;
    const double xScale = double(Width) / 1500.0;
    const double yScale = double(Height) / 100.0;
    QVector<QLineF> lines;
    lines.reserve(CurvePoints);
    QPointF previous(0.0, Height - graph.bundle.ys[0].ToDouble() * yScale);
    for (int i = 1; i < CurvePoints; ++i) {
        const QPointF p(graph.bundle.xs[size_t(i)].ToDouble() * xScale,
                        Height - graph.bundle.ys[size_t(i)].ToDouble() * yScale);
        lines.append(QLineF(previous, p));
        previous = p;
    }
    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::darkGreen, 1, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin));
        painter.drawLines(lines);
    }
    state.counters["segments"] = double(lines.size());
}
BENCHMARK(BM_EverySegmentInOneCall)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return Bench::RunAll(argc, argv);
}
