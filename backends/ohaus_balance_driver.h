// The Ohaus laboratory balance: its line-based text protocol over a serial port or Bluetooth
// LE, the reply-line assembler and weight parser, and the sampler thread that asks for the
// weight once per sample period and queues the weights in grams.
#pragma once

#include "transports/blebase/ble_device.h"
#include "transports/serial/serial_port.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class IVarnicBLEDriverEvents;

// Gathers reply bytes into lines: a carriage return or line feed ends a non-empty line, bytes
// past the 31st of a line are dropped.
class BalanceLineAssembler {
public:
    static constexpr int MaxLineLength = 31;
    // Feeds the bytes; each completed line, in lower case, goes to `line`.
    void Feed(const char* data, int length, const std::function<void(const QString&)>& line);

private:
    char m_line[32] = {};
    int m_length = 0;
};

// The clock, sleep and waits of the driver, replaceable so that its timing can be driven.
class IBalanceTiming {
public:
    virtual ~IBalanceTiming() = default;
    virtual double NowMs() = 0;
    virtual void SleepMs(int milliseconds) = 0;
    // Waits on the condition with the mutex held; a negative time waits without limit. False
    // when the time ran out.
    virtual bool Wait(QWaitCondition& condition, QMutex& mutex, int milliseconds) = 0;
};

class OhausBalanceDriver : public QThread, public ISerialPortEvents, public IBLEDeviceEvents {
public:
    static constexpr std::uint32_t BalanceCharacteristic = 0x6EC399CD;
    static constexpr int RequestSpacingMs = 200;
    static constexpr int ReplyTimeoutMs = 2000;
    static constexpr int ConnectTimeoutMs = 10000;
    static const char* const Adapter6001;

    // The dialect a connection speaks.
    struct Dialect {
        int baud;
        int dataBits;
        int stopBits;
        const char* terminator;
        const char* startCommand;
        const char* versionCommand;
    };
    static const Dialect& DialectFor(bool adapter6001, bool overBle);

    // A reply line in grams; false when it holds no value (no space after its number).
    static bool ParseWeight(const QString& line, double& grams);
    // The balance's unit code of a unit text; 999 for none.
    static int ParseUnitCode(const QString& text);

    // Null timing: the system clock and real waits.
    explicit OhausBalanceDriver(IBalanceTiming* timing = nullptr);
    ~OhausBalanceDriver() override;

    void SetEventsReceiver(IVarnicBLEDriverEvents* receiver) { m_receiver = receiver; }
    void AttachPort(ISerialPort* port);
    bool Open(const QString& name);
    bool Close();
    bool IsOpen() const;
    QString GetName() const { return m_name; }
    bool IsAdapter6001() const { return m_adapter6001; }

    bool StartSampling(int seconds);
    bool StopSampling();
    bool IsSampling() const { return m_sampling; }
    ISerialPort* GetSerialPort() const;
    void TakeSamples(std::vector<double>& out);
    bool ReadWeight(double& value);
    bool Tare();
    bool RequestVersion(QString* reply);
    bool SendModeCommand(int mode);
    bool SendRequest(const QString& text, QString* reply);

    // ---- ISerialPortEvents ----
    void OnData(const char* data, int length) override;
    void OnPortFailed(int reason) override;
    // ---- IBLEDeviceEvents ----
    void OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length) override;
    void OnDeviceLost(int code, int detail) override;
    void OnError(int code, int detail) override;
    void OnDisconnected(int reason) override;

protected:
    void run() override;

private:
    // The sampling loop of run().
    void Sample();
    void DeliverLine(const QString& line);
    const Dialect& CurrentDialect() const;
    void StopThread(unsigned long timeoutMs);

    IBalanceTiming* m_timing;
    std::unique_ptr<IBalanceTiming> m_ownTiming;
    BalanceLineAssembler m_assembler;
    bool m_adapter6001 = true;
    IVarnicBLEDriverEvents* m_receiver = nullptr;
    QString m_name;

    std::atomic<bool> m_sampling{false};
    std::atomic<int> m_periodSeconds{0};
    double m_nextDeadlineMs = 0.0;
    QMutex m_samplerMutex;
    QWaitCondition m_samplerWake;

    QMutex m_samplesMutex;
    std::vector<double> m_samples;

    QMutex m_requestMutex;
    std::atomic<bool> m_stop{false};
    double m_lastRequestMs = 0.0;

    QMutex m_replyMutex;
    QWaitCondition m_replyArrived;
    QString* m_replyTarget = nullptr;
    bool m_replyDelivered = false;

    // The device in use. A BLE disconnection arrives on the notification thread while a
    // request may be writing: the device is guarded and only forgotten under the guard.
    mutable QMutex m_deviceMutex;
    // A share of the Bluetooth LE device, which its scanner may let go of meanwhile.
    BleDeviceRef m_device;
    ISerialPort* m_port = nullptr;
};
