#include "fuzz/fuzz_program.h"

#include "app/shell/dialogs/prompt_service.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "backends/oo_interface.h"
#include "experiment/documents/app_document.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/folders.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "resources/resources.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QString>

#include <memory>

namespace {

class GoingOnPrompts : public IPromptService {
public:
    int Show(PromptRequest& request, QWidget*) override
    {
        request.checkBoxChecked = false;
        return 1;
    }
    void Close(int) override {}
};

class NoDeviceSubsystems : public ProgramSubsystems {
public:
    void RegisterDevices() override
    {
        Platform::SetUsbHost(std::make_shared<Platform::SimulatedUsbHost>());
        RegisterSpectrometerInterfaces();
    }
};

SpectrometerAppCore* g_program = nullptr;

void StartProgram()
{
    const QString scratch = FuzzSupport::ScratchPath();
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       scratch + QStringLiteral("/settings/user"));
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                       scratch + QStringLiteral("/settings/system"));
    Platform::SetCommonAppDataFolder(scratch + QStringLiteral("/common"));
    DocumentLocations locations;
    locations.dataLocation = scratch + QStringLiteral("/data");
    locations.tempLocation = scratch + QStringLiteral("/temp");
    locations.documentsLocation = scratch + QStringLiteral("/documents");
    SetDocumentLocations(locations);

    InitLumetraResources();
    SpectrometerAppCore::ConfigureIdentity();
    SetCommonResourcePath(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/" LUMETRA_FUZZ_RESOURCES_FROM_PROGRAM)));
    static GoingOnPrompts prompts;
    SetPromptService(&prompts);
    static NoDeviceSubsystems subsystems;
    SetShellSubsystems(&subsystems);
    g_program = new SpectrometerAppCore();
    FUZZ_CHECK(g_program->Start() == 0);
}

} // namespace

namespace FuzzSupport {

SpectrometerAppCore& FuzzProgram()
{
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed: Qt's own statics may go first at exit.
        new QApplication(argc, argv);
    }
    InitialiseOnce(StartProgram);
    return *g_program;
}

} // namespace FuzzSupport
