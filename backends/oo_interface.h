// The spectrometer back-end: one channel carrying sensor 3001 with its ten measurements, the
// acquisition thread that reads and corrects spectra, the settings the spectrometer controller
// uses, and the dark and reference spectra kept beside an experiment.
#pragma once

#include "backends/spectrometer_device.h"
#include "backends/spectrum_pipeline.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "hardware/model/varnic_interface.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class OOInterface;
class VarnicMeasurement;

// Runs the acquisition loop of its interface until the interface asks it to quit.
class OODataThread : public QThread {
public:
    explicit OODataThread(OOInterface* owner) : m_owner(owner) {}

protected:
    void run() override;

private:
    OOInterface* m_owner;
};

class OOInterface : public VarnicInterface, public Kestrom::ISpectrometerSettings {
public:
    static constexpr int SpectrometerSensorId = 3001;
    // The sensor's measurements: five time series at the analysis wavelength, then the five
    // whole spectra, in this order.
    static constexpr int MeasurementCount = 10;
    static constexpr int DefaultIntegrationUs = 50000;
    // The integration times the loop paces: up to the longest any tool or the automatic search
    // sets. Others are refused.
    static constexpr int ShortestIntegrationUs = 1;
    static constexpr int LongestIntegrationUs = 1000000;
    static bool IsIntegrationTime(int microseconds);
    static constexpr int OutputCount = 8;
    // Wireless instruments are asked for an information slot at most this often while idle.
    static constexpr double KeepAliveIntervalMs = 2000.0;
    // Spectra of fewer values are not sent, nor are the first pixels of any spectrum.
    static constexpr int MinSpectrumValues = 10;
    static constexpr int FirstSentPixel = 6;
    // How long a read may take beyond the integration time before the instrument counts as
    // silent.
    static constexpr int ReadMarginMs = 1000;

    // Builds the interface of kind 12, 20 or 27 with its channel and starts its acquisition
    // thread, which waits until sampling starts.
    explicit OOInterface(int kind);
    ~OOInterface() override;

    // ---- VarnicInterface ----
    bool IsConnected() override;
    UsbDriver* GetDriver() override;
    Kestrom::ISpectrometerSettings* GetSpectrometerSettings() override { return this; }
    void PollForConnections() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    void Load(const QDomElement& element) override;
    void Save(QDomElement& element) override;
    // Claims for the calibrations the files that the interfaces of a document's hardware
    // element name, before any part of the document loads (DocumentFiles::Claims).
    static void ClaimCalibrationFiles(const QDomElement& hardware);
    bool SetDriver(UsbDriver* driver) override;
    // The interface outlives its instrument: the runs recorded through its sensor stay bound to
    // its measurements, and the settings the user chose stay with it, for the instrument (or
    // another of its kind) that comes next.
    bool StaysAfterDisconnect() override { return true; }
    // The model of the attached instrument.
    QString GetHardwareName() override { return m_device.Name(); }

    // ---- its own ----
    bool IsSamplingActive() const { return m_sampling; }
    // Stores the integration time and sends it to the instrument at once.
    bool SetIntegrationTimeNow(int microseconds);
    // The instrument's wavelength calibration into the wavelength table and the pixel window.
    bool ReadWavelengthCalibration();
    // The acquisition loop, run by the interface's thread.
    void AcquisitionLoop();
    // A period the loop can pace spectra by: finite, not negative, and short enough that the
    // due times in milliseconds stay whole numbers.
    static bool IsPacingPeriod(double seconds);
    // Largest value of one spectrum taken at the integration time, over pixels 20 to n - 21;
    // 0 when the read fails or nothing is above 0.
    double PeakAt(int microseconds);

    QString SerialNumber() const { return m_serialNumber; }
    // Relative to the working folder; empty until saved or loaded.
    QString CalibrationFileName() const { return m_calibrationFileName; }
    // Copies of the pipeline's state, taken under the interface mutex.
    std::vector<double> Wavelengths();
    std::vector<double> DarkSpectrum();
    std::vector<double> ReferenceSpectrum();
    void PixelWindow(int& firstPixel, int& lastPixel);
    int AnalysisPixel();
    int HalfBand();

    // ---- Kestrom::ISpectrometerSettings ----
    using VarnicInterface::SetOutput;
    bool SetWavelengthOffset(double nanometres) override;
    bool SetIntegrationTime(int microseconds) override;
    bool SetScansToAverage(int scans) override;
    bool SetBoxcarWidth(int halfWidth) override;
    bool SetAnalysisWavelength(double nanometres) override;
    bool SetSavitzkyGolaySpan(int span) override;
    bool SetBandwidth(double nanometres) override;
    bool SetOutput(int index, bool on) override;
    bool SetOutputLevel(int index, int level) override;
    bool SetColorTemperature(double kelvin) override;
    bool SetAuxiliaryFlag(bool flag) override;
    bool SetDeviceSetting1(int value) override;
    bool SetDeviceSetting2(int value) override;
    double GetWavelengthOffset() override;
    int GetIntegrationTime() override;
    int GetScansToAverage() override;
    int GetBoxcarWidth() override;
    double GetAnalysisWavelength() override;
    int GetSavitzkyGolaySpan() override;
    double GetBandwidth() override;
    bool GetOutput(int index) override;
    double GetColorTemperature() override;
    bool GetAuxiliaryFlag() override;
    int GetDeviceSetting1() override;
    int GetDeviceSetting2() override;
    bool TakeReference() override;
    bool TakeDark() override;
    bool HasReference() override;
    bool HasDark() override;
    bool ClearCalibration() override;
    bool AutoIntegrationTime() override;

private:
    // The caller holds the interface mutex.
    bool SendIntegrationTimeLocked(int microseconds);
    bool SetIntegrationTimeNowLocked(int microseconds);
    // Answers on the bulk pipes are awaited for the integration time and a margin.
    void ApplyReadTimeouts(UsbDriver* driver, int microseconds);
    bool ReadCalibrationLocked();
    bool TakeCalibrationSpectrum(std::vector<double>& spectrum);
    // One pass of the loop body once a spectrum is due; the caller holds the thread mutex.
    void AcquireOne(double period);
    void WakeThread();
    VarnicSensor* SpectrometerSensor() const;
    VarnicMeasurement* MeasurementAt(int position) const;
    void RaiseSpectrum(VarnicMeasurement* measurement, const std::vector<double>& values, int first,
                       int last, double offset);
    void RaiseReadError();
    // Hands the time-series points and the spectra read since the last delivery to the
    // measurements; GUI thread.
    void DeliverResults();
    quint64 InterfaceId() const;
    // The calibration file among the working folder's files: a fresh name that no file and no
    // part has; holding a name (false when another part holds it); letting go of it; and a copy
    // of its own in place of a file another part holds.
    QString NewCalibrationFileName() const;
    bool HoldCalibrationFile(const QString& name);
    void LetGoOfCalibrationFile();
    void TakeCopyOfCalibrationFile();

    SpectrometerDevice m_device;
    std::unique_ptr<OODataThread> m_thread;

    // Held by the thread for its whole loop except while waiting.
    QMutex m_threadMutex;
    QWaitCondition m_wake;
    // Guards an acquisition and every setting it reads.
    std::mutex m_interfaceMutex;
    // Guards the time-series lists.
    std::mutex m_dataMutex;

    // Flags shared with the acquisition thread.
    std::atomic<bool> m_quit{false};
    std::atomic<bool> m_sampling{false};
    std::atomic<bool> m_startGate{false};
    std::atomic<bool> m_readError{false};
    std::atomic<bool> m_newData{false};
    std::atomic<bool> m_integrationTimeChanged{false};
    // The sample period the thread paces itself by, taken from the sensor when sampling starts.
    std::atomic<double> m_period{1.0};

    // Thread side, written under the thread mutex.
    QElapsedTimer m_sampleTimer;
    qint64 m_dueMs = 0;

    // Under the interface mutex.
    ZSpectrumPipeline m_pipeline;
    int m_integrationUs = DefaultIntegrationUs;
    int m_sampleCount = 0;
    double m_wavelengthOffset = 0.0;
    std::vector<double> m_peakScan;
    UsbDriver* m_driver = nullptr;

    // Under the data mutex.
    SpectrumTimeSeries m_series;

    // GUI thread only.
    SpectrumTimeSeries m_drained;
    std::array<std::vector<double>, 5> m_sentSpectra;
    std::vector<double> m_sentWavelengths;
    std::vector<double> m_substitute;
    std::vector<Kestrom::DataPoint> m_points;
    QString m_serialNumber;
    QString m_calibrationFileName;
    // The calibration file as held among the working folder's files; empty while none is.
    QString m_heldCalibrationPath;
    double m_lastKeepAliveMs = 0.0;
    std::array<bool, OutputCount> m_outputs{};
    std::array<int, OutputCount> m_outputLevels{};
    bool m_auxiliaryFlag = false;
    int m_deviceSetting1 = 1;
    int m_deviceSetting2 = 0;
};

// Registers the spectrometer back-end for interface kinds 12, 20 and 27 with the interface
// factory. Called once at start-up.
void RegisterSpectrometerInterfaces();
