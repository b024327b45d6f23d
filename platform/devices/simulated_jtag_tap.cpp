// The simulated test access port: capture, shift and update of the selected register on the
// 1149.1 state transitions.
#include "platform/devices/simulated_jtag_tap.h"

#include <algorithm>

namespace Platform {
namespace {

constexpr int kTapNext[16][2] = {
    {SimulatedJtagTap::Idle, SimulatedJtagTap::Reset},
    {SimulatedJtagTap::Idle, SimulatedJtagTap::DrSelect},
    {SimulatedJtagTap::DrCapture, SimulatedJtagTap::IrSelect},
    {SimulatedJtagTap::DrShift, SimulatedJtagTap::DrExit1},
    {SimulatedJtagTap::DrShift, SimulatedJtagTap::DrExit1},
    {SimulatedJtagTap::DrPause, SimulatedJtagTap::DrUpdate},
    {SimulatedJtagTap::DrPause, SimulatedJtagTap::DrExit2},
    {SimulatedJtagTap::DrShift, SimulatedJtagTap::DrUpdate},
    {SimulatedJtagTap::Idle, SimulatedJtagTap::DrSelect},
    {SimulatedJtagTap::IrCapture, SimulatedJtagTap::Reset},
    {SimulatedJtagTap::IrShift, SimulatedJtagTap::IrExit1},
    {SimulatedJtagTap::IrShift, SimulatedJtagTap::IrExit1},
    {SimulatedJtagTap::IrPause, SimulatedJtagTap::IrUpdate},
    {SimulatedJtagTap::IrPause, SimulatedJtagTap::IrExit2},
    {SimulatedJtagTap::IrShift, SimulatedJtagTap::IrUpdate},
    {SimulatedJtagTap::Idle, SimulatedJtagTap::DrSelect},
};

} // namespace

SimulatedJtagTap::SimulatedJtagTap(int words, quint32 idcode)
    : m_idcode(idcode), m_words(size_t(std::max(words, 1)), 0xFFFFFFFFu)
{
}

int SimulatedJtagTap::DrLength() const
{
    switch (m_instruction) {
    case Idcode:
    case Read:
    case Program:
        return 32;
    case Address:
        return 16;
    default:
        return 1;
    }
}

int SimulatedJtagTap::Clock(bool tms, bool tdi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_clocks;
    int tdo = 0;
    switch (m_state) {
    case DrCapture:
        switch (m_instruction) {
        case Idcode:
            m_shift = m_idcode;
            break;
        case Read:
            m_shift = m_address < m_words.size() ? m_words[m_address] : 0;
            break;
        case Address:
            m_shift = m_address;
            break;
        default:
            m_shift = 0;
            break;
        }
        break;
    case IrCapture:
        m_shift = 0x1; // the fixed 01 pattern in the low bits
        break;
    case DrShift:
    case IrShift: {
        const int length = m_state == IrShift ? IrLength : DrLength();
        tdo = int(m_shift & 1);
        m_shift = (m_shift >> 1) | (quint64(tdi ? 1 : 0) << (length - 1));
        break;
    }
    default:
        break;
    }
    m_state = kTapNext[m_state][tms ? 1 : 0];
    if (m_state == Reset) {
        m_instruction = Idcode;
    } else if (m_state == IrUpdate) {
        m_instruction = quint16(m_shift & ((1u << IrLength) - 1));
        if (m_instruction == Erase && !m_refuseErase)
            std::fill(m_words.begin(), m_words.end(), 0xFFFFFFFFu);
    } else if (m_state == DrUpdate) {
        if (m_instruction == Address) {
            m_address = quint32(m_shift & 0xFFFF);
        } else if (m_instruction == Program) {
            if (m_address < m_words.size())
                m_words[m_address] &= quint32(m_shift);
            ++m_address;
        } else if (m_instruction == Read) {
            ++m_address;
        }
    }
    return tdo;
}

int SimulatedJtagTap::CurrentState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state;
}

quint16 SimulatedJtagTap::Instruction() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_instruction;
}

std::vector<quint32> SimulatedJtagTap::Words() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_words;
}

void SimulatedJtagTap::SetWords(const std::vector<quint32>& words)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_words = words;
    if (m_words.empty())
        m_words.push_back(0xFFFFFFFFu);
}

qint64 SimulatedJtagTap::Clocks() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clocks;
}

void SimulatedJtagTap::RefuseErase(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseErase = refuse;
}

} // namespace Platform
