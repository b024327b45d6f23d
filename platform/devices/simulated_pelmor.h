// A simulated sensor-bus interface of the maker on the USB host seam: the single-port and
// multi-port interfaces and the two handheld dataloggers, answering their vendor requests byte
// for byte, directly or through the bulk command tunnel, streaming the samples of the plugged
// sensors on the stream pipe at the set period, and keeping a handheld's log store and files.
// A fault script breaks the stream, the framing, single requests and sensor identification.
#pragma once

#include "platform/devices/simulated_boot_loader.h"
#include "platform/usb/simulated_usb.h"

#include <QByteArray>
#include <QVector>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Platform {

class SimulatedClassicModule;
class SimulatedDigitalAdapter;
class SimulatedJtagTap;
class SimulatedSpiSensor;

class SimulatedPelmorInterface : public SimulatedUsbDevice {
public:
    static constexpr quint16 MakerVendorId = 0x0945;
    static constexpr quint16 BareVendorId = 0x0547;
    static constexpr quint16 BareProductId = 0x2131;
    static constexpr quint8 StreamEndpoint = 0x82;
    static constexpr quint8 TunnelOutEndpoint = 0x01;
    static constexpr quint8 TunnelInEndpoint = 0x81;
    // The temperature sensor every model carries on channel 0 unless told otherwise.
    static constexpr quint16 TemperatureSensorId = 1001;

    // USB product ids of the models.
    enum class Product : quint16 {
        Tavrel = 2,
        Trovix = 3,
        Gemmat = 5,
        KVT = 6,
        TindraMivo = 8,
        TindraLink = 9,
        Wisplet2 = 11,
        TindraLinkAir = 13,
        TindraPemba = 15,
        TindraPemba2 = 16,
        Polarimeter = 33,
    };

    struct Sensor {
        quint16 id = TemperatureSensorId;
        // The sensor's memory from offset 0: the 8-byte datasheet header and the datasheet.
        // Empty: a header naming the id and no datasheet.
        QByteArray memory;
        // Answer of the factory calibration block.
        QByteArray calibration;
        // The status word the sensor reports (its measurement mask).
        quint32 status = 0;
        // The raw value of the sample with the index; by default 2000 + index, a temperature
        // of 20 degrees rising by a hundredth each sample.
        std::function<quint32(quint64 index)> value;
        // A digital adapter streams the timing records of its scripted port edges instead of
        // samples (the id is then the adapter's).
        std::shared_ptr<SimulatedDigitalAdapter> adapter;
    };

    struct Request {
        bool in = false;
        quint8 request = 0;
        quint16 value = 0;
        quint16 index = 0;
        QByteArray data;
    };

    // A model name as LUMETRA_SIMULATED_DEVICES gives it ("tavrel", "gemmat", "trovix", "kvt",
    // "tindralink", "tindralink-air", "tindra-mivo", "wisplet2", "tindra-pemba",
    // "tindra-pemba-2", "polarimeter"); false for another name.
    static bool ProductFromName(const QString& name, Product& product);
    static int ChannelCountOf(Product product);

    explicit SimulatedPelmorInterface(Product product, bool withDefaultSensor = true);
    ~SimulatedPelmorInterface() override;

    // --- What a test or the program reads and sets; safe from any thread. ---
    void SetTunnelled(bool tunnelled);
    void PlugSensor(int channel, const Sensor& sensor);
    void UnplugSensor(int channel);
    void SetFirmwareVersion(quint8 major, quint8 minor);
    // The mode letter of its status: 'G' for the handhelds' firmware and 'F' for the others'
    // unless set; 'B' runs the boot loader, whose memories a firmware update writes.
    void SetMode(char mode);
    char Mode() const;
    // The version it runs after a written image was started in its boot loader.
    void SetImageVersion(quint8 major, quint8 minor);
    template <typename Function>
    auto WithBootLoader(Function function)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return function(m_boot);
    }
    // Older firmware procedures. The single-port interface's USB controller runs the
    // manufacturing loader (status 'M', its JTAG port open) when these bytes are loaded into its
    // RAM, and any other bytes loaded there as its firmware (status 'F' at the image version).
    void SetManufacturingLoader(const QByteArray& bytes);
    // The handheld's FPGA and power-manager versions (major high), and the ones it reports once
    // the update wrote those parts.
    void SetHandheldComponents(quint16 fpga, quint16 powerManager);
    void SetHandheldImageComponents(quint16 fpga, quint16 powerManager);
    // The older datalogger is its bare USB controller (vendor 0x0547, product 0x2131) between
    // its restarts 101 and 84.
    bool IsBareController() const { return m_bare.load(); }
    // Back on the bus after being unplugged.
    void PowerCycle();
    int RestartCount() const;
    // The handheld's log store: files whose first two bytes are a sensor id, and log files.
    void SetLogStore(const QList<QByteArray>& datasheetFiles, const QList<QByteArray>& logFiles);
    // A run the handheld logged on its own with the temperature sensor: named, started at
    // seconds (and milliseconds) since 2000-01-01 00:00 local time, one reading a period.
    struct LoggedRun {
        QString name;
        quint32 startSeconds = 0;
        quint16 startMilliseconds = 0;
        int periodMilliseconds = 1000;
        QVector<float> temperatures;
    };
    // The runs the "trovix" model carries.
    static QList<LoggedRun> SampleLoggedRuns();
    // Replaces the log store with the temperature sensor's datasheet file and one log file per
    // run: its name, then a time record before each reading and one after the last.
    void StoreLoggedRuns(const QList<LoggedRun>& runs);
    // The handheld's file system: a file under a backslash path ("\\__ram\experiments\a").
    void PutFile(const QString& path, const QByteArray& bytes);
    QByteArray File(const QString& path) const;
    bool HasFile(const QString& path) const;
    int OpenHandles() const;

    // A device on the JTAG port (requests 0xF4-0xF6) and a sensor with its own boot loader
    // behind the sensor-command request of a channel; null takes them away.
    void AttachJtagTap(std::shared_ptr<SimulatedJtagTap> tap);
    void AttachSpiSensor(int channel, std::shared_ptr<SimulatedSpiSensor> sensor);
    // A classic Bluetooth module behind the UART relay, with the line's settings and the
    // interface's pairing table for it; null takes it away.
    void AttachClassicModule(std::shared_ptr<SimulatedClassicModule> module);
    template <typename Function>
    auto WithClassicModule(Function function)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return function(*m_classicModule);
    }

    // Time: real time unless a test takes the clock, which then moves only by Advance.
    void UseManualClock();
    void Advance(int milliseconds);

    // Faults, each taking effect once.
    void FailNextStreamRead(bool deviceReportsError = false);
    void OverflowDeviceFifo();
    void CorruptNextSignature();
    void FailNextSensorMemoryReads(int count);
    // Every request with this code fails (stalls) until cleared with 0.
    void StallRequest(quint8 request);
    // Reads of a file's content stop short once this many of its bytes were read, until
    // cleared with -1.
    void CutFileReadsAfter(int bytes);

    // What the host sent: vendor requests in order (tunnelled ones as well; an IN request
    // carries the answer given), and the start
    // words of the last stream start.
    QList<Request> Requests() const;
    // Stream reads since the last stop request, made while nothing streamed.
    int StreamReadsAfterStop() const;
    std::vector<quint16> StartWords() const;
    bool IsStreaming() const;

    // --- SimulatedUsbDevice ---
    quint16 VendorId() const override { return m_bare.load() ? BareVendorId : MakerVendorId; }
    quint16 ProductId() const override
    {
        return m_bare.load() ? BareProductId : quint16(m_product);
    }
    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual, SimulatedUsbCall& call) override;
    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      SimulatedUsbCall& call) override;

private:
    struct Channel {
        bool plugged = false;
        Sensor sensor;
        quint16 period = 0;
        bool periodInMs = true;
        quint16 sampleSize = 2;
        bool active = false;
        quint64 emitted = 0;
        // Adapter records due but not yet read.
        QByteArray adapterBacklog;
    };
    struct OpenFile {
        QString path;
        int position = 0;
        bool directory = false;
        int nextEntry = 0;
        bool isEntry = false;
        // A folder's entries as they were when it was opened.
        QStringList entries;
    };

    // Answers one vendor request under the lock; false stalls it.
    bool Answer(bool in, quint8 request, quint16 value, quint16 index, const QByteArray& out,
                int length, QByteArray& reply);
    bool AnswerFirmware(bool in, quint8 request, quint16 value, quint16 index,
                        const QByteArray& out, int length, QByteArray& reply);
    bool AnswerOlderService(bool in, quint16 value, quint16 index, const QByteArray& out,
                            int length, QByteArray& reply);
    void ReleaseUsbCpu();
    // The sensors on the channels: their memory, readings, calibration, SPI and status.
    bool AnswerSensor(bool in, quint8 request, quint16 value, quint16 index, const QByteArray& out,
                      int length, QByteArray& reply);
    // Sample period and size, and starting and stopping the stream.
    bool AnswerStreaming(quint8 request, quint16 value, quint16 index, const QByteArray& out);
    // The log store's files and the file system.
    bool AnswerLogStore(bool in, quint8 request, quint16 value, quint16 index,
                        const QByteArray& out, int length, QByteArray& reply);
    bool AnswerJtag(bool in, quint8 request, quint16 value, const QByteArray& out,
                    QByteArray& reply);
    bool AnswerFile(bool in, quint16 operation, quint16 index, const QByteArray& out, int length,
                    QByteArray& reply);
    QByteArray SensorMemory(const Channel& channel) const;
    std::int64_t NowUs() const;
    std::int64_t PeriodUs(const Channel& channel) const;
    // Stream bytes due now, at most `length`.
    QByteArray StreamBytes(int length);
    bool StreamDue() const;
    bool TunnelOut(const QByteArray& bytes);
    void Record(bool in, quint8 request, quint16 value, quint16 index, const QByteArray& data);

    const Product m_product;
    mutable std::mutex m_mutex;
    std::vector<Channel> m_channels;
    bool m_tunnelled = false;
    quint8 m_major = 2;
    quint8 m_minor = 1;
    char m_mode = 'F';
    int m_imageMajor = -1;
    int m_imageMinor = -1;
    int m_restarts = 0;
    std::atomic<bool> m_bare{false};
    QByteArray m_manufacturingLoader;
    quint16 m_fpgaVersion = 0x0100;
    quint16 m_powerManagerVersion = 0x0100;
    int m_fpgaImageVersion = -1;
    int m_powerManagerImageVersion = -1;
    bool m_powerManagerBoot = false;
    QByteArray m_handheldReply;
    SimulatedBootLoader m_boot;
    bool m_streaming = false;
    std::int64_t m_streamStartUs = 0;
    std::vector<quint16> m_startWords;
    bool m_manualClock = false;
    std::int64_t m_manualUs = 0;
    std::int64_t m_epochUs = 0;
    QList<Request> m_requests;
    // Log store.
    QList<QByteArray> m_datasheetFiles;
    QList<QByteArray> m_logFiles;
    QMap<quint16, int> m_logPositions;
    // File system.
    QMap<QString, QByteArray> m_files;
    QMap<quint16, QString> m_pendingOpens;
    QMap<quint16, quint16> m_openedBySequence;
    QMap<quint16, OpenFile> m_handles;
    quint16 m_nextHandle = 1;
    // Tunnel.
    QByteArray m_tunnelHeader;
    std::deque<QByteArray> m_tunnelReplies;
    // Faults.
    bool m_failStreamRead = false;
    bool m_streamReadReportsError = false;
    bool m_deviceErrorState = false;
    bool m_overflowFifo = false;
    bool m_corruptSignature = false;
    int m_failMemoryReads = 0;
    int m_fileReadCut = -1;
    int m_readsAfterStop = 0;
    quint8 m_stalledRequest = 0;
    // JTAG port and sensor boot loaders.
    std::shared_ptr<SimulatedJtagTap> m_tap;
    QByteArray m_jtagTdo;
    int m_jtagTdoBits = 0;
    QMap<int, std::shared_ptr<SimulatedSpiSensor>> m_spiSensors;
    std::shared_ptr<SimulatedClassicModule> m_classicModule;
};

// Makes the models available to LUMETRA_SIMULATED_DEVICES under their names, and as
// "adapter-266", "adapter-2055", "adapter-1128" and "adapter-1129" a single-port interface
// carrying that digital adapter with two gates blocked once a second.
void RegisterSimulatedPelmorInterfaces();

} // namespace Platform
