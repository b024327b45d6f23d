// A simulated function generator of the maker on the USB host seam: it takes the output
// settings as vendor requests 64-78 and keeps them, and answers the status reads 96
// (overcurrent) and 97 (RMS in thousandths). A fault script raises an overcurrent, sets the
// RMS reading and refuses single requests.
#pragma once

#include "platform/usb/simulated_usb.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <cstdint>
#include <mutex>

namespace Platform {

class SimulatedFunctionGenerator : public SimulatedUsbDevice {
public:
    static constexpr quint16 MakerVendorId = 0x0945;
    static constexpr quint16 GeneratorProductId = 10;
    static constexpr quint8 RequestDisable = 65;
    static constexpr quint8 RequestOvercurrent = 96;
    static constexpr quint8 RequestRMS = 97;

    struct Request {
        quint8 request = 0;
        quint16 value = 0;
        quint16 index = 0;
    };

    // --- What a test reads and sets; safe from any thread. ---
    // Every setting request received, in order (status reads are not listed).
    QList<Request> Requests() const;
    // The 32-bit number last received by a request (value low, index high); 0 when none came.
    std::int32_t LastNumber(quint8 request) const;
    bool HasReceived(quint8 request) const;
    // The output drives its signal: the last enable request said so.
    bool IsOutputOn() const;
    int StatusReads() const;

    // Faults: the output reports an overcurrent (until cleared); the RMS reading in
    // thousandths; every request with this code is refused until cleared with 0.
    void SetOvercurrent(bool overcurrent);
    void SetRms(std::int32_t thousandths);
    void RefuseRequest(quint8 request);

    // --- SimulatedUsbDevice ---
    quint16 VendorId() const override { return MakerVendorId; }
    quint16 ProductId() const override { return GeneratorProductId; }
    UsbSpeed Speed() const override { return UsbSpeed::Full; }
    bool ControlTransfer(quint8 requestType, quint8 request, quint16 value, quint16 index,
                         void* data, int length, int* actual, SimulatedUsbCall& call) override;
    bool BulkTransfer(quint8 endpoint, void* data, int length, int* actual,
                      SimulatedUsbCall& call) override;

private:
    mutable std::mutex m_mutex;
    QList<Request> m_requests;
    QMap<quint8, std::int32_t> m_numbers;
    bool m_outputOn = false;
    bool m_overcurrent = false;
    std::int32_t m_rms = 0;
    quint8 m_refused = 0;
    int m_statusReads = 0;
};

// Makes the instrument available to LUMETRA_SIMULATED_DEVICES as "function-generator".
void RegisterSimulatedFunctionGenerator();

} // namespace Platform
