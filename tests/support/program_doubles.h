// Stand-ins for driving the whole program outside the tests' own fixtures (the fuzz targets
// that open documents, the document benchmarks): prompts that always go on, and the maker's
// simulated spectrometer on a USB bus of the program's own.
#pragma once

#include "app/core/prompt_service.h"
#include "app/shell/shell_subsystems.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"

#include <memory>

namespace ProgramDoubles {

// Answers every prompt with its second button, the check box left clear.
class GoingOnPrompts : public IPromptService {
public:
    int Show(PromptRequest& request, QWidget*) override
    {
        request.checkBoxChecked = false;
        return 1;
    }
    void Close(int) override {}
};

// The maker's simulated spectrometer plugged into a USB bus of the program's own, so that what
// a document hands the device is handed to one.
class SimulatedSpectrometerSubsystems : public ProgramSubsystems {
public:
    void RegisterDevices() override
    {
        auto host = std::make_shared<Platform::SimulatedUsbHost>();
        host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(
            Platform::SimulatedSpectrometer::Model::Varnic));
        Platform::SetUsbHost(host);
        RegisterSpectrometerInterfaces();
    }
};

} // namespace ProgramDoubles
