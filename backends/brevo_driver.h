// The Brevo interface's command layer: six-byte command blocks sent over a serial port, the
// identify reply and the signal-output commands.
#pragma once

#include <QString>

#include <functional>

class ISerialPort;

class BrevoDriver {
public:
    virtual ~BrevoDriver() = default;

    // Sends one command block; with dataOut the data is sent after it, otherwise up to length
    // bytes are read into data and their count reported (received may be null). The time-out
    // bounds each read, 0 takes what is there.
    virtual bool SendCommand(const unsigned char* cdb, bool dataOut, unsigned char* data, int length,
                             int* received, int timeoutMs) = 0;
    // Takes streamed sample bytes, at most maxLength.
    virtual bool ReadData(unsigned char* buffer, int maxLength, int* received) = 0;
    virtual bool Open() = 0;

    bool Identify(QString* vendor, QString* product, QString* revision);
    bool OutputOff();
    bool SetWaveform(int code);
    bool SetFrequency(double hertz);
    bool SetAmplitude(double volts);
    bool SetDCLevel(double volts);

    // The command blocks of the output commands, built apart so their encodings can be read.
    static void FrequencyCdb(double hertz, unsigned char cdb[6]);
    static void AmplitudeCdb(double volts, unsigned char cdb[6]);
    static void DCLevelCdb(double volts, unsigned char cdb[6]);

private:
    bool SendOut(const unsigned char cdb[6]);
};

class BrevoSerialDriver : public BrevoDriver {
public:
    explicit BrevoSerialDriver(ISerialPort* port);

    bool SendCommand(const unsigned char* cdb, bool dataOut, unsigned char* data, int length,
                     int* received, int timeoutMs) override;
    bool ReadData(unsigned char* buffer, int maxLength, int* received) override;
    bool Open() override;

    bool IsSampling() const { return m_sampling; }
    ISerialPort* Port() const { return m_port; }
    // The pause after every command; the platform's sleep unless replaced.
    void SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }

private:
    ISerialPort* m_port;
    bool m_sampling = false;
    std::function<void(int)> m_sleep;
};
