#include "tests/app/shell/shell_fixture.h"

#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "backends/oo_interface.h"
#include "experiment/control/experiment_control.h"
#include "experiment/documents/app_document.h"
#include "foundation/numbered_object_id.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/folders.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "resources/resources.h"
#include "tests/support/shipped_resources.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/progress_steps.h"

#include <QDomDocument>
#include <QDomElement>

namespace ShellTest {

QString StringText(int id)
{
    return ZResourceManager::GetString(id);
}

QString ShellState()
{
    SpectrometerAppCore* core = SpectrometerAppCore::Instance();
    QString state;
    if (core && core->GetMainWindow())
        state += core->GetMainWindow()->isVisible() ? QStringLiteral("WV") : QStringLiteral("W");
    if (core && core->GetDocumentManager())
        state += QLatin1Char('D');
    if (ExperimentControls::ZExperimentControl::HasInstance())
        state += QLatin1Char('X');
    if (VarnicHardware::InstanceIsSampling())
        state += QLatin1Char('S');
    return state;
}

void RecordingBroadcaster::Broadcast(const QString& message, quintptr wParam, qintptr lParam)
{
    Q_UNUSED(lParam);
    broadcasts.append({message, int(wParam)});
    states.append(ShellState());
}

int ScriptedPrompts::Show(PromptRequest& request, QWidget* parent)
{
    Q_UNUSED(parent);
    if (m_standing.contains(request.kind)) {
        standing.append(request);
        return m_standing.value(request.kind);
    }
    shown.append(request);
    if (whileShown)
        whileShown(request);
    if (m_answers.isEmpty()) {
        ADD_FAILURE() << "unexpected prompt \"" << request.title.toStdString()
                      << "\": " << request.message.toStdString();
        return -1;
    }
    const Answer answer = m_answers.takeFirst();
    request.checkBoxChecked = answer.checkBox;
    return answer.result;
}

RecordingSubsystems::RecordingSubsystems() : m_host(std::make_shared<Platform::SimulatedUsbHost>())
{
    SetShellSubsystems(this);
}

RecordingSubsystems::~RecordingSubsystems()
{
    SetShellSubsystems(nullptr);
    if (m_previousHost)
        Platform::SetUsbHost(m_previousHost);
}

void RecordingSubsystems::PlugSpectrometer()
{
    m_host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(
        Platform::SimulatedSpectrometer::Model::Varnic));
}

void RecordingSubsystems::Record(const char* call)
{
    calls << QString::fromLatin1(call);
    states << ShellState();
}

void RecordingSubsystems::RegisterDevices()
{
    Record("register devices");
    if (!m_previousHost)
        m_previousHost = Platform::SetUsbHost(m_host);
    RegisterSpectrometerInterfaces();
}

#define LUMETRA_RECORDED(method, text)                                                             \
    void RecordingSubsystems::method()                                                             \
    {                                                                                              \
        Record(text);                                                                              \
        ProgramSubsystems::method();                                                               \
    }

LUMETRA_RECORDED(LoadDatasheets, "datasheets")
LUMETRA_RECORDED(CreateHardware, "create hardware")
LUMETRA_RECORDED(InitializeRepository, "initialize repository")
LUMETRA_RECORDED(CreateCalculations, "create calculations")
LUMETRA_RECORDED(StartExperimentControl, "start experiment control")
LUMETRA_RECORDED(StopExperimentControl, "stop experiment control")
LUMETRA_RECORDED(DestroyHardware, "destroy hardware")
LUMETRA_RECORDED(DestroyFirmwareManager, "destroy firmware manager")
LUMETRA_RECORDED(DestroyCalculations, "destroy calculations")
LUMETRA_RECORDED(ShutdownRepository, "shut down repository")
LUMETRA_RECORDED(ResetExperimentControl, "reset experiment control")
LUMETRA_RECORDED(ClearRepository, "clear repository")
LUMETRA_RECORDED(ClearCalculations, "clear calculations")

#undef LUMETRA_RECORDED

void RecordingSubsystems::LoadCalculations(const QDomElement& element)
{
    loadedCalculations << element.attribute(QStringLiteral("Marker"));
    ProgramSubsystems::LoadCalculations(element);
}

QString ScriptedFileChoosers::GetOpenFileName(QWidget*, const QString& title, const QString& folder,
                                              const QString& filter)
{
    calls.append({false, title, folder, filter});
    return m_answers.isEmpty() ? QString() : m_answers.takeFirst().first;
}

QString ScriptedFileChoosers::GetSaveFileName(QWidget*, const QString& title, const QString& folder,
                                              const QString& filter, QString* selectedFilter)
{
    calls.append({true, title, folder, filter});
    if (m_answers.isEmpty())
        return QString();
    const QPair<QString, QString> answer = m_answers.takeFirst();
    if (selectedFilter)
        *selectedFilter = answer.second;
    return answer.first;
}

ShellFixture::ShellFixture()
    : m_commonResources(GetCommonResourcePath()), m_hardwareServices(HardwareServices())
{
    // Each test starts a program of its own; what a program that ran before left in the
    // process-wide run numbering is not this one's.
    ZNumberedObjectID::ClearNumbering();
    InitLumetraResources();
    SetCommonResourcePath(TestSupport::ShippedResourceFolder());
    Platform::SetCommonAppDataFolder(folder.FilePath(QStringLiteral("common")));
    DocumentLocations locations;
    locations.dataLocation = folder.FilePath(QStringLiteral("data"));
    locations.tempLocation = folder.FilePath(QStringLiteral("temp"));
    locations.documentsLocation = folder.FilePath(QStringLiteral("documents"));
    SetDocumentLocations(locations);
    // Progress bars of saves and opens move without their pauses.
    ZProgressSteps::SetPause([](int) {});
}

ShellFixture::~ShellFixture()
{
    ZProgressSteps::SetPause({});
    SetDocumentLocations(DocumentLocations());
    Platform::SetCommonAppDataFolder(QString());
    SetCommonResourcePath(m_commonResources);
    // The program's devices, once registered, stay with the process; the next test registers
    // its own.
    SetHardwareServices(m_hardwareServices);
}

bool RemoveProgramVersion(const QString& path)
{
    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(path);
    if (!contents.ok)
        return false;
    QVector<TestSupport::TestZipEntry> entries;
    for (int index = 0; index < contents.names.size(); ++index) {
        QByteArray data = contents.data[index];
        if (contents.names[index] == QStringLiteral("main.xml")) {
            QDomDocument dom;
            if (!dom.setContent(data))
                return false;
            QDomElement header = dom.documentElement().firstChildElement(QStringLiteral("Header"));
            if (!header.hasAttribute(QStringLiteral("AppVersion")))
                return false;
            header.removeAttribute(QStringLiteral("AppVersion"));
            data = dom.toByteArray();
        }
        entries.append({contents.names[index], data});
    }
    return TestSupport::WriteTestZip(path, entries);
}

} // namespace ShellTest
