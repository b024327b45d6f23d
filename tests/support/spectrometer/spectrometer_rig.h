// Scaffolding of the spectrometer interface tests: the shipped catalogue behind the hardware
// services, a hardware root, a simulated instrument on a USB host of its own, a working folder,
// recorders of measurement streams, a progress display and a stopwatch the test moves.
#pragma once

#include "backends/oo_interface.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/progress.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/devices/simulated_spectrometer.h"
#include "tests/support/spectrometer/tunnelled_driver.h"
#include "tests/support/temp_folder.h"
#include "transports/usb_driver_mgr_list.h"
#include "transports/win_usb_driver.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>
#include <memory>

namespace SpectrometerTest {

// Percent transmittance that the corrections make of a true transmittance.
inline double StretchedPercent(double transmittance)
{
    return 100.0 * std::clamp((transmittance - 0.5) * 1.03 + 0.5, 0.001, 1.0);
}

using Model = Platform::SimulatedSpectrometer::Model;

// The interface kinds of the three spectrometer families.
constexpr int KindOceanOptics = 12;
constexpr int KindVarnic = 20;
constexpr int KindBrolight = 27;

// Records one measurement's stream: the order of its collection and data events ("start",
// "data", "stop") and the points of every new-data event.
class StreamLog : public ZEventHandlerHost {
public:
    explicit StreamLog(VarnicMeasurement* measurement);
    void OnData(Kestrom::IDataStreamProvider& sender, Kestrom::ZNewDataEventArgs& args);
    void OnStarted(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args);
    void OnStopped(Kestrom::IKestrom& root, Kestrom::MeasurementEventArgs& args);

    // Every point of every block, in order.
    QVector<Kestrom::DataPoint> Points() const;
    int Blocks() const { return blocks.size(); }

    VarnicMeasurement* measurement;
    QStringList order;
    QVector<QVector<Kestrom::DataPoint>> blocks;
    // Senders of the collection events.
    QList<Kestrom::IKestrom*> senders;
};

// A progress display that counts its stages and steps and can cancel at a chosen step.
class RecordingWorkspace : public IWorkspace {
public:
    RecordingWorkspace() { SetWorkspace(this); }
    ~RecordingWorkspace() override { SetWorkspace(nullptr); }
    void BeginProgress(ProgressCounter* counter) override;
    void StepProgress(ProgressCounter* counter) override;
    void EndProgress(ProgressCounter* counter) override;
    // No user interface to keep.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}

    int begins = 0;
    int steps = 0;
    int ends = 0;
    int totalSteps = 0;
    // Cancels on this step (1 for the first); 0 never.
    int cancelAtStep = 0;
};

// Puts the process-wide stopwatch under the test's control for its lifetime.
class ManualStopwatch {
public:
    explicit ManualStopwatch(double startMs);
    ~ManualStopwatch();
    void Advance(double ms);
};

class SpectrometerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a simulated instrument without noise on the host and opens it with the direct USB
    // manager; a wireless instrument is reached through a tunnelled driver as its transport
    // presents it.
    void Plug(Model model, Platform::SimulatedSpectrometer::Options options = {});
    // A new interface of the kind, owned by the fixture (the previous one is destroyed).
    OOInterface* Create(int kind);
    // The spectrometer sensor on the interface's channel, with the sample period.
    VarnicSensor* PlaceSensor(double period);
    VarnicMeasurement* Measurement(int position) const;
    // Prepares and starts sampling.
    void Start();
    // Polls the interface until the condition holds; false after a generous deadline.
    bool PollUntil(const std::function<bool()>& condition);
    // Dark with the instrument's sources off, then reference with the white lamp on.
    void Calibrate();

    TestSupport::TempFolder folder;
    std::unique_ptr<ZDatasheetStrings> strings;
    std::unique_ptr<ZDatasheetCatalog> catalog;
    UsbDriverMgrList managers;
    std::unique_ptr<ZHardwareServicesScope> services;
    std::shared_ptr<Platform::SimulatedUsbHost> host;
    std::shared_ptr<Platform::IUsbHost> previousHost;
    std::shared_ptr<Platform::SimulatedSpectrometer> sim;
    QString simId;
    std::unique_ptr<WinUsbDriverMgr> manager;
    std::unique_ptr<TunnelledDriver> tunnelled;
    UsbDriver* driver = nullptr;
    std::unique_ptr<OOInterface> spectrometer;
    QString previousResourceFolder;
};

} // namespace SpectrometerTest
