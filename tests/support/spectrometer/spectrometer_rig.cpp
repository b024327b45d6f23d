// The spectrometer interface tests' scaffolding.
#include "tests/support/spectrometer/spectrometer_rig.h"

#include "foundation/settings.h"
#include "foundation/stopwatch.h"
#include "hardware/model/varnic_interface_channel.h"
#include "tests/support/shipped_resources.h"
#include "tests/support/wait.h"

#include <atomic>
#include <cmath>

namespace SpectrometerTest {

// ---- stream log ----

StreamLog::StreamLog(VarnicMeasurement* measurement) : measurement(measurement)
{
    measurement->newData.AddDelegate(this, &StreamLog::OnData);
    measurement->streamStarted.AddDelegate(this, &StreamLog::OnStarted);
    measurement->streamStopped.AddDelegate(this, &StreamLog::OnStopped);
}

void StreamLog::OnData(Kestrom::IDataStreamProvider& sender, Kestrom::ZNewDataEventArgs& args)
{
    Q_UNUSED(sender);
    order.append(QStringLiteral("data"));
    // Copies the points out of the sender's buffer, so the log does not depend on it after the
    // call returns.
    blocks.append(QVector<Kestrom::DataPoint>(args.points, args.points + args.count));
}

void StreamLog::OnStarted(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args)
{
    // A wrong measurement fails the test without stopping it, and the event is still logged.
    EXPECT_EQ(args.Measurement, measurement);
    order.append(QStringLiteral("start"));
    senders.append(&root);
}

void StreamLog::OnStopped(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args)
{
    EXPECT_EQ(args.Measurement, measurement);
    order.append(QStringLiteral("stop"));
    senders.append(&root);
}

QVector<Kestrom::DataPoint> StreamLog::Points() const
{
    QVector<Kestrom::DataPoint> points;
    for (const auto& block : blocks)
        points += block;
    return points;
}

// ---- progress ----

void RecordingWorkspace::BeginProgress(ProgressCounter* counter)
{
    ++begins;
    totalSteps = counter->total;
}

void RecordingWorkspace::StepProgress(ProgressCounter* counter)
{
    Q_UNUSED(counter);
    ++steps;
    // The step is counted before the comparison, so a cancelAtStep of 3 throws from the third call
    // with steps already at 3.
    if (steps == cancelAtStep)
        throw ProgressCancelException();
}

void RecordingWorkspace::EndProgress(ProgressCounter* counter)
{
    Q_UNUSED(counter);
    ++ends;
}

// ---- stopwatch ----

namespace {

// StopwatchNow is a plain function without an object, so the time lives here, shared by every
// ManualStopwatch. Being atomic, it can be read on one thread while another advances it.
std::atomic<std::int64_t> g_stopwatchNs{0};

std::int64_t StopwatchNow()
{
    return g_stopwatchNs.load();
}

} // namespace

ManualStopwatch::ManualStopwatch(double startMs)
{
    // Milliseconds to nanoseconds, so 1.5 becomes 1500000. The time is set before the source is
    // installed, so the first reading already sees it.
    g_stopwatchNs = std::int64_t(startMs * 1e6);
    ZStopwatch::SetCounterSource(&StopwatchNow);
}

ManualStopwatch::~ManualStopwatch()
{
    ZStopwatch::SetCounterSource(nullptr);
}

void ManualStopwatch::Advance(double ms)
{
    g_stopwatchNs += std::int64_t(ms * 1e6);
}

// ---- fixture ----

void SpectrometerFixture::SetUp()
{
    previousResourceFolder = GetCommonResourcePath();
    const QString resources = TestSupport::ShippedResourceFolder();
    SetCommonResourcePath(resources);
    strings = std::make_unique<ZDatasheetStrings>(
        resources + QStringLiteral("/Sensors/DatasheetStrings_enu.txt"));
    // The catalogue and the strings point at each other, and both links are in place before the
    // load.
    catalog = std::make_unique<ZDatasheetCatalog>(strings.get());
    strings->SetCatalog(catalog.get());
    // A fatal failure leaves SetUp here, so the steps below do not run with an empty catalogue.
    ASSERT_GT(catalog->Load(), 0);

    ZHardwareServices installed;
    installed.usbManagers = &managers;
    installed.catalog = catalog.get();
    installed.strings = strings.get();
    // The services are installed before the hardware root is created; TearDown destroys the root
    // first and then withdraws them.
    services = std::make_unique<ZHardwareServicesScope>(installed);
    VarnicHardware::CreateInstance(false);

    host = std::make_shared<Platform::SimulatedUsbHost>();
    previousHost = Platform::SetUsbHost(host);
    SetExperimentStagingPath(QDir(folder.Path()));
}

void SpectrometerFixture::TearDown()
{
    // A read blocked on a silent instrument returns once the instrument leaves the bus.
    if (sim)
        host->Unplug(simId);
    // The interface goes before the drivers beneath it, and the tunnel before the manager that
    // supplied the driver it wraps.
    spectrometer.reset();
    tunnelled.reset();
    manager.reset();
    VarnicHardware::DestroyInstance();
    services.reset();
    Platform::SetUsbHost(previousHost);
    SetCommonResourcePath(previousResourceFolder);
}

void SpectrometerFixture::Plug(Model model, Platform::SimulatedSpectrometer::Options options)
{
    // An instrument plugged before leaves, with the interface and the drivers that reached it.
    if (sim)
        host->Unplug(simId);
    spectrometer.reset();
    tunnelled.reset();
    sim = std::make_shared<Platform::SimulatedSpectrometer>(model, options);
    sim->SetNoise(0.0, 1);
    simId = host->Plug(sim);
    manager = std::make_unique<WinUsbDriverMgr>();
    manager->Enumerate(nullptr);
    std::vector<UsbDriver*> drivers;
    manager->ListDrivers(drivers, -1);
    // Exactly one driver must be found; leaving here also keeps front() from running on an empty
    // list.
    ASSERT_EQ(drivers.size(), 1u);
    driver = drivers.front();
    // For a wireless instrument, `driver` is switched to the tunnel, so tests that use it go
    // through the wrapper, which in turn holds the manager's driver.
    if (options.wireless) {
        tunnelled = std::make_unique<TunnelledDriver>(driver);
        driver = tunnelled.get();
    }
}

// The fixture keeps ownership: the returned pointer is valid until the next Create, Plug or
// TearDown.
OOInterface* SpectrometerFixture::Create(int kind)
{
    spectrometer = std::make_unique<OOInterface>(kind);
    return spectrometer.get();
}

// Needs an interface from Create, whose first channel takes the sensor. Channel and sensor are
// linked in both directions before the period is set, and a refused period fails the test but
// still returns the sensor.
VarnicSensor* SpectrometerFixture::PlaceSensor(double period)
{
    QDomElement element;
    EXPECT_TRUE(catalog->SensorElement(OOInterface::SpectrometerSensorId, element));
    auto* sensor = new VarnicSensor;
    sensor->LoadDatasheet(element);
    VarnicInterfaceChannel* channel = spectrometer->Channels().first();
    channel->SetSensor(sensor);
    sensor->AddChannel(channel);
    EXPECT_EQ(sensor->SetPeriod(period), 0);
    return sensor;
}

// Position counts from 0 in the sensor's list and must be within it; a sensor has to be on the
// first channel already.
VarnicMeasurement* SpectrometerFixture::Measurement(int position) const
{
    return spectrometer->Channels().first()->GetSensor()->Measurements().at(position);
}

// Sampling has to be prepared before it starts. A failed assertion returns from this method alone,
// so the calling test runs on unless it checks for fatal failures.
void SpectrometerFixture::Start()
{
    ASSERT_TRUE(spectrometer->PrepareSampling());
    ASSERT_TRUE(spectrometer->StartSampling(VarnicInterface::NoStartFrame));
}

// Each round polls before it tests, so the condition sees whatever that poll delivered.
bool SpectrometerFixture::PollUntil(const std::function<bool()>& condition)
{
    return TestSupport::WaitUntil([&] {
        spectrometer->PollForData();
        return condition();
    });
}

// The dark reading comes before output 0 is switched on, and the reference after it. The output is
// not switched off first, so it must be off on entry, and it is still on at return.
void SpectrometerFixture::Calibrate()
{
    ASSERT_TRUE(spectrometer->TakeDark());
    ASSERT_TRUE(spectrometer->SetOutput(0, true));
    ASSERT_TRUE(spectrometer->TakeReference());
}

} // namespace SpectrometerTest
