// Each write runs one writer of a fresh programmer bound to a command object over the device's
// USB driver; kinds the programmer does not write fall back to the unavailable writers.
#include "firmware/programmer_writers.h"

#include "backends/pelmor_device.h"
#include "firmware/image/firmware_image.h"
#include "firmware/pelmor_programmer.h"

namespace {

class WriterProgressRelay : public ZEventHandlerHost {
public:
    explicit WriterProgressRelay(const std::function<void(int)>& progress) : m_progress(progress)
    {
    }
    void OnProgress(int percent)
    {
        if (m_progress)
            m_progress(percent);
    }

private:
    const std::function<void(int)>& m_progress;
};

} // namespace

bool ProgrammerFirmwareWriters::WriteImage(const WriteRequest& request)
{
    using Write = IFirmwareWriters::Write;
    const bool viaInterface = request.kind == Write::InterfaceFlash ||
                              request.kind == Write::FlashRows ||
                              request.kind == Write::MarkedFlash ||
                              request.kind == Write::Cc26xxModule ||
                              request.kind == Write::UsbBridge;
    if (!viaInterface)
        return UnavailableFirmwareWriters::WriteImage(request);

    PelmorDevice device;
    device.SetDriver(request.usbDriver);
    PelmorProgrammer programmer;
    programmer.SetDevice(request.usbDriver ? &device : nullptr);
    if (request.image)
        programmer.SetImage(*request.image);
    programmer.SetRestartMode(quint32(request.restartMode));
    programmer.SetSleep(request.sleep);
    WriterProgressRelay relay(request.progress);
    programmer.Progress.AddDelegate(&relay, &WriterProgressRelay::OnProgress);

    switch (request.kind) {
    case Write::InterfaceFlash:
        return programmer.WriteInterfaceFlash();
    case Write::FlashRows:
        return programmer.WriteFlashRows();
    case Write::MarkedFlash:
        return programmer.WriteMarkedFlash(request.keepAlive);
    case Write::Cc26xxModule:
        return programmer.WriteFirmwareToCc26xxModule(request.forceBoot);
    case Write::UsbBridge:
        return programmer.WriteFirmwareToUsbBridge();
    default:
        return false;
    }
}
