// The spectrometer's road from the bus to a subscriber: a simulated instrument on the simulated
// USB host arrives through the program's USB managers, becomes a spectrometer interface with
// sensor 3001, is calibrated, samples through the hardware root's start and polls, and the
// measurements' subscribers receive spectra shaped by the instrument's lamp and the sample.
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/interface_factory.h"
#include "tests/support/spectrometer/spectrometer_rig.h"
#include "tests/support/wait.h"

#include <cmath>

using namespace SpectrometerTest;

namespace {

// A sample that absorbs most strongly at 600 nm.
const std::vector<Platform::TransmittancePoint> AbsorbingAt600 = {
    {450.0, 0.95}, {550.0, 0.9}, {600.0, 0.3}, {650.0, 0.9}, {750.0, 0.95}};

class SpectrometerEndToEndTest : public SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        RegisterSpectrometerInterfaces();
        // The program's own managers find the instrument on the installed host.
        managers.Init(false);
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }

    ZInterfaceFactoryScope factory;
};

} // namespace

TEST_F(SpectrometerEndToEndTest, ASimulatedInstrumentDeliversCorrectedSpectraToSubscribers)
{
    sim = std::make_shared<Platform::SimulatedSpectrometer>(Model::Varnic);
    sim->SetNoise(2.0, 7);
    simId = host->Plug(sim);

    // Arrival: a kind-20 interface whose first look for connections puts sensor 3001 on it.
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    auto* interface = dynamic_cast<OOInterface*>(Root().Interfaces().first());
    ASSERT_NE(interface, nullptr);
    EXPECT_EQ(interface->GetKind(), KindVarnic);
    ASSERT_TRUE(interface->IsConnected());
    EXPECT_EQ(interface->SerialNumber(), sim->SerialNumber());
    VarnicSensor* sensor = interface->Channels().first()->GetSensor();
    ASSERT_NE(sensor, nullptr);
    ASSERT_EQ(sensor->GetId(), OOInterface::SpectrometerSensorId);
    ASSERT_GE(sensor->Measurements().size(), OOInterface::MeasurementCount);
    ASSERT_EQ(sensor->SetPeriod(0.05), 0);

    // The controller's calibration: dark with every source off, reference through a blank
    // with the white lamp on; then the sample goes into the beam.
    Kestrom::ISpectrometerSettings* settings = interface->GetSpectrometerSettings();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->TakeDark());
    ASSERT_TRUE(settings->SetOutput(0, true));
    ASSERT_TRUE(settings->TakeReference());
    ASSERT_TRUE(settings->SetScansToAverage(4));
    ASSERT_TRUE(settings->SetAnalysisWavelength(600.0));
    sim->SetSample(AbsorbingAt600);

    StreamLog transmittanceSeries(sensor->Measurements().at(3));
    StreamLog averaged(sensor->Measurements().at(5));
    StreamLog transmittance(sensor->Measurements().at(8));

    ASSERT_EQ(Root().StartSampling(false), 0);
    EXPECT_TRUE(interface->IsSamplingActive());
    // Six spectra: the last ones average four scans.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        Root().PollAllInterfaces();
        return transmittance.Blocks() >= 6 && averaged.Blocks() >= 6;
    }));
    Root().StopSampling(false, false);
    EXPECT_FALSE(interface->IsSamplingActive());

    // Every spectrum is one closed block.
    for (const StreamLog* log : {&averaged, &transmittance}) {
        for (int i = 0; i < log->order.size(); ++i)
            EXPECT_EQ(log->order[i], (QStringList{"start", "data", "stop"}).at(i % 3)) << i;
    }

    // The averaged spectrum is the lamp through the sample, its deepest point at the sample's
    // absorption.
    const std::vector<double> wavelengths = interface->Wavelengths();
    int first = 0;
    int last = 0;
    interface->PixelWindow(first, last);
    const QVector<Kestrom::DataPoint> counts = averaged.blocks.last();
    ASSERT_EQ(counts.size(), last - first + 1);
    int deepest = -1;
    for (int j = first; j <= last; ++j) {
        const double x = counts[j - first].x;
        EXPECT_EQ(x, wavelengths[std::size_t(j)]);
        if (j % 29 == 0) {
            EXPECT_NEAR(counts[j - first].y, sim->ExpectedCounts(j) / 40.95, 0.3) << x;
        }
        if (x >= 550.0 && x <= 650.0 &&
            (deepest < 0 || counts[j - first].y < counts[deepest - first].y))
            deepest = j;
    }
    ASSERT_GE(deepest, 0);
    EXPECT_NEAR(wavelengths[std::size_t(deepest)], 600.0, 2.0);

    // The transmittance spectrum is the sample's curve, stretched about one half.
    const QVector<Kestrom::DataPoint> percent = transmittance.blocks.last();
    for (int j = first; j <= last; j += 23) {
        const double x = percent[j - first].x;
        if (x >= 450.0 && x <= 750.0) {
            EXPECT_NEAR(percent[j - first].y, StretchedPercent(Platform::TransmittanceAt(AbsorbingAt600, x)), 1.5) << x;
        }
    }

    // The time series at the analysis wavelength: one point per spectrum, at whole periods.
    const QVector<Kestrom::DataPoint> series = transmittanceSeries.Points();
    ASSERT_GE(series.size(), 6);
    for (int k = 0; k < series.size(); ++k)
        EXPECT_EQ(series[k].x, k * 0.05) << k;
    EXPECT_NEAR(series.last().y, StretchedPercent(0.3), 1.5);

    // The instrument leaves: the interface stays without it, keeping its sensor for the next.
    host->Unplug(simId);
    Root().IdleProcess();
    ASSERT_EQ(Root().Interfaces().size(), 1);
    EXPECT_FALSE(Root().Interfaces().first()->IsConnected());
    EXPECT_NE(Root().GetSensorById(OOInterface::SpectrometerSensorId), nullptr);
}
