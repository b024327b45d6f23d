// A simulated spectrometer on the USB host seam: any of the eight supported models, answering
// its own command protocol byte for byte, with a light path, calibration data and a fault
// script that tests drive through the control operations below.
#pragma once

#include "platform/devices/simulated_boot_loader.h"
#include "platform/devices/spectrometer_signal.h"
#include "platform/usb/simulated_usb.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class SimulatedSpectrometer : public SimulatedUsbDevice {
public:
    enum class Model { USB650, USB2000, HR4000, USB2000Plus, USB4000, Amadeus, Varnic, Brolight };

    struct Options {
        // As seen through the wireless link: vendor requests only, spectra in pieces.
        bool wireless = false;
        // Bus speed and status flag of the models that have one; USB650 and USB2000 are always
        // full-speed devices.
        bool highSpeed = true;
    };

    // Signature of the maker's calibration parameter block.
    static constexpr quint32 CalibrationSignature = 0x0CA1DA4A;
    static constexpr int ParameterBlockLength = 256;
    // Bytes of a spectrum answered per wireless request, unless set otherwise.
    static constexpr int DefaultWirelessPieceBytes = 4096;

    explicit SimulatedSpectrometer(Model model);
    SimulatedSpectrometer(Model model, Options options);
    ~SimulatedSpectrometer() override;

    // The model of a name as the instrument reports it ("USB4000", "USB2000+", "Varnic",
    // "Brolight", ...); false for another name.
    static bool ModelFromName(const QString& name, Model& model);
    static QString NameOf(Model model);

    // --- What a test or the program's start-up reads and sets; safe from any thread. ---
    Model ModelKind() const { return m_model; }
    QString ModelName() const { return NameOf(m_model); }
    bool IsWireless() const { return m_options.wireless; }
    int PixelCount() const;
    int FullScale() const;

    void SetSerialNumber(const QString& serial);
    QString SerialNumber() const;
    // The calibration the instrument reports (parameter block, information slots or text).
    void SetWavelengthCoefficients(const std::vector<double>& coefficients);
    std::vector<double> WavelengthCoefficients() const;
    std::vector<double> Wavelengths() const;

    // The light path.
    void SetSample(const std::vector<TransmittancePoint>& curve);
    void SetEmissionLamp(EmissionLamp lamp);
    EmissionLamp GetEmissionLamp() const;
    void SetDarkLevel(double counts);
    double DarkLevel() const;
    void SetNoise(double sigmaCounts, quint32 seed);
    // The sources that outputs 0 to 7 switch on now, and the lamp in front.
    LightSources ActiveSources() const;
    // Counts a pixel would read now without noise and clamping.
    double ExpectedCounts(int pixel) const;

    // What the host has set.
    qint32 IntegrationTimeUs() const;
    bool Output(int output) const;
    int OutputLevel(int output) const;
    int TriggerMode() const;
    // Stored device settings by the request that writes them (32, 33, 36, 251).
    int Setting(int request) const;
    int InitializeCount() const;
    // Requests of the given code seen so far (vendor request, bulk command or packet code).
    int RequestCount(int code) const;
    int SpectraTaken() const;

    // Wireless spectra come in pieces of at most this many bytes.
    void SetWirelessPieceBytes(int bytes);

    // --- The maker's instrument as a firmware update sees it. ---
    // The firmware version its status reports (1.0 unless set).
    void SetFirmwareVersion(int major, int minor);
    // 1, or 2 for the model with a Bluetooth LE bridge module (which has a second status).
    void SetHardwareRevision(int revision);
    // 'F' running its firmware, 'B' in its boot loader after a restart for an update.
    char Mode() const;
    // The unique id the update stored; kept across restarts.
    quint32 UniqueId() const;
    int RestartCount() const;
    // The version the instrument runs after a written image was started. Unless a test sets
    // one, it is the version the image carries as the text "Version-" and four digits (two of
    // major, two of minor version, as in "Version-0102" for 1.2); an image without one leaves
    // the version as it was.
    void SetImageVersion(int major, int minor);
    // The boot loader: flash rows, marked memory, and the Bluetooth LE bridge module's ROM
    // boot loader. Its faults are set through it; lock with the returned guard's scope.
    template <typename Function>
    auto WithBootLoader(Function function)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return function(m_boot);
    }
    // Back on the bus after being unplugged: in its boot loader when no image was started.
    void PowerCycle();

    // --- The fault script. Each queued fault applies to one later request, in order. ---
    // The request stalls.
    void FailNextRequest();
    // The request's answer is cut to this many bytes.
    void ShortenNextAnswer(int bytes);
    // The request is taken but never answered: its reads wait until they time out.
    void SilenceNextRequest();
    // Lasting conditions.
    void SetBadCalibrationSignature(bool bad);
    void SetSaturated(bool saturated);
    void SetDarkInstrument(bool dark);

    // --- The USB device. ---
    quint16 VendorId() const override;
    quint16 ProductId() const override;
    UsbSpeed Speed() const override;
    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual, SimulatedUsbCall& call) override;
    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      SimulatedUsbCall& call) override;

private:
    enum class FaultKind { None, Fail, Shorten, Silence };
    struct Fault {
        FaultKind kind = FaultKind::None;
        int bytes = 0;
    };
    struct Reply {
        quint8 endpoint;
        QByteArray bytes;
    };

    bool HasHighSpeed() const;
    LightSources SourcesLocked() const;
    Fault TakeFault();
    void AddFault(Fault fault);
    void Queue(std::vector<Reply> replies, const Fault& fault);

    // Answers under m_mutex.
    QByteArray StatusBytes() const;
    QByteArray SerialAnswer(int length, quint8 echo) const;
    QByteArray InfoSlotAnswer(int slot) const;
    QByteArray ParameterBlock() const;
    QByteArray BrolightIdentity() const;
    QByteArray BrolightInfoText() const;
    QByteArray TakeSpectrum();
    QString CoefficientText(int index) const;

    bool VendorIn(quint8 request, quint16 value, quint16 index, int length, QByteArray& reply);
    bool VendorOut(quint8 request, quint16 value, quint16 index, const QByteArray& data);
    bool FirmwareVendorIn(quint8 request, quint16 value, quint16 index, int length,
                          QByteArray& reply);
    bool FirmwareVendorOut(quint8 request, quint16 value, quint16 index, const QByteArray& data);
    // A started image runs when it is whole; the instrument then restarts on the bus.
    void RunWrittenImage();
    bool IsUniqueIdAddress(quint32 address) const;
    bool BulkCommand(const QByteArray& command, std::vector<Reply>& replies);
    bool PacketCommand(const QByteArray& packet, std::vector<Reply>& replies);
    bool WaitForReply(quint8 endpoint, SimulatedUsbCall& call);

    const Model m_model;
    const Options m_options;

    mutable std::mutex m_mutex;
    SpectrometerSignal m_signal;
    QString m_serial;
    qint32 m_integrationUs = 100000;
    std::array<bool, 8> m_outputs{};
    std::array<int, 8> m_outputLevels{};
    std::array<int, 8> m_outputLevels2{};
    EmissionLamp m_lamp = EmissionLamp::None;
    int m_triggerMode = 0;
    std::map<int, int> m_settings;
    std::map<int, int> m_requests;
    int m_initializeCount = 0;
    int m_spectraTaken = 0;
    int m_wirelessPieceBytes = DefaultWirelessPieceBytes;
    bool m_badSignature = false;
    // A parameter block written by the host, answered instead of the generated one.
    QByteArray m_writtenBlock;
    std::deque<Fault> m_faults;
    int m_firmwareMajor = 1;
    int m_firmwareMinor = 0;
    int m_hardwareRevision = 1;
    char m_mode = 'F';
    quint32 m_uniqueId = 0;
    int m_restarts = 0;
    int m_imageMajor = -1;
    int m_imageMinor = -1;
    SimulatedBootLoader m_boot;
    // Answers waiting on each IN endpoint, oldest first.
    std::map<quint8, std::deque<QByteArray>> m_pending;
    // The spectrum the wireless pieces are cut from.
    QByteArray m_wirelessSpectrum;
    std::vector<quint16> m_counts;
};

// Makes every model available to LUMETRA_SIMULATED_DEVICES under its name, and the maker's
// instrument also as "spectrometer". Called once at start-up, before the USB host is installed.
// The Varnic model with a hydrogen lamp in front, registered as "spectrometer"; of hardware
// revision 2 as "spectrometer-rev2".
std::shared_ptr<SimulatedSpectrometer> MakeDefaultSimulatedSpectrometer();
void RegisterSimulatedSpectrometers();

} // namespace Platform
