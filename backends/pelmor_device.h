// The command layer of the sensor-bus interfaces reached over USB: each device operation is one
// vendor request, sent as a control transfer or tunnelled over the interface's bulk pipes.
#pragma once

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

class PelmorThread;
class QDomElement;
class UsbDriver;
class ZRingBuffer;
namespace PelmorWire {
class StreamParser;
}

// Every operation returns true exactly when its transfers succeeded (or the value named for a
// missing answer); IN operations leave the received count in `actual`. Operations may be
// called from several threads: a tunnelled exchange holds the device's tunnel lock from its
// request header to the end of its reply, so headers of concurrent requests never mix.
//
// The device also owns the sample stream: a thread that reads the stream pipe while streaming
// and appends each channel's bytes to that channel's ring buffer, which the owner drains.
class PelmorDevice {
public:
    static constexpr quint8 StreamPipe = 0x82;
    static constexpr int FifoBytes = 262144;
    static constexpr quint16 ChannelOff = 0xFFFF;
    static constexpr quint16 StartNow = 0xFFFE;

    explicit PelmorDevice(bool startThread = false);
    ~PelmorDevice();
    PelmorDevice(const PelmorDevice&) = delete;
    PelmorDevice& operator=(const PelmorDevice&) = delete;

    // Not owned; null makes every operation fail.
    void SetDriver(UsbDriver* driver) { m_driver = driver; }
    UsbDriver* Driver() const { return m_driver.load(); }
    // The pauses of the identification loops; tests record them instead of waiting.
    void SetSleep(std::function<void(int)> sleep);

    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual);
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length);

    // Asks which bulk pipes carry the command tunnel; stays direct when the answer fails or
    // names two pipes of one direction.
    bool QueryCommandPipes();
    bool IsTunnelled() const { return m_commandInPipe != 0 && m_commandOutPipe != 0; }
    quint8 CommandInPipe() const { return m_commandInPipe; }
    quint8 CommandOutPipe() const { return m_commandOutPipe; }

    bool ReadSensorMemory(int channel, void* buffer, int length, int* actual);
    // The sensor id on the channel once four answers in a row agree; 0 for no sensor.
    int ReadSensorId(int channel);
    // The compact datasheet in the sensor's memory, written into `sensor`.
    bool ReadSensorDatasheet(int channel, QDomElement& sensor);
    bool ReadSensorData(int channel, void* buffer, int length, int* actual);
    bool SetupSampling(int channel, quint16 period, quint16 sampleSize, bool sendReset,
                       bool periodInMs);
    bool ReadPlugMask(quint32& mask);
    bool ReadChannelInfo(int channel, quint8 info[16]);
    bool IsSensorPresent(int channel);
    // Firmware version bytes and at most maxText bytes of the mode text.
    bool ReadStatus(quint8& major, quint8& minor, QByteArray* text = nullptr, int maxText = 61);
    bool SensorCommandIn(quint16 command, quint16 index, void* buffer, int length, int* actual);
    bool SensorCommandOut(quint16 command, quint16 index, const void* buffer, int length);
    bool SensorRequestIn(quint16 selector, int channel, void* buffer, int length, int* actual);

    // Log store of the handheld.
    bool ReadLogDirectory(quint16* words, int count, int* actual);
    bool GetLogFileSize(quint16 fileId, quint32& size);
    bool SetLogFilePosition(quint16 fileId, quint32 position);
    bool ReadLogFile(quint16 fileId, void* buffer, int length, int* actual);
    bool SetHostMode(int mode);

    // File system of the handheld. OpenFile returns the handle, 0 when it failed.
    quint16 OpenFile(const QString& path, quint32 mode, quint32 flags, quint32 create);
    bool CloseFile(quint16 handle);
    bool ReadFile(quint16 handle, void* buffer, int length, int* actual);
    bool WriteFile(quint16 handle, const void* buffer, int length);
    bool ReadFileInfo(quint16 handle, void* record, int length, int* actual);
    quint16 NextDirectoryEntry(quint16 directory);
    bool DeleteFile(const QString& path);

    // Sensor memory and storage blocks. A write of more than 5 bytes with two non-zero words
    // starts with those words and the block's 16-bit length.
    bool WriteSensorMemory(int channel, quint16 first, quint16 second, const void* block,
                           int length);
    bool SensorRequestOut(quint16 selector, int channel, const void* buffer, int length);

    // Interface firmware and its update.
    bool SetCpuReset(bool hold);
    bool IsImageReady();
    // 1 when no byte came.
    int ReadHardwareRevision();
    bool Restart(int mode);
    bool ReadConfigEeprom(quint32 address, void* buffer, int length, int* actual);
    bool WriteConfigEeprom(quint32 address, const void* buffer, int length);
    bool ReadStorage4(quint32 address, void* buffer, int length, int* actual);
    bool WriteStorage5(quint32 address, const void* buffer, int length);
    bool EraseStorageAt(quint32 address);
    bool CopyImage(quint32 destination, quint32 source, quint32 length);
    bool RunAt(quint32 address);
    bool ReadServiceResult(quint32& result);
    // Three words, each as high byte * 65536 + low byte.
    bool ReadVersions(quint32 versions[3]);
    bool RestartInMode(int mode);
    // Valid only when all ten bytes came.
    bool ReadBatteryStatus(quint32& level, bool& charging, bool& full);
    bool SetModuleUartMode(int mode);
    bool WriteModuleUart(const void* buffer, int length);
    bool ReadModuleUart(void* buffer, int length, int* actual);
    // Start marker, data and end marker written straight to the image pipe.
    bool WriteImageStream(quint16 a, quint16 b, const void* data, int length);
    // Stores the interface id in the next free slot of the id area and checks it took.
    bool SetNewInterfaceID(int id);
    // Firmware update steps: the status of a processor (0 the interface, 1 its second
    // processor), the CPLD version and the 16-byte unique-id block the update recognises the
    // restarted device by.
    bool ReadStatusOf(int selector, quint8& major, quint8& minor, QByteArray* text,
                      int maxText = 61);
    bool ReadCpldVersion(int selector, quint16& version);
    bool WriteUniqueIdBlock(const void* block, int length);

    // Service steps of the boot loaders: text on the unit's display (0 first line, 16 second),
    // erasing the whole program storage (erased bytes read 0xFF), the USB controller's boot
    // EEPROM in pieces of at most 32 bytes, resetting the Bluetooth module, and one packet
    // relayed to the module's ROM boot loader with the module's reply read back.
    bool ShowText(int position, const QByteArray& text);
    bool EraseStorage();
    bool WriteBootEeprom(quint16 offset, const void* data, int length);
    bool ReadBootEeprom(quint16 offset, void* buffer, int length, int* actual);
    bool ResetModule();
    bool RelayModulePacket(const void* packet, int length, bool expectReply);
    bool ReadModuleReply(void* buffer, int length, int* actual);

    // Service steps of the older dataloggers and the handheld: a restart in a service mode
    // (the older datalogger takes 101 and 84), bytes of the configuration EEPROM with their
    // count, the handheld's FPGA and power-manager program commands (three little-endian words:
    // target, source in device RAM, length; progress through ReadServiceResult), and its
    // service commands (index 0x1A00 plus the low byte, value = the code) whose reply is read
    // behind a 6-byte header whose first word must be non-zero; `actual` counts the bytes
    // after the header.
    bool ServiceRestart(int mode);
    bool ReadEepromBytes(quint32 address, void* buffer, int length, int* actual);
    bool ProgramFpga(quint32 target, quint32 source, quint32 length);
    bool ProgramPowerManager(quint32 target, quint32 source, quint32 length);
    bool SendHandheldCommand(int code, quint8 low, const void* data, int length);
    bool ReadHandheldReply(void* buffer, int length, int* actual);

    // The Bluetooth module's serial line: parity (0 none, 2 even) and the interface's baud rate.
    bool SetModuleUartParity(int parity);
    bool SetModuleUartBaud(quint32 rate);
    // The pairing table the interface keeps for the module: 16 bytes of statistics and 32-byte
    // entries at index 0x3000 + slot (slots 0-0xFFF). Writes carry the firmware's write guard
    // in the value, a clear its complement; reads succeed only with every byte.
    static constexpr int PairingStatsBytes = 16;
    static constexpr int PairingEntryBytes = 32;
    bool ReadTableStats(void* stats);
    bool ReadTableEntry(int slot, void* entry);
    bool WriteTableEntry(int slot, quint16 guard, const void* entry);
    bool ClearTableEntry(int slot, quint16 guard);

    bool ReadMemory(quint32 address, void* buffer, int length, int* actual);
    bool WriteMemory(quint32 address, const void* buffer, int length);
    bool JtagClock(bool tms, bool tdi, quint8& tdo);
    // Shifts `bits` bits in exchanges of at most 128; tdo may be null when not wanted.
    bool JtagShift(int bits, const quint8* tms, const quint8* tdi, quint8* tdo);

    // Stream thread. Stopping waits up to 5000 ms for it to end.
    void StartThread();
    void StopThread();
    // Waits of the stream loop between reads, while streaming and while idle.
    void SetStreamWaits(int streamingMs, int idleMs);
    // One ring buffer per channel, replacing any earlier ones.
    bool CreateChannelFifos(int count);
    int ChannelCount() const;
    // Product-specific stop: a one-byte data stage, and draining the pipe afterwards.
    void SetStopByte(bool on) { m_stopByte = on; }
    void SetDrainOnStop(bool on) { m_drainOnStop = on; }
    // One start word per channel: ChannelOff, StartNow or a USB frame number 0-2047.
    bool StartStream(const std::vector<quint16>& startWords);
    bool StopChannel(int channel, quint16 stopValue);
    // Whole samples from the channel's ring buffer; false once the stream ended and nothing
    // was left.
    bool ReadChannelFifo(int channel, void* buffer, int bufferSize, int sampleSize, int* read);
    int StreamError() const { return m_streamError.load(); }
    // Bytes waiting in the channel's ring buffer; 0 for a channel without one.
    int BufferedBytes(int channel) const;
    bool IsStreaming() const { return m_streaming.load(); }
    // The run function of the stream thread.
    void StreamLoop();

    // The process-wide file-open sequence number, for tests of its wrap.
    static quint16 FileSequence();
    static void SetFileSequence(quint16 sequence);

private:
    bool TunnelIn(UsbDriver& driver, quint8 request, quint16 value, quint16 index, void* buffer, int length,
                  int* actual);
    bool TunnelOut(UsbDriver& driver, quint8 request, quint16 value, quint16 index, const void* buffer,
                   int length);
    void Pause(int milliseconds);
    bool ServiceIn(quint8 sub, quint32 address, void* buffer, int length, int* actual);
    bool ServiceOut(quint8 sub, quint32 address, const void* buffer, int length);
    // A service command at address 0 whose data stage is the words, least significant byte first.
    bool ServiceOutWords(quint8 sub, std::initializer_list<quint32> words);
    void Wake();
    void ReadStreamOnce(UsbDriver& driver, std::vector<quint8>& buffer);
    void EndStream(int error);
    class FifoSink;

    // Read by the stream thread while the owner may attach or detach.
    std::atomic<UsbDriver*> m_driver{nullptr};
    quint8 m_commandOutPipe = 0;
    quint8 m_commandInPipe = 0;
    std::mutex m_tunnelMutex;
    std::function<void(int)> m_sleep;

    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_streamError{0};
    bool m_stopByte = false;
    bool m_drainOnStop = false;
    std::unique_ptr<PelmorThread> m_thread;
    mutable std::mutex m_fifoMutex;
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    std::atomic<bool> m_stopRequested{false};
    // The stream thread is in (or about to begin) a stream read.
    std::atomic<bool> m_streamReading{false};
    std::atomic<bool> m_stopStreamRequested{false};
    std::atomic<int> m_quickPolls{0};
    std::atomic<int> m_streamingWaitMs{10};
    std::atomic<int> m_idleWaitMs{5000};
    std::vector<std::unique_ptr<ZRingBuffer>> m_channelFifos;
    std::unique_ptr<PelmorWire::StreamParser> m_parser;
};
