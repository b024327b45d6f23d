// The process-wide table of legacy interface probes.
#include "hardware/root/serial_probes.h"

ZSerialProbes& ZSerialProbes::Instance()
{
    static ZSerialProbes probes;
    return probes;
}

void ZSerialProbes::Register(int kind, Probe probe)
{
    m_probes.insert(kind, std::move(probe));
}

void ZSerialProbes::Clear()
{
    m_probes.clear();
}

bool ZSerialProbes::Answers(int kind, ISerialPort* port) const
{
    const auto found = m_probes.constFind(kind);
    return found != m_probes.constEnd() && *found && (*found)(port);
}
