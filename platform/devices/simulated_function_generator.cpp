// The simulated function generator: settings kept as the numbers their requests carry, status
// words answered little-endian.
#include "platform/devices/simulated_function_generator.h"

#include <cstring>

namespace Platform {

namespace {

// Vendor requests of the instrument that carry a setting.
constexpr quint8 kFirstSettingRequest = 64;
constexpr quint8 kLastSettingRequest = 78;

} // namespace

QList<SimulatedFunctionGenerator::Request> SimulatedFunctionGenerator::Requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::int32_t SimulatedFunctionGenerator::LastNumber(quint8 request) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_numbers.value(request, 0);
}

bool SimulatedFunctionGenerator::HasReceived(quint8 request) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_numbers.contains(request);
}

bool SimulatedFunctionGenerator::IsOutputOn() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputOn;
}

int SimulatedFunctionGenerator::StatusReads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusReads;
}

void SimulatedFunctionGenerator::SetOvercurrent(bool overcurrent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_overcurrent = overcurrent;
}

void SimulatedFunctionGenerator::SetRms(std::int32_t thousandths)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rms = thousandths;
}

void SimulatedFunctionGenerator::RefuseRequest(quint8 request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refused = request;
}

bool SimulatedFunctionGenerator::ControlTransfer(quint8 requestType, quint8 request, quint16 value,
                                                 quint16 index, void* data, int length, int* actual,
                                                 SimulatedUsbCall& call)
{
    Q_UNUSED(call);
    if ((requestType & 0x7F) != 0x40)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_refused != 0 && request == m_refused)
        return false;
    if (requestType & 0x80) {
        // Status reads: a 4-byte word, value and index 0.
        if ((request != RequestOvercurrent && request != RequestRMS) || value != 0 || index != 0 ||
            length < 4 || !data)
            return false;
        ++m_statusReads;
        const std::uint32_t word =
            request == RequestOvercurrent ? (m_overcurrent ? 1u : 0u) : std::uint32_t(m_rms);
        const quint8 bytes[4] = {quint8(word), quint8(word >> 8), quint8(word >> 16),
                                 quint8(word >> 24)};
        std::memcpy(data, bytes, 4);
        *actual = 4;
        return true;
    }
    // Settings carry no data stage.
    if (request < kFirstSettingRequest || request > kLastSettingRequest || length != 0)
        return false;
    m_requests.append({request, value, index});
    m_numbers[request] = std::int32_t(std::uint32_t(value) | (std::uint32_t(index) << 16));
    if (request == RequestDisable)
        m_outputOn = value == 0;
    *actual = 0;
    return true;
}

bool SimulatedFunctionGenerator::BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                                              SimulatedUsbCall& call)
{
    Q_UNUSED(endpoint);
    Q_UNUSED(data);
    Q_UNUSED(length);
    Q_UNUSED(actual);
    Q_UNUSED(call);
    // The instrument has no bulk pipes.
    return false;
}

void RegisterSimulatedFunctionGenerator()
{
    RegisterSimulatedUsbModel(QStringLiteral("function-generator"),
                              [] { return std::make_shared<SimulatedFunctionGenerator>(); });
}

} // namespace Platform
