// The client of the CC26xx ROM serial boot loader, reached through the interface that relays
// each packet to the Bluetooth LE module and hands back the module's reply. Packets are size,
// checksum (8-bit sum of command and data), command and data; multi-byte fields big-endian.
#pragma once

#include <QtGlobal>

#include <memory>

class PelmorDevice;
class UsbDriver;

class CC26xxBootloader {
public:
    static constexpr int BufferSize = 256;
    // The status the boot loader reports for a command that took.
    static constexpr int StatusSuccess = 0x40;
    static constexpr int MostDataBytes = 252;

    CC26xxBootloader();
    ~CC26xxBootloader();
    CC26xxBootloader(const CC26xxBootloader&) = delete;
    CC26xxBootloader& operator=(const CC26xxBootloader&) = delete;

    // Not owned.
    void SetDriver(UsbDriver* driver);

    // Sends the first `length` bytes of the buffer (with the checksum filled in when longer
    // than the two sync bytes) and reads the response when asked.
    bool DoCmd(int length, bool expectResponse);

    bool Sync();
    bool Ping();
    bool Download(quint32 address, quint32 size);
    bool SendData(const quint8* data, int n);
    bool BankErase();
    // The status byte; -1 when the command failed or the response carried no status.
    int GetStatus();
    bool MemoryRead(quint32 address, int n, quint8* buffer);

    quint8* Buffer() { return m_buffer.get(); }
    int ResponseLength() const { return m_responseLength; }

    // The 8-bit sum of the bytes.
    static quint8 Checksum(const quint8* bytes, int length);

private:
    int PutCommand(quint8 command, int dataBytes);
    void PutBigEndian(int offset, quint32 value);

    int m_responseLength = 0;
    std::unique_ptr<quint8[]> m_buffer;
    UsbDriver* m_driver = nullptr;
    std::unique_ptr<PelmorDevice> m_device;
};
