// Stand-ins for driving the whole program outside the tests' own fixtures (the fuzz targets
// that open documents, the document benchmarks): prompts that always go on, the maker's
// simulated spectrometer on a USB bus of the program's own, and a folder of the program's own.
#pragma once

#include "app/core/prompt_service.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "experiment/documents/app_document.h"
#include "foundation/settings.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/folders.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "resources/resources.h"

#include <QSettings>
#include <QString>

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

// Everything a program started outside the tests' fixtures needs before it is made: its user and
// system settings, common folder, document root, temporary store and documents folder inside
// `folder`, its resources and identity, the shared files read from `commonResources`, prompts
// that go on and the simulated spectrometer.
inline void PrepareProgramIn(const QString& folder, const QString& commonResources)
{
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder + "/settings/user");
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder + "/settings/system");
    Platform::SetCommonAppDataFolder(folder + QStringLiteral("/common"));
    DocumentLocations locations;
    locations.dataLocation = folder + QStringLiteral("/data");
    locations.tempLocation = folder + QStringLiteral("/temp");
    locations.documentsLocation = folder + QStringLiteral("/documents");
    SetDocumentLocations(locations);
    InitLumetraResources();
    SpectrometerAppCore::ConfigureIdentity();
    SetCommonResourcePath(commonResources);
    static GoingOnPrompts prompts;
    SetPromptService(&prompts);
    static SimulatedSpectrometerSubsystems subsystems;
    SetShellSubsystems(&subsystems);
}

} // namespace ProgramDoubles
