// Shared by the recording tests of the simulated spectrometer: the hardware root with the
// spectrometer back-end registered, the repository following it, and readers of what its run
// data sets hold.
#pragma once

#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/event_recorder.h"
#include "tests/support/spectrometer/repository_rig.h"
#include "tests/support/wait.h"

#include <QVector>

namespace SpectrometerRecording {

// Positions in the spectrometer sensor's measurement list.
constexpr int kIntensitySeries = 0;
constexpr int kTransmittanceSeries = 3;
constexpr int kAveragedSpectrum = 5;
// The maker's vendor request that takes a spectrum.
constexpr int kSpectrumRequest = 9;

using ErrorRecorder = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;

struct Column {
    QVector<double> x;
    QVector<double> y;
};

class RecordingFixture : public SpectrometerTest::RepositoryRig {
protected:
    void SetUp() override
    {
        RepositoryRig::SetUp();
        repository = ZDataRepository::Instance();
        control = ZDataRepository::RunControl();
    }

    // Puts the maker's instrument, with the noise, on the host and lets the root find it: the
    // interface it arrives as and the spectrometer sensor on its channel.
    void PlugThroughRoot(double noise, quint32 seed, OOInterface*& interface, VarnicSensor*& sensor)
    {
        sim = std::make_shared<Platform::SimulatedSpectrometer>(SpectrometerTest::Model::Varnic);
        sim->SetNoise(noise, seed);
        simId = host->Plug(sim);
        Root().IdleProcess();
        ASSERT_EQ(Root().Interfaces().size(), 1);
        interface = dynamic_cast<OOInterface*>(Root().Interfaces().first());
        ASSERT_NE(interface, nullptr);
        sensor = interface->Channels().first()->GetSensor();
        ASSERT_NE(sensor, nullptr);
    }
    // Spectra the instrument was asked for and never answered: silenced requests.
    int UnansweredRequests() const
    {
        // Requests first: a spectrum taken between the two reads cannot count as unanswered.
        const int requested = sim->RequestCount(kSpectrumRequest);
        return requested - sim->SpectraTaken();
    }
    // Leaves the instrument while the acquisition thread waits for a spectrum it asked for,
    // once the failed read is over, so that the next poll finds the error.
    void UnplugDuringARead(OOInterface& interface)
    {
        const int unanswered = UnansweredRequests();
        sim->SilenceNextRequest();
        ASSERT_TRUE(TestSupport::WaitFor([&] { return UnansweredRequests() > unanswered; }));
        host->Unplug(simId);
        // A read holds the interface mutex, which this query takes.
        interface.AnalysisPixel();
    }
    ZSensorMeasurement* Source(const QUuid& id) const
    {
        return dynamic_cast<ZSensorMeasurement*>(
            ZDataRepository::ToDataMeasurement(repository->FindSensorMeasurement(id)));
    }
    // Every point of the set, or those of the segment that collection fills.
    static Column Read(const ZDataSet& set, bool currentSegment = false)
    {
        Column column;
        const quint32 n = currentSegment ? set.GetCurrentSegmentCount() : set.GetCount();
        for (quint32 i = 0; i < n; ++i) {
            ZDataValue x;
            ZDataValue y;
            if (currentSegment) {
                set.GetCurrentSegmentIndependentValue(i, x);
                set.GetCurrentSegmentValue(i, y);
            } else {
                set.GetIndependentValue(i, x);
                set.GetValue(i, y);
            }
            column.x << x.ToDouble();
            column.y << y.ToDouble();
        }
        return column;
    }
    static Column Block(const QVector<Kestrom::DataPoint>& points)
    {
        Column column;
        for (const Kestrom::DataPoint& point : points) {
            column.x << point.x;
            column.y << point.y;
        }
        return column;
    }

    ZDataRepository* repository = nullptr;
    ZData::IRepositoryRunControl* control = nullptr;
    ZInterfaceFactoryScope factory;
};

} // namespace SpectrometerRecording
