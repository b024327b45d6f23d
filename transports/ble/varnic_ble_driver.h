// The maker's command protocol to one of its Bluetooth LE sensors over any IBLEDevice: command
// packets and their generic responses, connection set-up with packet-size negotiation, the
// dispatch of notifications, the per-channel sample streams and the events reported to one
// receiver.
#pragma once

#include "transports/ble/sample_stream.h"
#include "transports/blebase/ble_device.h"

#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class USBBLEDevice;
class UsbDriver;

class IVarnicBLEDriverEvents {
public:
    virtual void OnBatteryInfo(std::uint16_t voltageMv, std::uint16_t percent, bool low,
                               bool charging, bool full) = 0;
    virtual void OnSensorId(int channel, std::uint16_t sensorId) = 0;
    virtual void OnTimeSync() = 0;
    virtual void OnInterfaceConnected() = 0;
    virtual void OnInterfaceDisconnected(int reason) = 0;
    virtual void OnInterfaceRemoved() = 0;
    virtual void OnAccessoryDetect(bool present) = 0;
    virtual void OnDeviceLost(int code, int detail, int extra) = 0;
    virtual void OnError(int code, int detail) = 0;

protected:
    ~IVarnicBLEDriverEvents() = default;
};

class VarnicBLEDriver : public IBLEDeviceEvents, private ISampleAckSink {
public:
    static constexpr int ChannelCount = 4;
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr int ResponseWaitMs = 1000;
    static constexpr int DeviceNameLimit = 12;
    static constexpr int MaxNvrBytes = 16;
    static constexpr int MaxStartValues = 8;
    static constexpr int MaxOneSampleBytes = 16;

    struct ConnectionInfoRecord {
        bool connected = false;
        std::uint32_t uniqueId = 0;
        bool longForm = false;
        int recvPacketSize = 20;
        int sendPacketSize = 20;
        int intervalMs = 0;
        std::uint16_t extra = 0;
    };

    VarnicBLEDriver();
    ~VarnicBLEDriver() override;
    VarnicBLEDriver(const VarnicBLEDriver&) = delete;
    VarnicBLEDriver& operator=(const VarnicBLEDriver&) = delete;

    // --- Transport core. ---
    bool SendCommand(int channelCode, std::uint8_t command, const void* payload, int length,
                     bool needResponse, int waitMs);
    bool SendPacket(int channelCode, std::uint8_t characteristicKind, const void* data, int length,
                    bool needResponse);
    bool RequestData(int channelCode, std::uint8_t characteristicKind, int size);
    bool Connect(const QString& name);
    bool Disconnect();
    bool IsConnected();
    int DeviceKind();
    QString Name() const;
    // The device the driver speaks to, with a share that keeps it for as long as the caller
    // holds it; null while none is connected.
    BleDeviceRef Device() const;
    void SetEventHandler(IVarnicBLEDriverEvents* receiver);
    // Speaks to the sensor behind a USB-to-Bluetooth LE bridge (null lets the bridge go).
    void SetUsbBridge(UsbDriver* bridge);
    UsbDriver* UsbBridge() const { return m_bridge.load(); }
    // Speaks to a device someone else found and connected.
    void UseDevice(BleDeviceRef device);
    // Becomes the receiver of its device's events again (after someone else borrowed it).
    void ReclaimDevice();
    bool SetNotify(int channelCode, std::uint8_t kind, bool on);

    int SendPacketSize() const { return m_sendPacketSize; }
    int RecvPacketSize() const { return m_recvPacketSize; }
    bool LargePackets() const { return m_largePackets; }

    // --- Commands. Each holds the command lock for its whole exchange. ---
    bool SendNoOp();
    bool SetSamplePeriod(int channel, std::uint32_t period, int sampleSize, bool resetOnStart);
    bool SetSampleSize(int channel, int size);
    bool SetDeviceName(const QString& name);
    QString GetDeviceName(std::uint8_t argument);
    bool ReadOneSample(int channel, std::uint8_t* buffer, int count);
    bool StartSampling(const std::uint16_t* values, int count);
    bool StopSampling();
    bool RequestSensorId(int channel);
    bool DoFirmwareUpgrade(std::uint32_t address);
    bool SendDisconnectRequest();
    bool DetectSpiSensor();
    bool GetFirmwareVersion(int& major, int& minor, QString& text);
    bool WriteNvr(std::uint8_t tag, const std::uint8_t* data, int count);
    bool ReadNvr(std::uint8_t tag, std::uint8_t* buffer, int count, int& read);
    bool DeleteNvr(std::uint8_t tag);
    bool GetConnectionInfo(ConnectionInfoRecord& out);
    bool SetRange(int channel, std::uint8_t range);
    bool SetTriggerMode(int channel, int mode, int level, int pre, int post);
    bool SendAccessoryCommand(std::uint8_t* buffer, int length);
    int SetAccessoryPort(std::uint8_t port);
    bool LoadFlashCalibration(int channelCode, std::uint8_t value);
    bool EnableRawData(int channel, std::uint16_t value);
    bool SetCompression(int channel, bool compressed, int shift);
    bool SendCommand18();
    bool SendCommand20(std::uint16_t value);
    bool SendCommand22(bool withByte);
    bool SendCommand24();
    bool SendCommand54(std::uint8_t first, std::uint8_t second);
    bool SendCommand54(std::uint8_t first, const std::uint8_t* bytes, int count);
    bool SendCommand54();
    bool SendCommand56(int channel, std::uint8_t value);
    bool SendCommand57(std::uint8_t value, int& answer);
    int SendCommand59();

    // --- Burst transfers and flash (one block of at most 1024 bytes each way). ---
    bool WriteBurst(const std::uint8_t* data, int total);
    bool ReadBurst(std::uint8_t* buffer, int total);
    int BurstSize(bool forReading) const;
    bool SendBurstStart(bool reading, int total, int payloadSize);
    bool SendBurstData(int index, const std::uint8_t* bytes, int count);
    bool SendBurstDone(std::uint32_t mask);
    bool EraseFlash(std::uint32_t address, int count, std::uint8_t option);
    bool XferBurstRam(bool readFlash, int location, std::uint32_t address, int count, int& result);

    // --- Sensor-bus tunnel, accessory serial port, CO2 module, ODO probe, device control. ---
    bool XferSinglePelmorSpiData(int channel, const std::uint8_t* write, int writeCount,
                                 std::uint8_t* read, int readCount);
    bool XferPelmorSpiData(int channel, const std::uint8_t* write, int writeCount,
                           std::uint8_t* read, int readCount);
    bool WriteAccessoryData(const std::uint8_t* data, int count);
    // The bytes (at most 59) to the accessory serial port as one command, not in pieces.
    bool WriteAccessoryPacket(const std::uint8_t* data, int count);
    bool ReadAccessoryReply(std::uint8_t* buffer, int maximum, int& count);
    bool AccessoryClearInput();
    bool SetAccessoryBaud(int rate);
    bool AccessorySerialOp5();
    bool AccessorySerialOp6();
    bool WriteCo2Ram(const std::uint8_t* data, int count);
    bool AccessorySerialOp8(std::uint16_t value);
    bool Co2CalibrateZero();
    bool Co2CalibrateSpan(std::uint16_t span);
    bool Co2ReadFirmwareVersion(std::uint32_t& version);
    bool OdoGetVersions(int& first, int& second, QString& serial);
    bool OdoGetOneSample(double& a, double& b);
    bool OdoGetUserCal(double& a, double& b);
    bool SetControl(std::uint8_t id, std::uint8_t value);
    bool SetControl1(std::uint8_t value);
    bool SetControl2(std::uint16_t value);
    int GetControl1();
    int GetControl1Long();
    double GetControl1Scaled();

    // --- The sensor's own logging and time synchronisation. ---
    bool StartLogging(std::uint64_t startTimeMs, bool flag);
    bool StopLogging();
    bool DeleteLoggedData();
    bool GetLogStatus(bool& active, bool& newData, int& amount, int& capacity);
    bool StartSyncEvents(std::uint8_t count, std::uint32_t first, std::uint32_t second);
    bool SyncStartScan(const QString& name);
    bool SyncStopScan();
    // Either output may be null.
    bool SyncReadSystemTimestamp(std::uint32_t* first, std::uint32_t* second);
    bool SyncReadScanTimestamps(bool secondHalf, std::vector<std::uint32_t>& out);
    // -1 until a run of sync events completes.
    int SyncOffset() const { return m_syncOffset; }
    int SyncMax() const { return m_syncMax; }
    int SyncMin() const { return m_syncMin; }

    // --- Faux-USB vendor requests; the caller serialises them (no command lock). Each returns
    // the device's status, -1 on failure. ---
    int FauxUsbRequestIn(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                         std::uint8_t* buffer, int length, int& actual);
    int FauxUsbRequestOut(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                          const std::uint8_t* data, int length);

    // --- Sample streams. ---
    void ReadChannelData(int channel, std::uint8_t* buffer, int maxBytes, int sampleSize,
                         int& count);
    int AvailableBytes(int channel);
    void SendSampleAck(int channel, std::uint8_t lastSequence, std::uint32_t missingMask) override;
    // For tests and diagnostics; null for an invalid channel.
    SampleChannel* Channel(int channel);

    // --- IBLEDeviceEvents, on the transport's thread. ---
    void OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length) override;
    void OnDeviceLost(int code, int detail) override;
    void OnError(int code, int detail) override;
    void OnConnected() override;
    void OnDisconnected(int reason) override;

private:
    // Sends a command and waits for its generic response; a failure is logged with the
    // operation's own text (a pattern with one %d for the error, -1 on time-out).
    bool Exchange(int channelCode, std::uint8_t command, const void* payload, int length,
                  const char* failureText);
    // Waits for the generic response of the command just sent; its error, -1 on time-out.
    int WaitForResponse(int waitMs);
    // Copies up to `capacity` bytes of the held response data; returns its length.
    int ResponseData(std::uint8_t* out, int capacity);
    void HandleResponse(const std::uint8_t* data, int length);
    void DispatchEvent(int channelCode, const std::uint8_t* data, int length);
    void TracePacket(std::uint32_t id, const std::uint8_t* data, int length);
    void EnableNotifications();
    void NegotiatePacketSize();
    void ApplyReportedSizes(int send, int recv);
    bool ValidChannel(int channel) const { return channel >= 0 && channel < ChannelCount; }
    // Takes the device out (with whether it is a bridge's wrapper), under the device lock.
    BleDeviceRef TakeDevice(bool& bridgeWrapper);
    void SetDevice(BleDeviceRef device, bool bridgeWrapper);
    // Lets a device taken out go before its share does: a device is detached from this driver,
    // which waits out its deliveries on other threads, and unclaimed; a bridge's wrapper stops
    // its receive thread. Never on the wrapper's own receive thread.
    void LetGo(BleDeviceRef device, bool bridgeWrapper);
    // One accessory serial port command; the data part is at most 59 bytes.
    bool SendAccessorySerial(std::uint8_t operation, const std::uint8_t* data, int count);
    // Writes in pieces of 16 bytes with the given sub-operation, stopping at a failed piece.
    bool WriteAccessoryPieces(std::uint8_t operation, const std::uint8_t* data, int count);
    // Writes an ODO request; false (logged with sendFailure) when it could not be written.
    bool SendOdoRequest(const QByteArray& request, const char* sendFailure);
    // Pauses for the probe and reads its reply into a zeroed buffer of 32 bytes; answers the
    // reply's length, -1 when the read failed (a length no reply parser accepts).
    int ReadOdoReply(std::uint8_t* reply);
    // Command 55 with a generic wait; answer bytes copied to `answer`, their count returned
    // (-1 on failure).
    int DeviceControl(const std::uint8_t* payload, int length, int waitMs,
                      std::uint8_t* answer = nullptr, int capacity = 0);
    // Burst, faux-USB and sync packets of the device channel; false for other events.
    bool HandleTransferPacket(const std::uint8_t* data, int length);
    void OnSyncEvent(const std::uint8_t* data, int length);
    void OnFauxUsbIn(const std::uint8_t* data, int length);
    void OnFauxUsbStatus(const std::uint8_t* data, int length);
    bool SendFauxUsbSetup(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                          std::uint16_t index, int length);
    int WaitFauxUsb(int waitMs);
    void EndFauxUsb();
    // Burst packets from the device, on the transport's thread.
    void OnBurstData(const std::uint8_t* data, int length);
    void OnBurstDone(const std::uint8_t* data, int length);
    bool WaitBurstDone(int waitMs);
    // Sets up (buffer null: a write) or ends the transfer the burst packets are matched to.
    void BeginBurst(std::uint8_t* buffer, int total, int payloadSize);
    void EndBurst();
    bool OverUsbBridge() const;

    // The device, held by a share; callers on any thread take a share of their own for the
    // length of a call (Device), so replacing it never frees one under them.
    mutable std::mutex m_deviceMutex;
    BleDeviceRef m_device;
    // m_device is the wrapper the driver made for a USB bridge; guarded by m_deviceMutex.
    bool m_deviceIsBridgeWrapper = false;
    std::atomic<UsbDriver*> m_bridge{nullptr};
    std::atomic<IVarnicBLEDriverEvents*> m_receiver{nullptr};
    std::array<std::unique_ptr<SampleChannel>, ChannelCount> m_channels;
    std::atomic<int> m_sendPacketSize{20};
    std::atomic<int> m_recvPacketSize{20};
    std::atomic<bool> m_largePackets{false};
    QString m_deviceName;
    std::atomic<int> m_pendingCommand{0};

    // Guarded by m_responseMutex.
    int m_responseError = -1;
    int m_responseLength = 0;
    std::array<std::uint8_t, 144> m_responseData{};

    // The burst transfer in progress; guarded by m_responseMutex, the mask atomic.
    std::atomic<std::uint32_t> m_burstMissing{0};
    std::uint8_t* m_burstBuffer = nullptr;
    int m_burstTotal = 0;
    int m_burstPayloadSize = 0;
    bool m_burstWriting = false;
    bool m_burstDone = false;
    std::uint16_t m_burstChecksum = 0;

    // The faux-USB request in progress; guarded by m_responseMutex.
    enum class FauxUsbDirection { None, In, Out };
    FauxUsbDirection m_fauxDirection = FauxUsbDirection::None;
    std::uint8_t* m_fauxBuffer = nullptr;
    int m_fauxExpected = 0;
    int m_fauxActual = 0;
    int m_fauxStatus = -1;
    bool m_fauxDone = false;
    // Bytes each IN packet brought, by sequence number: a packet counts as received only when
    // it filled its whole share of the transfer.
    std::array<std::uint16_t, 256> m_fauxInBytes{};

    // Time synchronisation; written on the transport's thread.
    std::atomic<int> m_syncOffset{-1};
    std::atomic<int> m_syncMax{0};
    std::atomic<int> m_syncMin{1000000};

    std::mutex m_commandMutex;
    std::mutex m_responseMutex;
    std::condition_variable m_responseArrived;
};
