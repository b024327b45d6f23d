// A simulated single-port sensor-bus interface on the program's road: it arrives through the
// hardware root, its temperature sensor is identified (and, when the catalogue does not know
// it, described from the sensor's own memory), the experiment control records it into a run,
// and pulling the sensor disconnects it.
#include "backends/pelmor_digital_interface.h"
#include "backends/pelmor_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "platform/devices/simulated_digital_adapter.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/experiment/spectrometer/recording_rig.h"
#include "tests/support/sds_image_builder.h"
#include "tests/support/wait.h"

using Platform::SimulatedPelmorInterface;

namespace {

class SensorBusRecording : public SpectrometerTest::RecordingRig {
protected:
    void SetUp() override
    {
        RecordingRig::SetUp();
        PelmorInterface::SetDefaultSleep([](int) {});
        PelmorInterface::SetDefaultStreamWaits(1, 20);
        RegisterSensorBusInterfaces();
        RegisterDigitalAdapterInterface();
        StartControl();
    }
    void TearDown() override
    {
        StopControl();
        if (device)
            host->Unplug(deviceId);
        RecordingRig::TearDown();
        PelmorInterface::SetDefaultSleep(nullptr);
        PelmorInterface::SetDefaultStreamWaits(10, 5000);
    }

    // The sensor-bus interface (the digital adapters' interface may sit beside it).
    VarnicInterface* Bus()
    {
        VarnicInterface* found = nullptr;
        for (VarnicInterface* interface : Root().Interfaces()) {
            if (interface->GetKind() == PelmorDigitalInterface::Kind)
                continue;
            if (found)
                return nullptr;
            found = interface;
        }
        return found;
    }

    VarnicSensor* Arrive()
    {
        deviceId = host->Plug(device);
        Root().IdleProcess();
        VarnicInterface* interface = Bus();
        if (!interface)
            return nullptr;
        interface->PollForConnections();
        return interface->Channels().first()->GetSensor();
    }

    std::shared_ptr<SimulatedPelmorInterface> device;
    QString deviceId;
};

} // namespace

TEST_F(SensorBusRecording, RecordingTwoSecondsAtATenthGivesTheSimulatedTemperatures)
{
    ASSERT_NE(settings, nullptr);
    device = std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Tavrel);
    device->UseManualClock();
    VarnicSensor* sensor = Arrive();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(Bus()->GetKind(), 3);
    ASSERT_EQ(sensor->GetId(), SimulatedPelmorInterface::TemperatureSensorId);
    VarnicMeasurement* temperature = sensor->FindMeasurementById(1);
    ASSERT_NE(temperature, nullptr);
    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(0.1, 256));

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    device->Advance(2000);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        const ZDataSet* set = SetOfRun(temperature, 1);
        return set && set->GetCount() >= 20;
    }));
    control->StopCollection();
    EXPECT_FALSE(Root().IsSampling());

    const std::vector<RecordedPoint> points = RecordedPoints(temperature, 1);
    ASSERT_GE(points.size(), 19u);
    ASSERT_LE(points.size(), 21u);
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_NEAR(points[k].time, 0.1 * double(k), 1e-9) << k;
        EXPECT_NEAR(points[k].value, 20.0 + double(k) / 100.0, 1e-9) << k;
    }

    // Pulled from its port, the sensor is no longer connected.
    device->UnplugSensor(0);
    Root().IdleProcess();
    Bus()->PollForConnections();
    EXPECT_FALSE(Bus()->Channels().first()->GetPlugState());
    EXPECT_FALSE(sensor->IsConnected());
}

TEST_F(SensorBusRecording, ASensorTheCatalogueLacksIsDescribedByItsOwnMemory)
{
    const QByteArray memory = TestSupport::SdsImageBuilder::Sample(1777).Build();
    device = std::make_shared<SimulatedPelmorInterface>(SimulatedPelmorInterface::Product::Tavrel,
                                                        false);
    SimulatedPelmorInterface::Sensor own;
    own.id = 1777;
    own.memory = memory;
    device->PlugSensor(0, own);
    VarnicSensor* sensor = Arrive();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetId(), 1777);
    EXPECT_FALSE(sensor->Measurements().isEmpty());
    // The header first, then the whole image.
    QList<int> lengths;
    for (const auto& r : device->Requests()) {
        if (r.request == 0x01)
            lengths.append(r.data.size());
    }
    ASSERT_GE(lengths.size(), 6);
    EXPECT_EQ(lengths.mid(4, 2), QList<int>({8, int(memory.size())}));
}

TEST_F(SensorBusRecording, ADigitalAdapterOnTheBusOffersItsPortsUntilItLeaves)
{
    const struct {
        int id;
        // Status bits of ports 0 and 1.
        quint32 status;
    } adapters[] = {{2055, 0x03}, {266, 0x03}, {1129, 0x30}, {1128, 0x30}};
    for (const auto& a : adapters) {
        SCOPED_TRACE(a.id);
        device = std::make_shared<SimulatedPelmorInterface>(
            SimulatedPelmorInterface::Product::Tavrel, false);
        SimulatedPelmorInterface::Sensor adapter;
        adapter.id = quint16(a.id);
        adapter.memory = TestSupport::SdsImageBuilder::Sample(quint16(a.id)).Build();
        adapter.status = a.status;
        adapter.adapter = std::make_shared<Platform::SimulatedDigitalAdapter>(a.id);
        device->PlugSensor(0, adapter);
        VarnicSensor* sensor = Arrive();
        ASSERT_NE(sensor, nullptr);
        EXPECT_EQ(sensor->GetId(), a.id);
        auto* digital = dynamic_cast<PelmorDigitalInterface*>(Root().GetPelmorDigitalInterface(false));
        ASSERT_NE(digital, nullptr);
        const int index = digital->IndexOfAdapter(sensor);
        ASSERT_GE(index, 0);
        const QList<VarnicInterfaceChannel*> ports = digital->ChannelsOfAdapter(sensor);
        ASSERT_EQ(ports.size(), Platform::SimulatedDigitalAdapter::PortCountOf(a.id));

        // The adapter leaves with the interface; its slot stays for the next of its size.
        host->Unplug(deviceId);
        device.reset();
        Root().IdleProcess();
        EXPECT_EQ(digital->AdapterCount(), 0);
        EXPECT_EQ(digital->IndexOfAdapter(sensor), -1);
    }
}
