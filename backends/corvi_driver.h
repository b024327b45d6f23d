// The Corvi interface's command layer: one-byte commands over a serial port, detection, and
// loading the patch program and the RAM firmware into a Corvi that starts from ROM.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ISerialPort;

class CorviDriver {
public:
    explicit CorviDriver(ISerialPort* port);

    bool Connect();
    bool Detect(bool* runsFromRam);
    bool Download(quint32 address, const unsigned char* data, int length);
    bool Execute();
    bool StartSampling();
    bool StopSampling();
    bool SetChannels(int channelGainBits, int digitalModeBits);
    bool SetTiming(quint32 first, quint32 second, quint16 third, quint8 fourth);
    bool SetTrigger(int channel, int edge, int level);
    bool SetRotaryMode(int mode);
    bool RequestSample();
    bool ReadData(unsigned char* buffer, int maxLength, int* received, int timeoutMs);

    // The folder holding "CorviRam.S28", ending with "/".
    void SetFirmwareFolder(const QString& folder) { m_firmwareFolder = folder; }
    // Waits after executing a program; the platform's sleep unless replaced.
    void SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }
    // Whether the port is the USB-to-serial adapter (125000 baud); found from the port's type
    // unless set.
    void SetOnAdapter(bool onAdapter) { m_onAdapter = onAdapter ? 1 : 0; }

    // The built-in patch program with its speed divisor set for the port.
    static QByteArray PatchProgram(bool onAdapter);

private:
    bool WriteBytes(const QByteArray& bytes);
    bool OnAdapter() const;

    ISerialPort* m_port;
    QString m_firmwareFolder;
    std::function<void(int)> m_sleep;
    int m_onAdapter = -1;
};
