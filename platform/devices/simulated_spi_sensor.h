// A simulated sensor on the sensor bus with its own boot loader, reached through the interface's
// sensor-command request: version and mode, the switch into the boot loader, and reads, writes
// and erases of its flash of 14-bit words. Faults: an erase that does nothing, a word that reads
// back wrong after it was written, and a sensor that stops answering after a number of writes.
#pragma once

#include <QByteArray>

#include <mutex>
#include <vector>

namespace Platform {

class SimulatedSpiSensor {
public:
    static constexpr quint16 ErasedWord = 0x3FFF;

    // The flash holds `words` words; the boot loader occupies the words below `start`, and the
    // application's compatibility word is `compatibility`.
    SimulatedSpiSensor(int words, int start, quint16 compatibility);

    // One command transfer from the host; false when the sensor does not answer.
    bool Receive(const QByteArray& bytes);
    // What the sensor answers to a read of `length` bytes; false when it does not answer.
    bool Reply(int length, QByteArray& reply);

    char Mode() const;
    void SetMode(char mode);
    void SetVersion(int major, int minor);
    std::vector<quint16> Flash() const;
    void SetFlash(const std::vector<quint16>& words);
    // Commands taken, as their first byte (0xB7 commands as 0xB700 | second byte).
    std::vector<int> Commands() const;

    void RefuseErase(bool refuse);
    // The word at the address reads back with its low bit flipped once written.
    void CorruptReadBackAt(int address);
    // The next reply loses all but its first `bytes` bytes.
    void CutNextReply(int bytes);
    // After this many more flash writes the sensor answers nothing (it was unplugged).
    void UnplugAfterWrites(int writes);

private:
    mutable std::mutex m_mutex;
    std::vector<quint16> m_flash;
    const int m_start;
    char m_mode = 'F';
    int m_major = 1;
    int m_minor = 0;
    QByteArray m_reply;
    // The header of a flash write whose data comes in the next transfer.
    int m_pendingWriteWords = 0;
    int m_pendingWriteAddress = 0;
    std::vector<int> m_commands;
    bool m_refuseErase = false;
    int m_corruptAt = -1;
    bool m_corruptWritten = false;
    int m_writesLeft = -1;
    int m_cutReplyTo = -1;
    bool m_unplugged = false;
};

} // namespace Platform
