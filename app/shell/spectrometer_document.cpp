// Saving and opening the experiment description, main.xml.
#include "app/shell/spectrometer_document.h"

#include "app/core/application_version.h"
#include "app/core/message_boxes.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/main_window.h"
#include "app/shell/shell_subsystems.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "backends/oo_interface.h"
#include "data/repository/data_repository.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "foundation/document_files.h"
#include "foundation/document_read_notes.h"
#include "foundation/kept_elements.h"
#include "foundation/locale_settings.h"
#include "foundation/numbered_object_id.h"
#include "foundation/progress.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "transports/usb_driver_mgr_list.h"
#include "widgets/snapshot_manager.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>

#include <utility>

namespace {

const QString kRoot = QStringLiteral("SpectrometerExperiment");
const QString kHeader = QStringLiteral("Header");
const QString kNameFactory = QStringLiteral("NameFactory");
const QString kHardware = QStringLiteral("Hardware");
const QString kDataRepository = QStringLiteral("DataRepository");
const QString kCalculationManager = QStringLiteral("CalculationManager");
const QString kExperimentControl = QStringLiteral("ExperimentControl");
const QString kWorkspace = QStringLiteral("Workspace");
const QString kSnapshotManager = QStringLiteral("SnapshotManager");
const QString kSmoothingWarningKey = QStringLiteral("ShowSmoothingWarning");
// Files written before this version get the notice about the new smoothing.
const QString kSmoothingChangeVersion = QStringLiteral("2.4.0.0");
// How often the USB managers report their devices after an open.
constexpr int kReattachPasses = 5;

// A document may hold any number of settings sets; the program uses a few of them. It may hold
// thousands of data sources and graph tools (notes above all) too: each is read into a tree of
// its own as it is loaded, as one tree of them all takes hundreds of megabytes, and far longer
// to build and take down than the trees of its parts. A tool leaves a placeholder where it
// stood, as the graph that makes it finds it there.
enum KeptRule { kKeptSettings, kKeptSources, kKeptTools };
const QVector<KeptChildren> kKeptRules = {
    {{kRoot, kExperimentControl, QStringLiteral("ExperimentSettingsCollection")}, QString(), true,
     false, false},
    {{kRoot, kDataRepository}, QStringLiteral("DataSource"), false, false, false},
    {{kRoot, kWorkspace, QStringLiteral("PageManager"), QStringLiteral("Page"),
      QStringLiteral("PageDisplay"), QStringLiteral("LineGraph"), QStringLiteral("SmartToolOwner"),
      QStringLiteral("PlotArea")},
     QString(), false, true, true},
};

// The description read as the open reads it, bounded in nesting before any tree is built, its
// settings sets and data sources kept apart as their text.
KeepingRead ReadDescription(const QByteArray& mainXml)
{
    KeepingRead read =
        ReadKeepingApart(mainXml, kKeptRules, GetContainerLimits().descriptionDepth);
    if (read.status == KeepingRead::TooDeep)
        throw FileException(FileException::kDescriptionTooDeep,
                            QStringLiteral("main.xml, line %1: %2").arg(read.line).arg(read.error));
    if (read.status != KeepingRead::Read)
        throw FileException(FileException::kInvalidDescription,
                            QStringLiteral("main.xml, line %1: %2").arg(read.line).arg(read.error));
    return read;
}

// The last description an open judged, kept for its load: the open judges the bytes it is about
// to unpack and then loads the same bytes from the working folder, and reading them is most of
// what a large description costs.
struct JudgedDescription {
    QByteArray bytes;
    KeepingRead read;
};

JudgedDescription& LastJudged()
{
    static JudgedDescription judged;
    return judged;
}

QDomElement AppendElement(QDomDocument& dom, QDomElement& parent, const QString& name)
{
    QDomElement element = dom.createElement(name);
    parent.appendChild(element);
    return element;
}

QWidget* DialogParent()
{
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    return app ? app->GetMainWindow() : nullptr;
}

} // namespace

SpectrometerDocument::SpectrometerDocument(const QString& name, QObject* parent)
    : ZAppDocument(name, parent), m_appVersion(ShortApplicationVersion())
{
}

bool SpectrometerDocument::SaveDocumentDom(QDomDocument& dom)
{
    ProgressCounter counter(10);
    WorkspaceProgressBegin(counter);
    QDomElement root = dom.createElement(kRoot);
    dom.appendChild(root);
    m_appVersion = ShortApplicationVersion();

    QDomElement header = AppendElement(dom, root, kHeader);
    WriteHeader(header);
    WorkspaceProgressStep(counter);

    QDomElement names = AppendElement(dom, root, kNameFactory);
    ZNumberedObjectID::SaveNumbering(names);
    WorkspaceProgressStep(counter);

    QDomElement hardware = AppendElement(dom, root, kHardware);
    if (VarnicHardware* hardwareRoot = VarnicHardware::GetInstance())
        hardwareRoot->SaveSettings(hardware);
    WorkspaceProgressStep(counter);

    QDomElement repository = AppendElement(dom, root, kDataRepository);
    ShellSubsystems().SaveRepository(repository);

    QDomElement calculations = dom.createElement(kCalculationManager);
    ShellSubsystems().SaveCalculations(calculations);
    root.appendChild(calculations);
    WorkspaceProgressStep(counter);

    QDomElement control = AppendElement(dom, root, kExperimentControl);
    ShellSubsystems().SaveExperimentControl(control);
    WorkspaceProgressStep(counter);

    if (IWorkspace* workspace = GetWorkspace()) {
        QDomElement element = AppendElement(dom, root, kWorkspace);
        workspace->Save(element);
    }
    WorkspaceProgressStep(counter);

    QDomElement snapshots = AppendElement(dom, root, kSnapshotManager);
    ZSnapshotManager::Instance()->Save(snapshots);
    WorkspaceProgressStep(counter);

    // Throws when main.xml cannot be written: the save fails and the previous file stays.
    WriteMainXml(dom);
    WorkspaceProgressStep(counter);
    WorkspaceProgressEnd(counter);
    return true;
}

QDomElement SpectrometerDocument::CheckedHeader(const QDomDocument& dom)
{
    const QDomElement header = dom.firstChildElement(kRoot).firstChildElement(kHeader);
    if (header.isNull())
        throw FileException(FileException::kInvalidDescription,
                            QStringLiteral("No \"%1\" with a \"%2\"").arg(kRoot, kHeader));
    return header;
}

void SpectrometerDocument::CheckDescription(const QByteArray& mainXml)
{
    JudgedDescription& judged = LastJudged();
    judged = JudgedDescription();
    KeepingRead read = ReadDescription(mainXml);
    CheckedHeader(read.dom);
    judged.bytes = mainXml;
    judged.read = std::move(read);
}

bool SpectrometerDocument::LoadDocumentDom(QDomDocument& dom)
{
    // What the readers could not take as written, told to the user once the open has ended.
    const DocumentReadNotes::Gathering notes;
    ProgressCounter counter(8);
    WorkspaceProgressBegin(counter);
    m_languageChanged = false;
    SetForeignLanguage(false);
    ZLocaleSettings& locale = ZLocaleSettings::Instance();
    const bool languageMatched = locale.DocumentLanguageMatches();

    const QString path = GetExperimentSubfolder(0).filePath(QStringLiteral("main.xml"));
    if (!QFile(path).open(QIODevice::ReadOnly)) {
        qDebug("Error opening main.xml");
        WorkspaceProgressEnd(counter);
        return false;
    }
    // Bounded in size and nesting before the parse, whichever way the file came here. Nothing
    // is restored from a description that is not an experiment of this program.
    const QByteArray bytes = ReadDescriptionBytes(path);
    JudgedDescription judged;
    std::swap(judged, LastJudged());
    const bool wasJudged = judged.read.status == KeepingRead::Read && judged.bytes == bytes;
    KeepingRead read = wasJudged ? std::move(judged.read) : ReadDescription(bytes);
    judged = JudgedDescription();
    WorkspaceProgressStep(counter);
    dom = read.dom;
    QDomElement header = CheckedHeader(dom);
    const QDomElement root = dom.firstChildElement(kRoot);
    ReadHeader(header);

    if (CheckFileVersion(header)) {
        SpectrometerAppCore* app = SpectrometerAppCore::Instance();
        if (SpectrometerDocumentManager* manager = app ? app->GetDocumentManager() : nullptr) {
            manager->RefuseOpenedDocument();
            if (MainWindow* window = app->GetMainWindow())
                window->CreateSolutionCoordinateTools();
        }
        WorkspaceProgressEnd(counter);
        return false;
    }
    WorkspaceProgressStep(counter);
    locale.SetDocumentLanguageMatches(!m_languageChanged);

    ZNumberedObjectID::LoadNumbering(root.firstChildElement(kNameFactory));
    WorkspaceProgressStep(counter);
    QVector<KeptElement> keptSets;
    QVector<KeptElement> keptSources;
    QVector<KeptElement> keptTools;
    for (KeptElement& kept : read.kept) {
        QVector<KeptElement>& to = kept.rule == kKeptSettings  ? keptSets
                                   : kept.rule == kKeptSources ? keptSources
                                                               : keptTools;
        to.append(std::move(kept));
    }
    read.kept.clear();
    // A file that the description gives to a calibration, a video or the journal is that part's
    // whichever part loads first: a value set that names it reads a copy of its own.
    const DocumentFiles::Claims claims;
    OOInterface::ClaimCalibrationFiles(root.firstChildElement(kHardware));
    ZDataRepository::ClaimFiles(root.firstChildElement(kDataRepository), keptSources);
    ZSnapshotManager::ClaimFiles(root.firstChildElement(kSnapshotManager));
    VarnicHardware* hardware = VarnicHardware::GetInstance();
    if (hardware)
        hardware->LoadSettings(root.firstChildElement(kHardware));
    WorkspaceProgressStep(counter);
    // The sets the workspace names are built now; the others only when something asks for them.
    const QSet<quint32> named =
        GetWorkspace() ? SpectrometerController::SettingsIdsNamedIn(root.firstChildElement(kWorkspace))
                       : QSet<quint32>();
    ShellSubsystems().LoadExperimentControl(root.firstChildElement(kExperimentControl), keptSets,
                                            named);
    keptSets.clear();
    WorkspaceProgressStep(counter);
    const QDomElement repository = root.firstChildElement(kDataRepository);
    ShellSubsystems().LoadRepository(repository, keptSources);
    keptSources.clear();
    WorkspaceProgressStep(counter);
    // Older files keep the calculations inside the repository's element.
    QDomElement calculations = root.firstChildElement(kCalculationManager);
    if (calculations.isNull())
        calculations = repository.firstChildElement(kCalculationManager);
    ShellSubsystems().LoadCalculations(calculations);
    WorkspaceProgressStep(counter);
    const QDomElement snapshots = root.firstChildElement(kSnapshotManager);
    if (!snapshots.isNull())
        ZSnapshotManager::Instance()->Load(snapshots);
    if (IWorkspace* workspace = GetWorkspace()) {
        const KeptPlaceholders tools(std::move(keptTools), read.placeholderMark);
        workspace->Load(root.firstChildElement(kWorkspace));
    }
    WorkspaceProgressStep(counter);
    WorkspaceProgressEnd(counter);

    if (hardware) {
        for (int pass = 0; pass < kReattachPasses; ++pass)
            HardwareUsbManagers().Enumerate(hardware);
        VarnicHardware::SetDocumentLoading(false);
        hardware->SetPostLoadDetection(true);
        hardware->IdleProcess();
        hardware->SetPostLoadDetection(false);
    }
    locale.SetDocumentLanguageMatches(languageMatched);
    TellWhatWasNotRead(notes.Gathered());
    return true;
}

void SpectrometerDocument::TellWhatWasNotRead(const DocumentReadNotes::Notes& notes)
{
    if (!notes.Any())
        return;
    qInfo("The document held %llu values that are no finite numbers%s",
          static_cast<unsigned long long>(notes.valuesNotFinite),
          notes.calibrationDropped ? "; its calibration was not used" : "");
    const int message = notes.valuesNotFinite == 0 ? STR_OPEN_CALIBRATION_NOT_NUMBERS_MESSAGE
                        : notes.calibrationDropped ? STR_OPEN_VALUES_AND_CALIBRATION_NOT_NUMBERS_MESSAGE
                                                   : STR_OPEN_VALUES_NOT_NUMBERS_MESSAGE;
    SpectrometerAppCore* app = SpectrometerAppCore::Instance();
    if (MainWindow* window = app ? app->GetMainWindow() : nullptr)
        window->TellAfterOpen(ZResourceManager::GetString(message));
}

void SpectrometerDocument::WriteHeader(QDomElement& header)
{
    const ZLocaleSettings& locale = ZLocaleSettings::Instance();
    header.setAttribute(QStringLiteral("Version"), QStringLiteral("1.0"));
    header.setAttribute(QStringLiteral("Language"), locale.GetLanguageAbbreviation());
    header.setAttribute(QStringLiteral("LanguageID"),
                        QString::number(locale.GetLanguageID(), 16).toLower());
    header.setAttribute(QStringLiteral("DecimalSeparator"), locale.GetDecimalPoint());
    header.setAttribute(QStringLiteral("ArgumentSeparator"), locale.GetFunctionArgumentSeparator());
    header.setAttribute(QStringLiteral("DigitCharacters"), locale.GetNativeDigits());
    header.setAttribute(QStringLiteral("AppVersion"), m_appVersion);
}

void SpectrometerDocument::ReadHeader(QDomElement& header)
{
    const QString version = header.attribute(QStringLiteral("Version"));
    const QString language = header.attribute(QStringLiteral("Language"));
    // The file's number formats are recorded for reference only.
    if (language != ZLocaleSettings::Instance().GetLanguageAbbreviation()) {
        m_languageChanged = true;
        SetForeignLanguage(true);
    }
    const QString appVersion = QStringLiteral("AppVersion");
    m_appVersion = header.hasAttribute(appVersion) ? header.attribute(appVersion) : QString();
    qDebug().noquote() << "File header's version=" + version;
}

bool SpectrometerDocument::CheckFileVersion(const QDomElement& header)
{
    const QString current = ShortApplicationVersion();
    const QString file = header.attribute(QStringLiteral("AppVersion"));
    if (file != current && IsVersionNewer(file, current)) {
        SpectrometerYesNoPromptBox question(
            ZResourceManager::GetString(STR_FILE_SAVE_WARNING_DIALOG_TITLE),
            ZResourceManager::GetString(STR_OPEN_WARNING_NEWER_VERSION_MESSAGE), DialogParent());
        if (question.exec() == -1)
            return true;
    }
    ZSettings settings;
    if (settings.value(kSmoothingWarningKey, true).toBool() &&
        IsVersionNewer(kSmoothingChangeVersion, file)) {
        SpectrometerWarningBoxCheckBoxData data;
        const QString message =
            ZResourceManager::GetString(STR_PROMPT_NOTIFY_SMOOTHING_CHANGE_MESSAGE1) +
            QLatin1Char(' ') +
            ZResourceManager::GetString(STR_PROMPT_NOTIFY_SMOOTHING_CHANGE_MESSAGE2);
        SpectrometerWarningBoxDNSA(&data, message, DialogParent()).exec();
        if (data.IsChecked()) {
            settings.setValue(kSmoothingWarningKey, false);
            settings.sync();
        }
    }
    return false;
}

int SpectrometerDocument::SplitVersion(const QString& text, QList<int>& parts)
{
    parts.clear();
    for (const QString& part : text.split(QLatin1Char('.'), Qt::KeepEmptyParts))
        parts.append(part.toInt(nullptr, 10));
    return parts.size();
}

bool SpectrometerDocument::IsVersionNewer(const QString& a, const QString& b)
{
    QList<int> first;
    QList<int> second;
    const int count = qMin(SplitVersion(a, first), SplitVersion(b, second));
    for (int index = 0; index < count; ++index) {
        if (first[index] != second[index])
            return first[index] > second[index];
    }
    return false;
}
