// The live road of a recording for ten seconds: the simulated spectrometer at the spectrometer
// sensor's fastest rate, its spectra into the run's data set, an x/y bundle made by the
// repository that reads the newest whole spectrum, and one spectrum renderer painting it into
// the data area (1200 x 700 pixels) of a spectrum plot area on its own paint timer. Spectra
// delivered by the acquisition thread, reaching the data set and painted whole, each per second;
// how long the newest spectrum waits to be shown beside the paint period; and the paint time per
// spectrum, beside a 3648-point spectrum painted by the same renderer from memory. The second
// road is the same with the graph's monitor tool following the run and hydrogen's reference
// lines drawn over the spectrum, and adds the monitor's time per spectrum.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_multi_value_renderer.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/graphs/spectrometer_render_set.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_name_space_factory.h"
#include "backends/oo_interface.h"
#include "bench/bench_process.h"
#include "bench/bench_spectrum.h"
#include "bench/bench_support.h"
#include "data/bundles/data_bundle_2d.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/message_queue.h"
#include "foundation/namespace_factory.h"
#include "foundation/physical_quantity.h"
#include "foundation/settings.h"
#include "foundation/unit_codes.h"
#include "graph/framework/plotarea/visual_layering.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/system_awake.h"
#include "platform/usb/simulated_usb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

using ExperimentControls::ZExperimentControl;

namespace {

constexpr int Width = 1200;
constexpr int Height = 700;
constexpr int RoadSeconds = 10;
// The sensor's fastest rate in its datasheet.
constexpr double FastestRateHz = 100.0;
// The spectrum the road paints (the averaged one) and the raw time series at the analysis
// wavelength, which gains one point for every spectrum the acquisition thread reads.
constexpr int SpectrumPosition = 5;
constexpr int TimeSeriesPosition = 0;
// The simulated instrument counts up to 4095.
constexpr double FullScale = 4200.0;
// Hydrogen's strongest emission lines (nm), drawn over the spectrum as the reference spectrum
// shows them, at their relative intensities.
constexpr std::array<std::pair<double, double>, 8> HydrogenLines = {{{656.279, 1.0},
                                                                     {486.135, 0.36},
                                                                     {434.0472, 0.18},
                                                                     {388.9064, 0.14},
                                                                     {410.1734, 0.14},
                                                                     {383.5397, 0.06},
                                                                     {397.0075, 0.06},
                                                                     {379.7909, 0.034}}};

class NoSleepKeeper final : public Platform::ISystemAwake {
public:
    void KeepAwake(int) override {}
};

// The program's subsystems without a desktop session to keep awake.
class RoadSubsystems final : public ProgramSubsystems {
protected:
    Platform::ISystemAwake* AwakeKeeper() override { return &m_keeper; }

private:
    NoSleepKeeper m_keeper;
};

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

OOInterface* Spectrometer()
{
    for (VarnicInterface* interface : VarnicHardware::GetInstance()->Interfaces()) {
        auto* spectrometer = dynamic_cast<OOInterface*>(interface);
        if (spectrometer && spectrometer->IsConnected() && !spectrometer->GetSensors().isEmpty())
            return spectrometer;
    }
    return nullptr;
}

ZSensorMeasurement* RepositoryMeasurement(OOInterface* spectrometer, int position)
{
    VarnicSensor* sensor = spectrometer->Channels().first()->GetSensor();
    const QUuid id = sensor->Measurements().at(position)->GetUuid();
    return dynamic_cast<ZSensorMeasurement*>(
        ZDataRepository::ToDataMeasurement(ZDataRepository::Instance()->FindSensorMeasurement(id)));
}

// When each spectrum reached the data set: each comes as one collection of the run's set, and
// the bundle announces it while the collection is open.
class ArrivalLog : public ZEventHandlerHost {
public:
    ArrivalLog(ZDataSet* set, const QElapsedTimer& clock) : m_set(set), m_clock(clock)
    {
        // What the set held before the log counts as one spectrum arrived now.
        times.push_back(clock.nsecsElapsed());
        m_set->CollectionStarted.AddDelegate(this, &ArrivalLog::OnStarted);
    }
    ~ArrivalLog() override
    {
        m_set->CollectionStarted.RemoveDelegate(this, &ArrivalLog::OnStarted);
    }
    void OnStarted(ZDataSet*) { times.push_back(m_clock.nsecsElapsed()); }
    int Count() const { return int(times.size()); }

    std::vector<qint64> times;

private:
    ZDataSet* m_set;
    const QElapsedTimer& m_clock;
};

// The spectrum renderer as the graph makes it, keeping account of what it paints: which
// spectrum each painting pass started on, the time spent in its paints, and when each pass
// reached the last point.
class CountingRenderer : public SpectrometerTwoDimensionDataRender {
public:
    CountingRenderer(SpectrometerPlotArea* plotArea, SpectrometerRenderSet* set,
                     ZData::IDataBundle* bundle, const ArrivalLog& arrivals,
                     const QElapsedTimer& clock)
        : SpectrometerTwoDimensionDataRender(
              plotArea->GetDataArea(), bundle, set, plotArea->GetIndependentAxis(),
              plotArea->GetLeftAxis(0), plotArea, nullptr, true, false, nullptr),
          m_arrivals(arrivals), m_clock(clock)
    {
    }

    void RestartPainting() override
    {
        SpectrometerTwoDimensionDataRender::RestartPainting();
        m_passSpectrum = m_arrivals.Count();
        m_passNs = 0;
        m_passOpen = true;
    }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override
    {
        const qint64 start = m_clock.nsecsElapsed();
        SpectrometerTwoDimensionDataRender::paint(painter, option, widget);
        const qint64 end = m_clock.nsecsElapsed();
        ++paints;
        m_passNs += end - start;
        if (!m_passOpen || GetNextIndex() <= GetLastIndex() || !GetBundle() ||
            GetBundle()->GetCount() == 0)
            return;
        // The pass reached the last point: its spectrum and every older one not yet shown are
        // on the screen now.
        m_passOpen = false;
        ++wholePaints;
        pointsPerSpectrum = GetBundle()->GetCount();
        paintNs.push_back(m_passNs);
        const int shown = std::min(m_passSpectrum, int(m_arrivals.times.size()));
        if (shown > newestShown) {
            ++spectraShown;
            for (int k = newestShown; k < shown; ++k)
                showDelaysNs.push_back(end - m_arrivals.times[std::size_t(k)]);
            newestShown = shown;
        }
    }

    int paints = 0;
    int wholePaints = 0;
    // Distinct spectra shown whole; spectra between them were replaced before their turn.
    int spectraShown = 0;
    int newestShown = 0;
    int pointsPerSpectrum = 0;
    std::vector<qint64> paintNs;
    // For every spectrum shown or replaced: from its arrival to the end of the paint that showed
    // it or a newer one.
    std::vector<qint64> showDelaysNs;

private:
    const ArrivalLog& m_arrivals;
    const QElapsedTimer& m_clock;
    int m_passSpectrum = 0;
    qint64 m_passNs = 0;
    bool m_passOpen = false;
};

// The time the monitor tool spends on each new spectrum: stamped by a subscriber of the
// bundle's change event just before the tool's and read by one just after it.
class ToolClock : public ZEventHandlerHost {
public:
    explicit ToolClock(const QElapsedTimer& clock) : m_clock(clock) {}
    void OnBefore(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
    {
        m_start = m_clock.nsecsElapsed();
    }
    void OnAfter(ZData::IDataBundle&, ZData::ZBundleDataChangedEventArgs&)
    {
        if (m_start >= 0)
            toolNs.push_back(m_clock.nsecsElapsed() - m_start);
        m_start = -1;
    }

    std::vector<qint64> toolNs;

private:
    const QElapsedTimer& m_clock;
    qint64 m_start = -1;
};

// The subscriber that runs after the tool's handler, kept apart so that it is called in turn.
class ToolClockEnd : public ZEventHandlerHost {
public:
    explicit ToolClockEnd(ToolClock& clock) : m_clock(clock) {}
    void OnChanged(ZData::IDataBundle& bundle, ZData::ZBundleDataChangedEventArgs& args)
    {
        m_clock.OnAfter(bundle, args);
    }

private:
    ToolClock& m_clock;
};

// The spectrum plot area sized so that its data area is width x height.
SpectrometerPlotArea* MakeSpectrumPlotArea(ZGraphVisualLayerer* layerer)
{
    auto* plotArea =
        new SpectrometerPlotArea(nullptr, nullptr, nullptr, true, true, false, layerer, 0);
    plotArea->resize(Width, Height);
    plotArea->LayoutDataArea();
    const QSizeF data = plotArea->GetDataArea()->size();
    plotArea->resize(2.0 * Width - data.width(), 2.0 * Height - data.height());
    plotArea->LayoutDataArea();
    plotArea->GetIndependentAxis()->SetRange(Bench::FirstWavelength, Bench::LastWavelength);
    plotArea->GetLeftAxis(0)->SetRange(0.0, FullScale);
    return plotArea;
}

// Hydrogen's lines on the plot area's data area, as the reference spectrum draws them.
void ShowHydrogenLines(SpectrometerPlotArea* plotArea, ZGraphVisualLayerer* layerer)
{
    auto* lines = new SpecReferenceSpectrumRenderer(
        plotArea->GetDataArea(), plotArea->GetIndependentAxis(), plotArea,
        QStringLiteral("spectra"), ZDataValue(), Qt::black, 100.0, QFont(), layerer);
    QVector<ZDataValue> x;
    QVector<ZDataValue> y;
    for (const auto& line : HydrogenLines) {
        x.append(ZDataValue(line.first));
        y.append(ZDataValue(line.second));
    }
    lines->SetValues(x, y);
    lines->show();
}

double Mean(const std::vector<qint64>& values)
{
    if (values.empty())
        return 0.0;
    double sum = 0.0;
    for (qint64 value : values)
        sum += double(value);
    return sum / double(values.size());
}

double Largest(const std::vector<qint64>& values)
{
    return values.empty() ? 0.0 : double(*std::max_element(values.begin(), values.end()));
}

void RunLiveRoad(benchmark::State& state, bool withMonitor)
{
    qputenv(Platform::SimulatedDevicesVariable, "spectrometer");
    SetCommonResourcePath(QStringLiteral(LUMETRA_COMMON_RESOURCE_DIR));
    Bench::UseTemporaryWorkingFolder();
    _ThreadWithMessageQueueQT messages;
    messages.Attach(QThread::currentThread());
    if (!Namespaces::ZNamespaceFactory::IsInstalled()) {
        auto factory = std::make_unique<SpectrometerNameSpaceFactory>();
        factory->BuildNamespaces();
        Namespaces::ZNamespaceFactory::Install(std::move(factory));
    }
    RoadSubsystems subsystems;
    subsystems.RegisterDevices();
    subsystems.LoadDatasheets();
    subsystems.CreateHardware();
    subsystems.InitializeRepository();
    subsystems.StartExperimentControl();
    const auto shutDown = [&] {
        subsystems.StopExperimentControl();
        subsystems.DestroyHardware();
        subsystems.DestroyFirmwareManager();
        subsystems.ShutdownRepository();
    };

    OOInterface* spectrometer = nullptr;
    if (!Bench::RunUntil([&] { return (spectrometer = Spectrometer()) != nullptr; }, 10000)) {
        state.SkipWithError("the simulated spectrometer did not connect");
        shutDown();
        return;
    }
    ZExperimentControl& control = ZExperimentControl::Instance();
    ExperimentControls::IExperimentSettings* settings = control.CreateSettings(1, false);
    control.SetActiveSettings(1);
    settings->SetRecordingMode(1);
    const SamplingRate fastest(FastestRateHz, UnitCode::Hertz);
    settings->SetCommonSamplingRate(fastest);
    if (ExperimentControls::ISensorSettings* sensor = settings->GetActiveSensorSettings())
        sensor->SetSamplingRate(fastest, false);
    // An integration time that fits in one sample period, as a real instrument would need.
    spectrometer->SetIntegrationTime(int(1.0e6 / FastestRateHz));

    QElapsedTimer clock;
    clock.start();
    ZNumberedObjectID runId;
    if (!control.StartRecording(runId)) {
        state.SkipWithError("recording did not start");
        shutDown();
        return;
    }
    const int run = runId.Number();
    ZSensorMeasurement* spectrum = RepositoryMeasurement(spectrometer, SpectrumPosition);
    ZSensorMeasurement* series = RepositoryMeasurement(spectrometer, TimeSeriesPosition);
    ZDataSet* spectra = nullptr;
    if (!spectrum || !series ||
        !Bench::RunUntil(
            [&] {
                return (spectra = spectrum->FindDataSet(1, run)) != nullptr &&
                       spectra->GetCurrentSegmentCount() > 0;
            },
            10000)) {
        control.StopCollection();
        state.SkipWithError("no spectrum reached the run's data set");
        shutDown();
        return;
    }

    // The bundle and renderer as the spectrum graph makes them, for the run's spectra.
    ZData::IDataBundle* bundle = ZDataRepository::Instance()->CreateDataBundle2D(nullptr);
    bundle->SetInputToken(1, spectra->GetDataToken());
    bundle->SetBurstMode(1);
    if (auto* xy = dynamic_cast<ZDataBundle2D*>(bundle))
        xy->ChooseXSource();
    auto arrivals = std::make_unique<ArrivalLog>(spectra, clock);
    ZGraphVisualLayerer layerer;
    SpectrometerPlotArea* plotArea = MakeSpectrumPlotArea(&layerer);
    const QSizeF sceneSize = plotArea->size();
    auto scene = std::make_unique<QGraphicsScene>(0.0, 0.0, sceneSize.width(), sceneSize.height());
    scene->addItem(plotArea);
    SpectrometerRenderSet* set = plotArea->SpectrumRenderSets().value(0);
    auto* renderer = new CountingRenderer(plotArea, set, bundle, *arrivals, clock);
    if (set)
        set->AddRenderer(renderer);
    renderer->FitToDataArea();

    ToolClock toolClock(clock);
    ToolClockEnd toolClockEnd(toolClock);
    if (withMonitor) {
        ShowHydrogenLines(plotArea, &layerer);
        bundle->BundleDataChanged.AddDelegate(&toolClock, &ToolClock::OnBefore);
        auto* monitor = new SpecCoordinatesTool(plotArea->GetDataArea(), plotArea, &layerer, 0);
        monitor->MakeMonitorTool();
        monitor->SetUpForPageType(3);
        monitor->SetMonitorVisible(true);
        if (!monitor->AttachToRun(spectrum->GetEUID(), spectra->GetDataSetID(), 0.0, false,
                                  QString())) {
            control.StopCollection();
            state.SkipWithError("the monitor found no spectrum to follow");
            scene.reset();
            arrivals.reset();
            ZDataRepository::Instance()->DeleteDataBundle(bundle);
            shutDown();
            return;
        }
        bundle->BundleDataChanged.AddDelegate(&toolClockEnd, &ToolClockEnd::OnChanged);
    }
    QGraphicsView view(scene.get());
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(sceneSize.toSize());
    view.show();

    const auto measure = [&](int& spectraAtSet, int& delivered) {
        spectraAtSet = arrivals->Count();
        ZDataSet* seriesSet = series->FindDataSet(1, run);
        delivered = seriesSet ? int(seriesSet->GetCount()) : 0;
    };
    int setBefore = 0;
    int deliveredBefore = 0;
    int setAfter = 0;
    int deliveredAfter = 0;
    int paintsBefore = 0;
    int shownBefore = 0;
    int wholeBefore = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        measure(setBefore, deliveredBefore);
        paintsBefore = renderer->paints;
        wholeBefore = renderer->wholePaints;
        shownBefore = renderer->spectraShown;
        renderer->showDelaysNs.clear();
        renderer->paintNs.clear();
        toolClock.toolNs.clear();
        QElapsedTimer road;
        road.start();
        RunFor(RoadSeconds * 1000);
        seconds = double(road.nsecsElapsed()) / 1.0e9;
        measure(setAfter, deliveredAfter);
        state.SetIterationTime(seconds);
    }
    control.StopCollection();

    const int delivered = deliveredAfter - deliveredBefore;
    const int atSet = setAfter - setBefore;
    state.counters["points"] = renderer->pointsPerSpectrum;
    state.counters["delivered_per_s"] = delivered / seconds;
    state.counters["at_data_set_per_s"] = atSet / seconds;
    state.counters["painted_whole_per_s"] = (renderer->wholePaints - wholeBefore) / seconds;
    state.counters["shown_per_s"] = (renderer->spectraShown - shownBefore) / seconds;
    state.counters["delivered"] = delivered;
    state.counters["at_data_set"] = atSet;
    state.counters["dropped"] = delivered - atSet;
    state.counters["paints_per_s"] = (renderer->paints - paintsBefore) / seconds;
    state.counters["paint_ms_mean"] = Mean(renderer->paintNs) / 1.0e6;
    state.counters["paint_ms_max"] = Largest(renderer->paintNs) / 1.0e6;
    state.counters["show_delay_ms_mean"] = Mean(renderer->showDelaysNs) / 1.0e6;
    state.counters["show_delay_ms_max"] = Largest(renderer->showDelaysNs) / 1.0e6;
    state.counters["paint_period_ms"] = renderer->GetPaintInterval();
    if (withMonitor) {
        state.counters["tool_ms_mean"] = Mean(toolClock.toolNs) / 1.0e6;
        state.counters["tool_ms_max"] = Largest(toolClock.toolNs) / 1.0e6;
        state.counters["tool_updates_per_s"] = double(toolClock.toolNs.size()) / seconds;
    }

    view.hide();
    scene.reset();
    arrivals.reset();
    ZDataRepository::Instance()->DeleteDataBundle(bundle);
    shutDown();
}
void BM_LiveRoad(benchmark::State& state)
{
    RunLiveRoad(state, false);
}
BENCHMARK(BM_LiveRoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LiveRoadWithMonitorAndLines(benchmark::State& state)
{
    RunLiveRoad(state, true);
}
BENCHMARK(BM_LiveRoadWithMonitorAndLines)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Reference: a 3648-point spectrum painted whole by the same renderer on the same area, from
// memory.
void BM_PaintSpectrumFromMemory(benchmark::State& state)
{
    Bench::PaintWholeSpectra(state, Width, Height);
}
BENCHMARK(BM_PaintSpectrumFromMemory)->ArgName("points")->Arg(3648)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return Bench::RunSpectrumBenchmarks(argc, argv);
}
