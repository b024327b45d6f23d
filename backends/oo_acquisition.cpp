// The spectrometer's acquisition thread and everything that reads spectra: the paced loop,
// the read time-outs, the automatic integration time, the calibration spectra, and the
// settings that the loop reads.
#include "backends/oo_interface.h"

#include "backends/spectrometer_protocol.h"
#include "foundation/progress.h"
#include "platform/allocation_failure.h"
#include "platform/clock.h"
#include "transports/usb_driver.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cmath>

namespace {

// The automatic integration time searches between these times (microseconds).
constexpr int AutoLowestUs = 10000;
constexpr int AutoHighestUs = 1000000;
constexpr int AutoSteps = 10;
// The longest period the loop paces; a day is the slowest rate a sensor is offered.
constexpr double LongestPacingPeriodS = 1e9;
// The colour temperatures a black body is drawn for (kelvin).
constexpr double LowestColorTemperature = 1.0;
constexpr double HighestColorTemperature = 1e6;
// A peak this far below the one at the longest time counts as unsaturated.
constexpr double AutoSaturationMargin = 3.0;
// Pixels at either end of the detector that the peak search leaves out.
constexpr int PeakEdgePixels = 20;

// How long the loop waits for the GUI thread's first poll after a start.
constexpr int StartGateWaitMs = 100;
// The wait before a dark or reference spectrum, and how many are read.
constexpr int CalibrationSettleMs = 500;
constexpr int CalibrationReads = 3;

} // namespace

void OODataThread::run()
{
    Platform::RunReportingAllocationFailure("the spectrometer's readings",
                                            [this] { m_owner->AcquisitionLoop(); });
}

// ---- the loop ----

bool OOInterface::IsPacingPeriod(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0.0 && seconds <= LongestPacingPeriodS;
}

void OOInterface::AcquisitionLoop()
{
    QMutexLocker locker(&m_threadMutex);
    while (!m_quit) {
        if (m_startGate && m_sampling) {
            // Opened by the GUI thread's next poll; a stop or quit wakes the wait at once.
            m_wake.wait(&m_threadMutex, StartGateWaitMs);
            continue;
        }
        const double period = m_period;
        if (!IsPacingPeriod(period)) {
            // No due time can be made of it: nothing is read, and the GUI thread's next poll
            // reports the failure and stops sampling.
            if (m_sampling)
                m_readError = true;
            m_wake.wait(&m_threadMutex);
            continue;
        }
        m_dueMs = qint64(period * 1000.0 + double(m_dueMs));
        qint64 elapsed = m_sampleTimer.isValid() ? m_sampleTimer.elapsed() : 0;
        if (!m_sampling) {
            // Until a start, which also makes the first spectrum of a run due at once.
            m_wake.wait(&m_threadMutex);
        } else {
            // Spectra fall due at whole periods from the start, so a late read does not shift
            // the later ones; a start while waiting sets the due time back to 0.
            while (m_sampling && !m_quit && elapsed < m_dueMs) {
                m_wake.wait(&m_threadMutex, QDeadlineTimer(m_dueMs - elapsed));
                elapsed = m_sampleTimer.elapsed();
            }
        }
        if (m_quit)
            break;
        if (!m_sampling)
            continue;
        AcquireOne(period);
    }
}

void OOInterface::AcquireOne(double period)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    std::vector<double>& target = m_pipeline.ScanTarget();
    if (m_integrationTimeChanged.exchange(false))
        SendIntegrationTimeLocked(m_integrationUs);
    if (!m_device.ReadSpectrum(target)) {
        // The GUI thread's next poll reports it and stops sampling.
        m_readError = true;
        return;
    }
    m_pipeline.ProcessScan();
    if (m_pipeline.MakesTimeSeries()) {
        std::lock_guard<std::mutex> data(m_dataMutex);
        m_pipeline.AppendBandValues(m_sampleCount * period, m_series);
        ++m_sampleCount;
    }
    m_newData = true;
}

// ---- integration time and read time-outs ----

void OOInterface::ApplyReadTimeouts(UsbDriver* driver, int microseconds)
{
    // The bulk pipes would otherwise wait for ever on an instrument that stopped answering.
    // The Brolight's one answer pipe keeps the time-out of its own protocol.
    const SpectrometerModel* model =
        driver ? SpectrometerWire::FindModel(driver->ProductId()) : nullptr;
    if (!model ||
        SpectrometerWire::ProtocolOf(model->productId) == SpectrometerProtocol::BrolightPackets)
        return;
    const int timeoutMs =
        int((qint64(std::clamp(microseconds, 0, LongestIntegrationUs)) + 999) / 1000) +
        ReadMarginMs;
    for (quint8 pipe : {model->responsePipe, model->spectrumPipe, model->secondSpectrumPipe}) {
        if (pipe & 0x80)
            driver->SetPipeTimeout(pipe, timeoutMs);
    }
}

bool OOInterface::SendIntegrationTimeLocked(int microseconds)
{
    ApplyReadTimeouts(m_device.Driver(), microseconds);
    return m_device.SetIntegrationTime(microseconds);
}

bool OOInterface::SetIntegrationTimeNowLocked(int microseconds)
{
    m_integrationUs = microseconds;
    m_integrationTimeChanged = false;
    SendIntegrationTimeLocked(microseconds);
    return true;
}

bool OOInterface::IsIntegrationTime(int microseconds)
{
    return microseconds >= ShortestIntegrationUs && microseconds <= LongestIntegrationUs;
}

bool OOInterface::SetIntegrationTimeNow(int microseconds)
{
    if (!IsIntegrationTime(microseconds))
        return false;
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return SetIntegrationTimeNowLocked(microseconds);
}

double OOInterface::PeakAt(int microseconds)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    SetIntegrationTimeNowLocked(microseconds);
    if (!m_device.ReadSpectrum(m_peakScan))
        return 0.0;
    double peak = 0.0;
    const int end = int(m_peakScan.size()) - PeakEdgePixels;
    for (int i = PeakEdgePixels; i < end; ++i)
        peak = std::max(peak, m_peakScan[std::size_t(i)]);
    return peak;
}

bool OOInterface::AutoIntegrationTime()
{
    const bool wasSampling = m_sampling.exchange(false);
    ProgressCounter progress(AutoSteps);
    const auto fail = [&] {
        m_readError = true;
        m_sampling = wasSampling;
        WorkspaceProgressEnd(progress);
        return false;
    };

    const double longest = PeakAt(AutoHighestUs);
    if (longest == 0.0)
        return fail();
    WorkspaceProgressBegin(progress);
    int lo = AutoLowestUs;
    int hi = AutoHighestUs;
    try {
        for (int step = 0; step < AutoSteps; ++step) {
            const int mid = (lo + hi) / 2;
            const double peak = PeakAt(mid);
            if (peak == 0.0)
                return fail();
            if (longest > peak + AutoSaturationMargin)
                lo = mid;
            else
                hi = mid;
            WorkspaceProgressStep(progress);
        }
    } catch (const ProgressCancelException&) {
        m_readError = true;
        m_sampling = wasSampling;
        WakeThread();
        throw;
    }
    WorkspaceProgressEnd(progress);
    m_sampling = wasSampling;
    WakeThread();
    return true;
}

// ---- calibration spectra ----

bool OOInterface::TakeCalibrationSpectrum(std::vector<double>& spectrum)
{
    Platform::SleepMs(CalibrationSettleMs);
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    bool read = false;
    for (int i = 0; i < CalibrationReads; ++i)
        read = m_device.ReadSpectrum(spectrum);
    return read;
}

bool OOInterface::TakeReference()
{
    return TakeCalibrationSpectrum(m_pipeline.Reference());
}

bool OOInterface::TakeDark()
{
    return TakeCalibrationSpectrum(m_pipeline.Dark());
}

bool OOInterface::HasReference()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return !m_pipeline.Reference().empty();
}

bool OOInterface::HasDark()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return !m_pipeline.Dark().empty();
}

bool OOInterface::ClearCalibration()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_pipeline.ClearCalibration();
    return true;
}

// ---- settings ----

bool OOInterface::SetWavelengthOffset(double nanometres)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_wavelengthOffset = nanometres;
    return true;
}

bool OOInterface::SetIntegrationTime(int microseconds)
{
    // A read waits for the integration time under the interface lock, which the GUI thread's
    // setters take too: a time the loop cannot pace is refused and the last one kept.
    if (!IsIntegrationTime(microseconds))
        return false;
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_integrationUs = microseconds;
    m_integrationTimeChanged = true;
    return true;
}

bool OOInterface::SetScansToAverage(int scans)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_pipeline.SetScansToAverage(scans);
    return true;
}

bool OOInterface::SetBoxcarWidth(int halfWidth)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_pipeline.SetBoxcarHalfWidth(halfWidth);
    return true;
}

bool OOInterface::SetAnalysisWavelength(double nanometres)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.SetAnalysisWavelength(nanometres);
}

bool OOInterface::SetSavitzkyGolaySpan(int span)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.SetSavitzkyGolaySpan(span);
}

bool OOInterface::SetBandwidth(double nanometres)
{
    if (!std::isfinite(nanometres))
        return false;
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_pipeline.SetBandwidth(nanometres);
    return true;
}

bool OOInterface::SetOutput(int index, bool on)
{
    if (index < 0 || index >= OutputCount)
        return false;
    bool& stored = m_outputs[std::size_t(index)];
    if (stored != on)
        m_device.SetOutput(index, on);
    stored = on;
    return true;
}

bool OOInterface::SetOutputLevel(int index, int level)
{
    if (index < 0 || index >= OutputCount)
        return false;
    m_outputLevels[std::size_t(index)] = level;
    m_device.SetOutputLevel(index, level);
    return true;
}

bool OOInterface::SetColorTemperature(double kelvin)
{
    if (!(kelvin >= LowestColorTemperature && kelvin <= HighestColorTemperature))
        return false;
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    m_pipeline.SetColorTemperature(kelvin);
    return true;
}

bool OOInterface::SetAuxiliaryFlag(bool flag)
{
    m_auxiliaryFlag = flag;
    return true;
}

bool OOInterface::SetDeviceSetting1(int value)
{
    m_deviceSetting1 = value;
    m_device.WriteSetting1(value);
    return true;
}

bool OOInterface::SetDeviceSetting2(int value)
{
    m_deviceSetting2 = value;
    m_device.WriteSetting2(value);
    return true;
}

double OOInterface::GetWavelengthOffset()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_wavelengthOffset;
}

int OOInterface::GetIntegrationTime()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_integrationUs;
}

int OOInterface::GetScansToAverage()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.ScansToAverage();
}

int OOInterface::GetBoxcarWidth()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.BoxcarHalfWidth();
}

double OOInterface::GetAnalysisWavelength()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.AnalysisWavelength();
}

int OOInterface::GetSavitzkyGolaySpan()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.SavitzkyGolaySpan();
}

double OOInterface::GetBandwidth()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.Bandwidth();
}

bool OOInterface::GetOutput(int index)
{
    return index >= 0 && index < OutputCount && m_outputs[std::size_t(index)];
}

double OOInterface::GetColorTemperature()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.ColorTemperature();
}

bool OOInterface::GetAuxiliaryFlag()
{
    return m_auxiliaryFlag;
}

int OOInterface::GetDeviceSetting1()
{
    return m_deviceSetting1;
}

int OOInterface::GetDeviceSetting2()
{
    return m_deviceSetting2;
}

// ---- copies for the controller and tests ----

std::vector<double> OOInterface::Wavelengths()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.Wavelengths();
}

std::vector<double> OOInterface::DarkSpectrum()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.Dark();
}

std::vector<double> OOInterface::ReferenceSpectrum()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.Reference();
}

void OOInterface::PixelWindow(int& firstPixel, int& lastPixel)
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    firstPixel = m_pipeline.FirstPixel();
    lastPixel = m_pipeline.LastPixel();
}

int OOInterface::AnalysisPixel()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.AnalysisPixel();
}

int OOInterface::HalfBand()
{
    std::lock_guard<std::mutex> lock(m_interfaceMutex);
    return m_pipeline.HalfBand();
}
