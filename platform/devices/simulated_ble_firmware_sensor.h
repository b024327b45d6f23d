// A simulated wireless sensor taking new firmware: its own flash behind the erase, burst-copy
// and upgrade commands, an AS7262 spectral sensor's flash that only an off-line AS7262 lets the
// sensor touch, the Pirrow fan accessory's boot loader behind the accessory command, and a
// Winsen CO2 module's YMODEM receiver on the accessory serial port. Faults: refused erases,
// wrong read-back and a receiver that answers NAK to every block.
#pragma once

#include "platform/devices/simulated_ble_sensor.h"

namespace Platform {

class SimulatedBleFirmwareSensor : public SimulatedBleSensor {
public:
    static constexpr int OwnFlashBytes = 0x40000;
    static constexpr int As7262FlashBytes = 0x80000;
    // The fan accessory's memory 0xF000-0xFFFF; its boot loader keeps the first 512 bytes.
    static constexpr int PirrowBase = 0xF000;
    static constexpr int PirrowBytes = 0x1000;
    static constexpr int PirrowId = 7;

    // The key the fan accessory's boot loader takes after 0xA7.
    static QByteArray DefaultPirrowKey() { return QByteArray("\x5A\xC3\x96\x0F", 4); }
    explicit SimulatedBleFirmwareSensor(const QByteArray& pirrowKey = DefaultPirrowKey(),
                                        const Options& options = Options());

    QByteArray OwnFlash() const;
    QByteArray As7262Flash() const;
    void SetAs7262Flash(const QByteArray& bytes);
    bool As7262Offline() const;
    // Values of the upgrade commands taken.
    QList<quint32> Upgrades() const;
    // Erases of the AS7262 flash (addresses), in order; copies into it (addresses), in order.
    QList<quint32> As7262Erases() const;
    QList<quint32> As7262Writes() const;
    QList<quint32> OwnErases() const;

    QByteArray PirrowMemory() const;
    bool PirrowRunning() const;
    // Accessory commands taken, by their command byte.
    QList<int> PirrowCommands() const;

    // The YMODEM receiver: what block 0 named, and the data of the blocks that followed.
    QByteArray YmodemHeader() const;
    QByteArray YmodemData() const;
    QList<int> YmodemBlocks() const;
    bool YmodemEnded() const;
    // Reads of the accessory's reply bytes.
    int AccessoryReads() const;

    // Faults.
    void RefuseErases(bool refuse);
    void CorruptPirrowReadAt(int address);
    void NakEveryBlock(bool nak);

protected:
    bool HandleOtherCommand(int channelCode, quint8 command, const QByteArray& payload,
                            int packetSize) override;
    bool HandleAccessorySerial(quint8 operation, const QByteArray& data, QByteArray& answer) override;

private:
    QByteArray PirrowFrame(const QByteArray& frame);
    void YmodemTake();

    mutable std::mutex m_firmwareMutex;
    const QByteArray m_pirrowKey;
    // Guarded by the sensor's lock, like every command; read by the test through the getters.
    QByteArray m_own;
    QByteArray m_as7262;
    bool m_as7262Offline = false;
    QList<quint32> m_upgrades;
    QList<quint32> m_as7262Erases;
    QList<quint32> m_as7262Writes;
    QList<quint32> m_ownErases;
    QByteArray m_pirrow;
    bool m_pirrowProgramming = false;
    bool m_pirrowRunning = true;
    int m_pirrowAddress = 0;
    QList<int> m_pirrowCommands;
    int m_corruptPirrowAt = -1;
    bool m_refuseErases = false;

    enum class Ymodem { Off, Restarting, Waiting, Receiving, Ended };
    Ymodem m_ymodem = Ymodem::Off;
    QByteArray m_ymodemIn;
    QByteArray m_ymodemReply;
    QByteArray m_ymodemHeader;
    QByteArray m_ymodemData;
    QList<int> m_ymodemBlocks;
    int m_expectedBlock = 0;
    bool m_nakEveryBlock = false;
    bool m_ymodemEnded = false;
    int m_accessoryReads = 0;
};

// Makes the sensor available to LUMETRA_SIMULATED_DEVICES as "ble-firmware-sensor" (paced in
// real time).
void RegisterSimulatedBleFirmwareSensor();

} // namespace Platform
