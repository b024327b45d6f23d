// One firmware upgrade of an interface's classic Bluetooth module: the module is switched into
// its boot mode with an iWRAP command, and the image of a .dfu file is downloaded with the USB
// firmware-upgrade class requests carried in BCSP packets over the module's serial line, which
// the interface relays.
#pragma once

#include "firmware/bcsp.h"
#include "foundation/events.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class PelmorDevice;

// The upgrade is itself its progress event (0..100).
class BluetoothModuleDfu : public ZEvent<int, ZNullTypelist> {
public:
    enum State {
        Start = 0,
        LinkEstablishment = 1,
        Download = 2,
        Finishing = 3,
        Complete = 4,
    };

    // The DFU states the module reports that the upgrade acts on.
    enum DfuState {
        AppIdle = 0,
        AppDetach = 1,
        DfuIdle = 2,
        DfuDownloadIdle = 5,
        DfuError = 10,
    };

    static constexpr int BufferSize = 2048;
    static constexpr int BlockSize = 1023;
    static constexpr int SuffixLength = 16;
    // Largest .dfu file taken; module images are far smaller.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Binding the device drains what the module has sent.
    explicit BluetoothModuleDfu(PelmorDevice* device);
    ~BluetoothModuleDfu();
    BluetoothModuleDfu(const BluetoothModuleDfu&) = delete;
    BluetoothModuleDfu& operator=(const BluetoothModuleDfu&) = delete;

    // Every wait of the upgrade; empty: a real sleep. The time-outs are measured on the clock
    // (Platform::TickCountMs), so time spent in hanging requests counts as well as the waits.
    void SetSleep(std::function<void(int)> sleep);

    // Reads the whole file and checks its DFU suffix before anything is sent to the module. A
    // file that is too large, holds no image before its suffix, or whose suffix does not hold
    // is refused.
    bool OpenImage(const QString& path);
    bool Run();

    int CurrentState() const { return m_state; }
    int BlockNumber() const { return m_blockNumber; }
    qint64 ImageSize() const { return m_imageSize; }
    qint64 BytesSent() const { return m_bytesSent; }

    // The CRC-32 register (reflected polynomial 0xEDB88320, from 0xFFFFFFFF, not inverted at the
    // end) that a DFU suffix carries over every byte before it.
    static quint32 SuffixCrc(const char* data, qint64 length);
    // Whether a whole file ends in a DFU suffix whose length, signature and CRC hold; the reason
    // in `why` when it does not.
    static bool CheckSuffix(const QByteArray& file, QString* why = nullptr);

private:
    struct Setup {
        quint8 requestType = 0;
        quint8 request = 0;
        quint16 value = 0;
        quint16 index = 0;
        quint16 length = 0;
    };

    // One step of the upgrade in its current state: the module switched into its boot mode,
    // the link established and the download prepared, one block downloaded, the download
    // finished and stored. False ends the upgrade.
    bool ProcessPackets();
    bool StartBootMode();
    bool EstablishLink();
    bool DownloadBlock();
    bool FinishDownload();
    bool PrepareDfu();
    // Sends one request with its data and waits for its reply; for a request that reads, the
    // reply's data lands in `reply` (at most `setup.length` bytes) and its count in `received`.
    bool Exchange(const Setup& setup, const quint8* data, int length, quint8* reply = nullptr,
                  int* received = nullptr);
    bool SendPacket(const Bcsp::Packet& packet);
    bool ReceivePacket(Bcsp::Packet& packet);
    // Acknowledges what needs it; false for packets the exchange should not look at further.
    bool Accept(const Bcsp::Packet& packet);
    void DrainInput();
    bool ReadByte(quint8& byte);

    bool DfuGetStatus(quint8 status[6]);
    bool DfuSimple(quint8 requestType, quint8 request, quint16 value);
    bool DfuDownload(const quint8* data, int length);

    void RaiseProgress(int percent);
    void Sleep(int milliseconds);
    std::int64_t NowMs() const;

    PelmorDevice* m_device;
    std::vector<quint8> m_receiveBuffer;
    int m_receiveCount = 0;
    int m_receivePosition = 0;
    Bcsp::Receiver m_receiver;
    quint8 m_sequence = 0;
    quint8 m_acknowledgement = 0;
    quint8 m_lastReceivedSequence = 7;
    int m_state = Start;
    int m_blockNumber = 0;
    qint64 m_imageSize = 0;
    qint64 m_bytesSent = 0;
    int m_lastProgress = 0;
    QByteArray m_image;
    bool m_imageOpen = false;
    std::function<void(int)> m_sleep;
    // An exchange whose silence is an answer: its time-out is not logged.
    bool m_quietTimeout = false;
};
