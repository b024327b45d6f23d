// The experiment description, main.xml, as an opened document hands it to the program: judged
// as an open judges it, then, once accepted, every section restored into the running program
// (name factory, hardware, experiment control with its settings sets, conditions and sensor
// settings, repository, calculations, snapshots, and the main window's workspace), as an open
// does after resetting the experiment. What was restored is saved again, and that description
// must be one the program accepts.
//
// Input: the bytes of main.xml.
#include "app/shell/dialogs/prompt_service.h"
#include "app/shell/document/spectrometer_document.h"
#include "app/shell/document/spectrometer_document_manager.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "backends/oo_interface.h"
#include "experiment/documents/app_document.h"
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
#include <QFile>
#include <QSettings>
#include <QString>

#include <memory>

namespace {

// Answers every question as a user who wants the file open would, and shows nothing.
class AnsweringPrompts : public IPromptService {
public:
    int Show(PromptRequest& request, QWidget*) override
    {
        request.checkBoxChecked = false;
        return 1;
    }
    void Close(int) override {}
};

// The program's subsystems with a USB bus of its own that holds no device, so that the open's
// look for devices neither reaches the machine's bus nor depends on it.
class FuzzSubsystems : public ProgramSubsystems {
public:
    void RegisterDevices() override
    {
        Platform::SetUsbHost(std::make_shared<Platform::SimulatedUsbHost>());
        RegisterSpectrometerInterfaces();
    }
};

SpectrometerAppCore* g_core = nullptr;

void SetUp()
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
    static AnsweringPrompts prompts;
    SetPromptService(&prompts);
    static FuzzSubsystems subsystems;
    SetShellSubsystems(&subsystems);
    // Never destroyed, like the application object: the program lives as long as the process.
    g_core = new SpectrometerAppCore();
    FUZZ_CHECK(g_core->Start() == 0);
}

SpectrometerDocument& CurrentDocument()
{
    auto* document =
        dynamic_cast<SpectrometerDocument*>(g_core->GetDocumentManager()->CurrentDocument());
    FUZZ_CHECK(document);
    return *document;
}

bool WriteMainXml(const QByteArray& bytes)
{
    QFile file(QDir(GetExperimentStagingPath()).filePath(QStringLiteral("main.xml")));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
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
    FuzzSupport::InitialiseOnce(SetUp);

    const QByteArray description(reinterpret_cast<const char*>(data), int(size));
    // The open's own judgement of a file's description, before the experiment is touched.
    try {
        SpectrometerDocument::CheckDescription(description);
    } catch (const FileException& error) {
        FUZZ_CHECK(error.Code() == FileException::kInvalidDescription ||
                   error.Code() == FileException::kDescriptionTooDeep);
        return 0;
    }

    SpectrometerDocumentManager* manager = g_core->GetDocumentManager();
    manager->ResetExperiment();
    FUZZ_CHECK(WriteMainXml(description));
    QDomDocument dom;
    // An accepted description restores without a file error: what could fail was judged.
    try {
        CurrentDocument().LoadDocumentDom(dom);
    } catch (const FileException&) {
        FuzzSupport::Fail("an accepted description failed while it was restored", __FILE__,
                          __LINE__);
    }
    // The newer-file question may have replaced the document; whichever is current saves.
    QDomDocument saved;
    FUZZ_CHECK(CurrentDocument().SaveDocumentDom(saved));
    try {
        SpectrometerDocument::CheckDescription(saved.toByteArray(1));
    } catch (const FileException&) {
        FuzzSupport::Fail("the program refuses the description it wrote", __FILE__, __LINE__);
    }
    return 0;
}
