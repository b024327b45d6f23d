// The live road of a recording for ten seconds: the simulated spectrometer at the spectrometer
// sensor's fastest rate, its spectra into the run's data set, an x/y bundle made by the
// repository that reads the newest whole spectrum, and one spectrum renderer painting it into
// an offscreen data area of 1200 x 700 pixels on its own paint timer. Spectra delivered by the
// acquisition thread, reaching the data set and painted whole, each per second; how long the
// newest spectrum waits to be shown beside the paint period; and the paint time per spectrum,
// beside a 3648-point spectrum painted by the same renderer from memory.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_name_space_factory.h"
#include "backends/oo_interface.h"
#include "bench/bench_plot_area.h"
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

// Runs the event loop until the condition holds or the time is up; whether it holds.
bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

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
    CountingRenderer(Bench::BenchPlotArea* plotArea, ZData::IDataBundle* bundle,
                     const ArrivalLog& arrivals, const QElapsedTimer& clock)
        : SpectrometerTwoDimensionDataRender(plotArea->dataArea, bundle, nullptr, plotArea->xAxis,
                                             plotArea->yAxis, plotArea, nullptr, true, false,
                                             nullptr),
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

void BM_LiveRoad(benchmark::State& state)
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
    if (!RunUntil([&] { return (spectrometer = Spectrometer()) != nullptr; })) {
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
    if (!spectrum || !series || !RunUntil([&] {
            return (spectra = spectrum->FindDataSet(1, run)) != nullptr &&
                   spectra->GetCurrentSegmentCount() > 0;
        })) {
        control.StopCollection();
        state.SkipWithError("no spectrum reached the run's data set");
        shutDown();
        return;
    }

    // The bundle and renderer as the spectrum graph makes them.
    ZData::IDataBundle* bundle = ZDataRepository::Instance()->CreateDataBundle2D(nullptr);
    bundle->SetInputToken(1,
                          ZDataToken(spectrum->GetEUID(), QUuid(), spectrum->GetSourceType(), -1));
    bundle->SetBurstMode(1);
    if (auto* xy = dynamic_cast<ZDataBundle2D*>(bundle))
        xy->ChooseXSource();
    auto arrivals = std::make_unique<ArrivalLog>(spectra, clock);
    auto scene = std::make_unique<QGraphicsScene>(0.0, 0.0, Width, Height);
    auto* plotArea = new Bench::BenchPlotArea(Width, Height, Bench::FirstWavelength,
                                              Bench::LastWavelength, 0.0, FullScale);
    scene->addItem(plotArea);
    auto* renderer = new CountingRenderer(plotArea, bundle, *arrivals, clock);
    renderer->FitToDataArea();
    QGraphicsView view(scene.get());
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(Width, Height);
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

    view.hide();
    scene.reset();
    arrivals.reset();
    ZDataRepository::Instance()->DeleteDataBundle(bundle);
    shutDown();
}
BENCHMARK(BM_LiveRoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
