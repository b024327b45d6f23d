// The workspace part of a damaged document: the "Workspace" element (the controller with its
// run parameters and settings sets, and the page manager with every page's page tools, displays
// and run legends), loaded into the running main window offscreen, saved, and the saved element
// loaded and saved again. Promises: whatever was loaded saves an element the program loads back,
// and that element saves the same again.
//
// Input: the XML of a document whose root is the "Workspace" element.
#include "app/shell/dialogs/prompt_service.h"
#include "app/shell/document/spectrometer_document_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "backends/oo_interface.h"
#include "experiment/documents/app_document.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/settings.h"
#include "fuzz/fuzz_support.h"
#include "platform/folders.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "resources/resources.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QSettings>
#include <QString>

#include <cstdio>

namespace {

// Answers every question as a user who goes on would, and shows nothing.
class GoingOnPrompts : public IPromptService {
public:
    int Show(PromptRequest& request, QWidget*) override
    {
        request.checkBoxChecked = false;
        return 1;
    }
    void Close(int) override {}
};

// The program's subsystems on a USB bus of their own that holds no device.
class NoDeviceSubsystems : public ProgramSubsystems {
public:
    void RegisterDevices() override
    {
        Platform::SetUsbHost(std::make_shared<Platform::SimulatedUsbHost>());
        RegisterSpectrometerInterfaces();
    }
};

SpectrometerAppCore* g_app = nullptr;

void SetUpProgram()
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
    // Built once and never destroyed, like the application object.
    g_app = new SpectrometerAppCore();
    FUZZ_CHECK(g_app->Start() == 0);
}

QByteArray SavedWorkspace(MainWindow& window)
{
    QDomDocument dom;
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    dom.appendChild(workspace);
    window.Save(workspace);
    return dom.toByteArray(1);
}

// A fresh experiment, then the element loaded as an open loads it.
void LoadWorkspace(const QDomElement& workspace)
{
    g_app->GetDocumentManager()->ResetExperiment();
    g_app->GetMainWindow()->Load(workspace);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed: Qt's own statics may go first at exit.
        new QApplication(argc, argv);
    }
    FuzzSupport::InitialiseOnce(SetUpProgram);

    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // The DOM parse recurses per level; an open bounds the nesting before it.
    try {
        CheckDescriptionNesting(bytes);
    } catch (const FileException&) {
        return 0;
    }
    QDomDocument input;
    if (!input.setContent(bytes))
        return 0;
    MainWindow* window = g_app->GetMainWindow();
    FUZZ_CHECK(window);
    LoadWorkspace(input.documentElement());
    const QByteArray first = SavedWorkspace(*window);

    QDomDocument reread;
    FUZZ_CHECK(reread.setContent(first));
    LoadWorkspace(reread.documentElement());
    const QByteArray second = SavedWorkspace(*window);
    if (second != first && qEnvironmentVariableIsSet("LUMETRA_FUZZ_SHOW")) {
        std::fprintf(stderr, "%s\n----\n%s\n", first.constData(), second.constData());
    }
    if (second != first)
        FuzzSupport::Fail("a saved workspace loaded back saves differently", __FILE__, __LINE__);
    return 0;
}
