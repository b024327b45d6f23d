// The universal interfaces' block stream: headers and payloads of every type (sensor-bus data,
// analog rows, averaged rows with any divisor, timing records, trigger positions, errors,
// unsupported types) over any conversion sequence and alignment, in bulk reads split anywhere.
//
// Input: a byte choosing the model (bit 0: Enmor), the sensor layout and the alignment mode, then
// per bulk read a length byte and that many bytes.
#include "backends/dalen_device.h"
#include "backends/dalen_interface.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/legacy_fuzz_catalogue.h"
#include "hardware/model/varnic_interface_channel.h"
#include "transports/usb_driver.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cstring>

namespace {

// A device whose bulk pipe hands out the input's reads, then nothing.
class FuzzDalenUsb : public UsbDriver {
public:
    bool VendorRequestOut(quint8, quint16, quint16, const void*, int) override { return true; }
    bool VendorRequestIn(quint8, quint16, quint16, void* buffer, int length, int* actual) override
    {
        std::memset(buffer, 0, size_t(length));
        if (actual)
            *actual = length;
        return true;
    }
    bool BulkRead(quint8, void* buffer, int length, int* actual) override
    {
        QMutexLocker lock(&mutex);
        if (actual)
            *actual = 0;
        if (reads.isEmpty())
            return true;
        const QByteArray chunk = reads.takeFirst().left(length);
        std::memcpy(buffer, chunk.constData(), size_t(chunk.size()));
        if (actual)
            *actual = chunk.size();
        return true;
    }
    bool ResetPipe(quint8) override { return true; }
    bool Drained()
    {
        QMutexLocker lock(&mutex);
        return reads.isEmpty();
    }

    QMutex mutex;
    QList<QByteArray> reads;
};

const QList<QList<QPair<int, int>>>& DalenLayouts(bool enmor)
{
    static const QList<QList<QPair<int, int>>> dalen = {
        {{4, 230}},
        {{4, 230}, {9, 230}, {11, 230}},
        {{5, 230}, {6, 230}, {7, 230}, {12, 230}, {13, 230}, {0, 20001}, {23, 1128}, {25, 1131}},
        {{42, 230}, {27, 21130}, {1, 20001}},
    };
    static const QList<QList<QPair<int, int>>> enmorLayouts = {
        {{2, 230}},
        {{2, 230}, {3, 230}, {5, 230}, {0, 20001}},
        {{4, 230}, {6, 1131}, {12, 230}},
    };
    return enmor ? enmorLayouts : dalen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(LegacyFuzz::InstallCatalogueAndRoot);
    FuzzInput input(data, size);
    const quint8 options = input.Byte();
    const bool enmor = options & 1;
    DalenInterface dalen(enmor ? DalenInterface::EnmorKind : DalenInterface::DalenKind);
    dalen.SetSleep([](int) {});
    dalen.SetCalibrateOnAttach(false);
    dalen.SetAlignmentMode(options & 2 ? 1 : 2);
    const auto& layouts = DalenLayouts(enmor);
    for (const auto& entry : layouts[int((options >> 2) % uint32_t(layouts.size()))]) {
        if (entry.first < dalen.Channels().size()) {
            dalen.AddSensorToChannel(dalen.Channels()[entry.first], entry.second, true);
            dalen.Channels()[entry.first]->SetPlugState(true);
        }
    }
    FuzzDalenUsb usb;
    dalen.SetDriver(&usb);
    dalen.PrepareSampling();
    int total = 0;
    while (!input.Empty()) {
        const QByteArray read = input.ShortBytes();
        total += read.size();
        if (total > DalenDevice::RingSize / 2)
            break;
        QMutexLocker lock(&usb.mutex);
        usb.reads.append(read);
    }
    dalen.Device().SetReadWait(1);
    dalen.StartSampling(0);
    QDeadlineTimer deadline(2000);
    while (!usb.Drained() && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    // Let the thread hand over the last read before the polls start.
    while (dalen.Device().StreamBytes() < total && dalen.Device().IsSampling() &&
           !deadline.hasExpired())
        QThread::yieldCurrentThread();
    for (int poll = 0; poll < 4; ++poll)
        dalen.PollForData();
    dalen.StopAllSensors();
    dalen.SetDriver(nullptr);
    return 0;
}
