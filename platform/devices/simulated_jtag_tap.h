// A simulated 1149.1 test access port with one device behind it: the sixteen-state controller,
// a 10-bit instruction register and the data registers of a small programmable part (IDCODE,
// BYPASS, an address register and a word array that erase, program and read work on).
#pragma once

#include <QtGlobal>

#include <mutex>
#include <vector>

namespace Platform {

class SimulatedJtagTap {
public:
    static constexpr int IrLength = 10;
    static constexpr quint32 DefaultIdcode = 0x0A5A50DD;
    // Instructions; any other code selects the 1-bit bypass register.
    static constexpr quint16 Idcode = 0x006;
    static constexpr quint16 Address = 0x203;
    static constexpr quint16 Read = 0x205;
    static constexpr quint16 Erase = 0x2F2;
    static constexpr quint16 Program = 0x2F4;
    static constexpr quint16 Bypass = 0x3FF;
    // The controller's states, numbered as 1149.1 draws them.
    enum State {
        Reset, Idle, DrSelect, DrCapture, DrShift, DrExit1, DrPause, DrExit2, DrUpdate,
        IrSelect, IrCapture, IrShift, IrExit1, IrPause, IrExit2, IrUpdate
    };

    explicit SimulatedJtagTap(int words = 64, quint32 idcode = DefaultIdcode);

    // One TCK cycle; the TDO bit driven during it (0 outside the shift states).
    int Clock(bool tms, bool tdi);

    int CurrentState() const;
    quint16 Instruction() const;
    // The word array: erased words read all ones; programming clears bits.
    std::vector<quint32> Words() const;
    void SetWords(const std::vector<quint32>& words);
    qint64 Clocks() const;
    // Faults: an erase instruction that leaves the array as it was.
    void RefuseErase(bool refuse);

private:
    int DrLength() const;

    mutable std::mutex m_mutex;
    const quint32 m_idcode;
    int m_state = Reset;
    quint16 m_instruction = Idcode;
    quint64 m_shift = 0;
    quint32 m_address = 0;
    std::vector<quint32> m_words;
    qint64 m_clocks = 0;
    bool m_refuseErase = false;
};

} // namespace Platform
