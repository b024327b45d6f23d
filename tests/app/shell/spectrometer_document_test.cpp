// The experiment document: what main.xml holds and in which order, how another version's file
// is received, and the refusal of descriptions that describe no experiment before anything of
// the current experiment is touched.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document.h"
#include "app/shell/spectrometer_document_manager.h"
#include "calculator/expressions/calc_manager.h"
#include "calculator/parser/expression_access.h"
#include "calculator/parser/parser_interfaces.h"
#include "calculator/parser/scope_container_interface.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_repository.h"
#include "experiment/control/experiment_control.h"
#include "experiment/documents/document_container.h"
#include "experiment/documents/file_exception.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "foundation/string_ids.h"
#include "foundation/xml_text.h"
#include "hardware/root/varnic_hardware.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"
#include "tests/support/zip/test_zip.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>
#include <QUrl>

#include <functional>

#include <gtest/gtest.h>

using namespace ShellTest;
using ExperimentControls::ZExperimentControl;

namespace {

// A printed assignment: its target and "=" each follow a left-to-right mark, and the blanks
// typed around the target are not kept.
QString AssignmentText(const char* target, const char* rightSide)
{
    const QChar mark(0x200E);
    return mark + QString::fromUtf8(target) + mark + QStringLiteral("= ") +
           QString::fromUtf8(rightSide);
}

QStringList ChildNames(const QDomElement& element)
{
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        names << child.tagName();
    return names;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A started program whose documents land in the fixture's folder.
class DocumentShellTest : public ShellFixture {
protected:
    DocumentShellTest()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.4"));
        // Progress displays run the event loop; the connection check may come round meanwhile.
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        EXPECT_EQ(core.Start(), 0);
    }
    ~DocumentShellTest() override { core.Shutdown(); }

    SpectrometerDocumentManager& Manager() { return *core.GetDocumentManager(); }
    SpectrometerDocument& Document()
    {
        return *static_cast<SpectrometerDocument*>(Manager().CurrentDocument());
    }
    QString WorkingFile(const QString& name) const
    {
        return QDir(GetExperimentStagingPath()).filePath(name);
    }
    // Saves the experiment to a document file of the fixture's folder.
    QString SaveAs(const QString& name)
    {
        const QString path = folder.FilePath(name);
        EXPECT_TRUE(Manager().SaveDocument(path));
        return path;
    }
    // Writes a document file holding only this main.xml.
    QString DocumentWith(const QString& name, const QByteArray& mainXml)
    {
        const QString path = folder.FilePath(name);
        EXPECT_TRUE(TestSupport::WriteTestZip(path, {{QStringLiteral("main.xml"), mainXml}}));
        return path;
    }

    SpectrometerAppCore core;
};

TEST_F(DocumentShellTest, SaveWritesTheSubsystemsInOrderUnderTheExperiment)
{
    QDomDocument dom;
    ASSERT_TRUE(Document().SaveDocumentDom(dom));
    const QDomElement root = dom.documentElement();
    EXPECT_EQ(root.tagName(), QStringLiteral("SpectrometerExperiment"));
    EXPECT_EQ(ChildNames(root), (QStringList{"Header", "NameFactory", "Hardware", "DataRepository",
                                             "CalculationManager", "ExperimentControl", "Workspace",
                                             "SnapshotManager"}));
    EXPECT_EQ(ChildNames(root.firstChildElement(QStringLiteral("Workspace"))),
              (QStringList{"Controller", "PageManager"}));
    // The repository writes its part into its element.
    EXPECT_FALSE(ChildNames(root.firstChildElement(QStringLiteral("DataRepository"))).isEmpty());
    const QDomElement header = root.firstChildElement(QStringLiteral("Header"));
    const QStringList attributes = {"Version",          "Language",          "LanguageID",
                                    "DecimalSeparator", "ArgumentSeparator", "DigitCharacters",
                                    "AppVersion"};
    EXPECT_EQ(header.attributes().count(), attributes.size());
    const ZLocaleSettings& locale = ZLocaleSettings::Instance();
    const QStringList expected = {"1.0", "enu", "409", ".", ",", locale.GetNativeDigits(), "2.5.0"};
    for (int index = 0; index < attributes.size(); ++index)
        EXPECT_EQ(header.attribute(attributes[index]), expected[index]) << index;

    // main.xml in the working folder is that description.
    QDomDocument written;
    ASSERT_TRUE(written.setContent(ReadAll(WorkingFile(QStringLiteral("main.xml")))));
    EXPECT_EQ(ChildNames(written.documentElement()), ChildNames(root));
}

TEST_F(DocumentShellTest, WithoutAWindowThereIsNoWorkspaceElement)
{
    IWorkspace* workspace = GetWorkspace();
    SetWorkspace(nullptr);
    QDomDocument dom;
    EXPECT_TRUE(Document().SaveDocumentDom(dom));
    SetWorkspace(workspace);
    EXPECT_FALSE(ChildNames(dom.documentElement()).contains(QStringLiteral("Workspace")));
    EXPECT_EQ(ChildNames(dom.documentElement()).size(), 7);
}

TEST_F(DocumentShellTest, AFailedWriteOfMainXmlFailsTheSaveAndKeepsThePreviousFile)
{
    const QString path = folder.FilePath(QStringLiteral("kept.lmx"));
    ASSERT_TRUE(WriteAll(path, "the previous file"));
    // A folder where main.xml must go cannot be written, whoever runs the test.
    QFile::remove(WorkingFile(QStringLiteral("main.xml")));
    ASSERT_TRUE(QDir().mkpath(WorkingFile(QStringLiteral("main.xml"))));

    EXPECT_THROW(Manager().SaveDocument(path), FileException);
    EXPECT_EQ(ReadAll(path), QByteArray("the previous file"));
    EXPECT_EQ(QDir(folder.Path()).entryList(QDir::Files), QStringList{QStringLiteral("kept.lmx")});
    EXPECT_EQ(core.GetMainWindow()->ProgressSteps().Dialog(), nullptr);
}

TEST_F(DocumentShellTest, ASavedExperimentOpensAgainAndKeepsItsFile)
{
    const QString path = SaveAs(QStringLiteral("round trip.lmx"));
    subsystems.calls.clear();
    ASSERT_TRUE(core.OpenDocument(path));
    EXPECT_EQ(Manager().CurrentFilePath(), path);
    EXPECT_FALSE(Document().LanguageChanged());
    EXPECT_EQ(Document().AppVersion(), QStringLiteral("2.5.0"));
    // The experiment was reset before the file was read.
    EXPECT_TRUE(subsystems.calls.contains(QStringLiteral("reset experiment control")));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(DocumentShellTest, ACalculatorLineIsSavedWithTheDocumentAndOpenedAgainOnItsSource)
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    ASSERT_NE(manager, nullptr);
    const int index = manager->AsParser()->ParseAndSet(QStringLiteral("c = 2"), 1, -1, false,
                                                       QUuid(), nullptr);
    ASSERT_GE(index, 0);
    const QUuid id = manager->GetScopeContainer(1)->GetExpressionAccess(index)->Identity();
    ASSERT_FALSE(id.isNull());

    const QString path = SaveAs(QStringLiteral("calculated.lmx"));
    // A new experiment forgets the line and its source.
    manager->Clear();
    ZDataRepository::Instance()->Clear();
    ASSERT_EQ(ZDataRepository::Instance()->FindDataSource(id), nullptr);

    ASSERT_TRUE(core.OpenDocument(path));
    manager = ZCalcManager::GetInstance();
    ZCalcParserLib::ICalculationExpressionAccess* line = manager->ExpressionOfDataSource(id);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetText(0), AssignmentText("c", "2"));
    auto* constant = dynamic_cast<ZData::ISingleValueDataSource*>(
        ZDataRepository::Instance()->FindDataSource(id));
    ASSERT_NE(constant, nullptr);
    ZDataValue value;
    ASSERT_EQ(constant->GetValue(value), 0u);
    const double number = value.number; // the value's double is not aligned
    EXPECT_EQ(number, 2.0);
}

TEST_F(DocumentShellTest, AFileWithoutTheProgramsVersionGetsTheConcentrationsDecimals)
{
    SpectrometerController* controller = core.GetController();
    ASSERT_NE(controller, nullptr);
    const QUuid known = controller->ConcentrationID();
    ZData::IDataSource* source = ZDataRepository::Instance()->FindDataSource(known);
    ASSERT_NE(source, nullptr);
    ZNumberFormatter formatter = source->GetNumberFormatter();
    formatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
    formatter.SetFixedDecimals(6);
    source->SetNumberFormatter(formatter);
    const QString current = SaveAs(QStringLiteral("current.lmx"));

    // The same file as an older release wrote it, without "AppVersion" in its header.
    const QString older = folder.FilePath(QStringLiteral("older.lmx"));
    ASSERT_TRUE(QFile::copy(current, older));
    ASSERT_TRUE(RemoveProgramVersion(older));

    const struct {
        QString path;
        int mode;
        int decimals;
    } cases[] = {
        {current, ZNumberFormatter::SignificantFiguresMode, 6},
        {older, ZNumberFormatter::FixedDecimalsMode, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // An older file brings the smoothing notice.
        prompts.AnswerAlways(PromptRequest::WarningDoNotShowAgain, 1);
        ASSERT_TRUE(core.OpenDocument(c.path));
        ZData::IDataSource* opened = ZDataRepository::Instance()->FindDataSource(known);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->GetNumberFormatter().GetOutputFormatMode(), c.mode);
        EXPECT_EQ(opened->GetNumberFormatter().GetFixedDecimals(), c.decimals);
    }
}

TEST_F(DocumentShellTest, TheControlsSetsAreSavedDroppedByANewExperimentAndOpenedAgain)
{
    ZExperimentControl& control = ZExperimentControl::Instance();
    control.CreateSettings(4, false);
    control.CreateSettings(9, false)->SetRecordingMode(2);
    control.SetActiveSettings(9);
    const QString path = SaveAs(QStringLiteral("sets.lmx"));
    QDomDocument dom;
    ASSERT_TRUE(Document().SaveDocumentDom(dom));
    const QDomElement element =
        dom.documentElement().firstChildElement(QStringLiteral("ExperimentControl"));
    EXPECT_EQ(ChildNames(element), (QStringList{"Runs", "ExperimentSettingsCollection"}));
    EXPECT_EQ(element.firstChildElement(QStringLiteral("ExperimentSettingsCollection"))
                  .attribute(QStringLiteral("ActiveSettingsId")),
              QStringLiteral("9"));

    // A new experiment resets the control, then clears the repository and the calculations.
    subsystems.calls.clear();
    Manager().NewDocument();
    EXPECT_EQ(subsystems.calls,
              (QStringList{"reset experiment control", "clear repository", "clear calculations"}));
    EXPECT_EQ(control.GetSettings(4), nullptr);
    EXPECT_EQ(control.GetSettings(9), nullptr);

    ASSERT_TRUE(core.OpenDocument(path));
    ASSERT_NE(control.GetSettings(4), nullptr);
    ASSERT_NE(control.GetSettings(9), nullptr);
    EXPECT_EQ(control.GetSettings(9)->GetRecordingMode(), 2);
    EXPECT_EQ(control.FindActiveSettings(), control.GetSettings(9));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// The children of a settings set as Qt prints them.
QString SetChildren(const QDomElement& set)
{
    QString text;
    QTextStream stream(&text);
    for (QDomNode child = set.firstChild(); !child.isNull(); child = child.nextSibling())
        child.save(stream, 1);
    return text;
}

QDomElement SettingsCollection(const QDomDocument& dom)
{
    return dom.documentElement()
        .firstChildElement(QStringLiteral("ExperimentControl"))
        .firstChildElement(QStringLiteral("ExperimentSettingsCollection"));
}

// A document of hundreds of settings sets, copies of the first: the sets the pages name are
// built as it opens, each other set stays the text it was read from, with no sensor records
// and no subscriptions, until something asks for it; the document saves back as it was read,
// and saves the same again once reopened.
TEST_F(DocumentShellTest, SettingsSetsNobodyNamesAreNotBuiltAndSaveBackAsTheyWere)
{
    constexpr int kCopies = 300;
    constexpr quint32 kFirstCopy = 1000;
    const QString base = SaveAs(QStringLiteral("base.lmx"));
    const TestSupport::TestZipContents contents = TestSupport::ReadTestZip(base);
    ASSERT_TRUE(contents.ok);
    const int description = contents.names.indexOf(QStringLiteral("main.xml"));
    QDomDocument dom;
    ASSERT_TRUE(dom.setContent(contents.data.value(description)));
    QDomElement collection = SettingsCollection(dom);
    const QDomElement first = collection.firstChildElement(QStringLiteral("ExperimentSettings"));
    ASSERT_FALSE(first.isNull());
    for (int copy = 0; copy < kCopies; ++copy) {
        QDomElement set = first.cloneNode(true).toElement();
        set.setAttribute(QStringLiteral("SettingsId"), QString::number(kFirstCopy + copy));
        collection.appendChild(set);
    }
    QVector<TestSupport::TestZipEntry> entries;
    for (int index = 0; index < contents.names.size(); ++index)
        entries.append({contents.names[index],
                        index == description ? XmlText(dom, 1) : contents.data[index]});
    const QString many = folder.FilePath(QStringLiteral("many.lmx"));
    ASSERT_TRUE(TestSupport::WriteTestZip(many, entries));

    // Every set built follows the hardware's rate changes.
    const auto& rateChanges = VarnicHardware::GetInstance()->SensorChannelsChanged;
    ASSERT_TRUE(core.OpenDocument(base));
    const std::size_t followers = rateChanges.Count();
    ASSERT_TRUE(core.OpenDocument(many));
    EXPECT_EQ(rateChanges.Count(), followers);

    ZExperimentControl& control = ZExperimentControl::Instance();
    const quint32 firstId = first.attribute(QStringLiteral("SettingsId")).toUInt();
    ExperimentControls::IExperimentSettings* asked = control.GetSettings(kFirstCopy + 7);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(rateChanges.Count(), followers + 1);
    EXPECT_EQ(asked->GetRecordingMode(), control.GetSettings(firstId)->GetRecordingMode());
    EXPECT_EQ(asked->GetCommonSamplingRate(),
              control.GetSettings(firstId)->GetCommonSamplingRate());

    SaveAs(QStringLiteral("once.lmx"));
    QDomDocument once;
    ASSERT_TRUE(once.setContent(ReadAll(WorkingFile(QStringLiteral("main.xml")))));
    const QDomElement savedOnce = SettingsCollection(once);
    int copies = 0;
    for (QDomElement set = savedOnce.firstChildElement(); !set.isNull();
         set = set.nextSiblingElement()) {
        if (set.attribute(QStringLiteral("SettingsId")).toUInt() < kFirstCopy)
            continue;
        ++copies;
        EXPECT_EQ(SetChildren(set), SetChildren(first)) << set.attribute("SettingsId").toStdString();
    }
    EXPECT_EQ(copies, kCopies);

    ASSERT_TRUE(core.OpenDocument(folder.FilePath(QStringLiteral("once.lmx"))));
    SaveAs(QStringLiteral("twice.lmx"));
    QDomDocument twice;
    ASSERT_TRUE(twice.setContent(ReadAll(WorkingFile(QStringLiteral("main.xml")))));
    EXPECT_EQ(XmlText(SettingsCollection(twice).parentNode(), 1),
              XmlText(savedOnce.parentNode(), 1));
}

// A settings set that is no XML refuses the document before the experiment is touched, kept
// as text or not.
TEST_F(DocumentShellTest, ASettingsSetThatDoesNotReadRefusesTheDocument)
{
    const QByteArray broken =
        "<SpectrometerExperiment><Header Version=\"1.0\"/><ExperimentControl>"
        "<ExperimentSettingsCollection><ExperimentSettings SettingsId=\"1\"/>"
        "<ExperimentSettings SettingsId=\"2\"><RecordingMode Value=\"Manual\">"
        "</ExperimentSettings></ExperimentSettingsCollection></ExperimentControl>"
        "</SpectrometerExperiment>";
    const QString path = DocumentWith(QStringLiteral("broken.lmx"), broken);
    subsystems.calls.clear();
    try {
        Manager().OpenDocument(path);
        ADD_FAILURE() << "opened";
    } catch (const FileException& error) {
        EXPECT_EQ(error.Code(), FileException::kInvalidDescription);
    }
    EXPECT_TRUE(subsystems.calls.isEmpty());
}

TEST_F(DocumentShellTest, ANewerFileAsksAndNoLeavesANewExperimentWithoutAFile)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.6.0.1"));
    const QString path = SaveAs(QStringLiteral("newer.lmx"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.4"));
    Manager().SetCurrentFilePath(folder.FilePath(QStringLiteral("earlier.lmx")));

    prompts.Queue(-1);
    EXPECT_FALSE(core.OpenDocument(path));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].kind, PromptRequest::YesNo);
    EXPECT_EQ(prompts.shown[0].title, StringText(STR_FILE_SAVE_WARNING_DIALOG_TITLE));
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_OPEN_WARNING_NEWER_VERSION_MESSAGE));
    EXPECT_TRUE(Manager().CurrentFilePath().isEmpty());
    EXPECT_EQ(core.GetMainWindow()->windowFilePath(),
              StringText(STR_UNTITLED_APPLICATION_FILENAME));

    // Yes opens it.
    prompts.Queue(1);
    EXPECT_TRUE(core.OpenDocument(path));
    EXPECT_EQ(Manager().CurrentFilePath(), path);
    EXPECT_EQ(Document().AppVersion(), QStringLiteral("2.6.0"));
}

TEST_F(DocumentShellTest, DescriptionsOfNoExperimentAreRefusedBeforeTheExperimentIsTouched)
{
    const QString kept = WorkingFile(QStringLiteral("data/kept.tmp"));
    ASSERT_TRUE(WriteAll(kept, "values of the current experiment"));
    core.GetMainWindow()->setWindowFilePath(QStringLiteral("current.lmx"));
    Manager().SetCurrentFilePath(folder.FilePath(QStringLiteral("current.lmx")));

    const QByteArray descriptions[] = {
        "<SpectrometerExperiment><Header Version=\"1.0\"",
        "<OtherExperiment><Header/></OtherExperiment>",
        "<SpectrometerExperiment><NameFactory/></SpectrometerExperiment>",
        "",
    };
    int index = 0;
    for (const QByteArray& description : descriptions) {
        const QString path = DocumentWith(QStringLiteral("bad%1.lmx").arg(index++), description);
        subsystems.calls.clear();
        TestSupport::LogCapture log;
        try {
            Manager().OpenDocument(path);
            ADD_FAILURE() << description.constData() << " was opened";
        } catch (const FileException& error) {
            EXPECT_EQ(error.Code(), FileException::kInvalidDescription) << description.constData();
            EXPECT_FALSE(error.Text().isEmpty());
        }
        // An open by address is judged the same way.
        EXPECT_THROW(Manager().OpenDocument(QUrl::fromLocalFile(path)), FileException);
        EXPECT_TRUE(subsystems.calls.isEmpty()) << description.constData();
        EXPECT_EQ(ReadAll(kept), QByteArray("values of the current experiment"));
        EXPECT_FALSE(Manager().IsOpening());
        // The application's open shows the error and keeps the experiment and its file.
        prompts.shown.clear();
        prompts.Queue(1);
        EXPECT_FALSE(core.OpenDocument(path));
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
        EXPECT_EQ(prompts.shown[0].message,
                  FileException::FileErrorText(FileException::kInvalidDescription));
        EXPECT_EQ(Manager().CurrentFilePath(), folder.FilePath(QStringLiteral("current.lmx")));
        EXPECT_EQ(core.GetMainWindow()->windowFilePath(), QStringLiteral("current.lmx"));
    }
}

// Files made by hand to harm the program: each is refused with its error shown, and the
// experiment that was open stays, with its runs, its files, its changed flag, its file and the
// window's title.
TEST_F(DocumentShellTest, HostileFilesAreRefusedAndTheExperimentStaysAsItWas)
{
    ZExperimentControl& control = ZExperimentControl::Instance();
    const QString valid = SaveAs(QStringLiteral("valid.lmx"));
    ASSERT_TRUE(core.OpenDocument(valid));
    // The window puts the opened document's page back a moment later and counts that as no
    // change: it must be done before the experiment is marked changed below.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !core.GetMainWindow()->IsPageRestorePending(); }));
    const QByteArray description = ReadAll(WorkingFile(QStringLiteral("main.xml")));
    ASSERT_FALSE(description.isEmpty());
    control.CreateRun();
    control.CreateRun();
    const QList<int> runs = control.GetRunNumbers();
    ASSERT_GE(runs.size(), 2);
    const QString lastRun = control.GetRunNameByNumber(runs.last());
    const QString kept = WorkingFile(QStringLiteral("data/kept.tmp"));
    ASSERT_TRUE(WriteAll(kept, "values of the current experiment"));
    core.GetController()->SetExperimentModified(true);
    core.GetMainWindow()->setWindowFilePath(QStringLiteral("current.lmx"));
    Manager().SetCurrentFilePath(folder.FilePath(QStringLiteral("current.lmx")));
    const ContainerLimits limits = GetContainerLimits();
    const QString staging = GetExperimentStagingPath();

    // The description's root with a hundred thousand levels below its header: about 700 KB
    // that no recursive parser survives.
    QByteArray deep = description;
    const int header = deep.indexOf("<Header");
    deep.insert(deep.indexOf('>', header) + 1,
                QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000));
    // A data entry whose bytes changed after it was packed.
    const QByteArray values = "start" + QByteArray(20000, 'v') + "end";
    const QString damaged = folder.FilePath(QStringLiteral("damaged.lmx"));
    {
        ASSERT_TRUE(
            TestSupport::WriteTestZip(damaged, {{QStringLiteral("main.xml"), description},
                                                {QStringLiteral("data/Z_1.tmp"), values, 0}}));
        QByteArray bytes = ReadAll(damaged);
        bytes[bytes.indexOf("vvvv") + 5000] = 'w';
        ASSERT_TRUE(WriteAll(damaged, bytes));
    }
    // A data entry of 64 MB that states 4 KB.
    const QString bomb = folder.FilePath(QStringLiteral("bomb.lmx"));
    ASSERT_TRUE(TestSupport::WriteMisstatedTestZip(
        bomb,
        {{QStringLiteral("main.xml"), description},
         {QStringLiteral("data/Z_1.tmp"), QByteArray(64 << 20, '\0')}},
        QStringLiteral("data/Z_1.tmp"), 4096));

    // A sound file with a data entry, for a disk that fills while it is unpacked.
    const QString sound = folder.FilePath(QStringLiteral("sound.lmx"));
    ASSERT_TRUE(TestSupport::WriteTestZip(sound, {{QStringLiteral("main.xml"), description},
                                                  {QStringLiteral("data/Z_1.tmp"), values, 0}}));
    int questions = 0;

    const struct {
        const char* name;
        QString path;
        int code;
        std::function<void(ContainerLimits&)> limit;
    } cases[] = {
        {"nested 100000 deep", DocumentWith(QStringLiteral("deep.lmx"), deep),
         FileException::kDescriptionTooDeep, nullptr},
        {"description past the size limit", DocumentWith(QStringLiteral("large.lmx"), description),
         FileException::kTooLarge,
         [&](ContainerLimits& l) { l.descriptionBytes = description.size() - 1; }},
        {"data failing its check", damaged, FileException::kDamagedDocument, nullptr},
        {"data inflating past its size", bomb, FileException::kDamagedDocument, nullptr},
        {"no room on the disk", valid, ENOSPC,
         [](ContainerLimits& l) { l.freeSpace = [](const QString&) { return 1000; }; }},
        {"the disk filling while unpacking", sound, ENOSPC,
         [&](ContainerLimits& l) {
             l.freeSpace = [&](const QString&) -> std::int64_t {
                 return ++questions <= 2 ? std::int64_t(1) << 40 : 0;
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContainerLimits limited = limits;
        if (c.limit)
            c.limit(limited);
        SetContainerLimits(limited);
        subsystems.calls.clear();
        prompts.shown.clear();
        prompts.Queue(1);
        EXPECT_FALSE(core.OpenDocument(c.path));
        SetContainerLimits(limits);

        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].kind, PromptRequest::Warning);
        EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
        EXPECT_EQ(prompts.shown[0].message, FileException::FileErrorText(c.code));
        EXPECT_TRUE(subsystems.calls.isEmpty()) << "the experiment was reset";
        EXPECT_EQ(control.GetRunNumbers(), runs);
        EXPECT_EQ(control.GetRunNameByNumber(runs.last()), lastRun);
        EXPECT_TRUE(core.GetController()->IsExperimentModified());
        EXPECT_EQ(ReadAll(kept), QByteArray("values of the current experiment"));
        EXPECT_EQ(GetExperimentStagingPath(), staging);
        EXPECT_EQ(Manager().CurrentFilePath(), folder.FilePath(QStringLiteral("current.lmx")));
        EXPECT_EQ(core.GetMainWindow()->windowFilePath(), QStringLiteral("current.lmx"));
        EXPECT_FALSE(Manager().IsOpening());
        EXPECT_EQ(core.GetMainWindow()->ProgressSteps().Dialog(), nullptr);
    }
    // The limits refuse nothing an experiment of this program holds.
    ASSERT_TRUE(core.OpenDocument(valid));
    EXPECT_EQ(core.GetMainWindow()->windowFilePath(), valid);
}

TEST_F(DocumentShellTest, ReadingABadDescriptionRestoresNothing)
{
    ASSERT_TRUE(WriteAll(WorkingFile(QStringLiteral("main.xml")),
                         "<SpectrometerExperiment><CalculationManager Marker=\"x\"/>"
                         "</SpectrometerExperiment>"));
    QDomDocument dom;
    EXPECT_THROW(Document().LoadDocumentDom(dom), FileException);
    EXPECT_TRUE(subsystems.loadedCalculations.isEmpty());

    QFile::remove(WorkingFile(QStringLiteral("main.xml")));
    TestSupport::LogCapture log;
    EXPECT_FALSE(Document().LoadDocumentDom(dom));
    EXPECT_TRUE(log.Has(QStringLiteral("Error opening main.xml")));
}

TEST_F(DocumentShellTest, CalculationsAreFoundAtTheRootOrInsideTheRepository)
{
    const struct {
        const char* xml;
        const char* loaded;
    } cases[] = {
        {"<DataRepository><CalculationManager Marker=\"inner\"/></DataRepository>", "inner"},
        {"<DataRepository><CalculationManager Marker=\"inner\"/></DataRepository>"
         "<CalculationManager Marker=\"outer\"/>",
         "outer"},
        {"<DataRepository/>", ""},
    };
    for (const auto& c : cases) {
        const QByteArray xml = QByteArray("<SpectrometerExperiment><Header Version=\"1.0\" "
                                          "Language=\"enu\" AppVersion=\"2.5.0\"/>") +
                               c.xml + "</SpectrometerExperiment>";
        ASSERT_TRUE(WriteAll(WorkingFile(QStringLiteral("main.xml")), xml));
        subsystems.loadedCalculations.clear();
        QDomDocument dom;
        EXPECT_TRUE(Document().LoadDocumentDom(dom));
        EXPECT_EQ(subsystems.loadedCalculations, QStringList{QString::fromLatin1(c.loaded)});
    }
}

TEST_F(DocumentShellTest, AForeignLanguageIsNotedFromTheHeader)
{
    const struct {
        const char* attributes;
        bool changed;
        const char* appVersion;
    } cases[] = {
        {"Language=\"dex\" AppVersion=\"2.5.0\"", true, "2.5.0"},
        {"Language=\"enu\" AppVersion=\"2.5.0\"", false, "2.5.0"},
        {"AppVersion=\"2.5.0\"", true, "2.5.0"},
        {"Language=\"enu\"", false, ""},
    };
    for (const auto& c : cases) {
        const QByteArray xml = QByteArray("<SpectrometerExperiment><Header Version=\"1.0\" ") +
                               c.attributes + "/></SpectrometerExperiment>";
        ASSERT_TRUE(WriteAll(WorkingFile(QStringLiteral("main.xml")), xml));
        // The file without a version gets the smoothing notice.
        if (!*c.appVersion)
            prompts.Queue(1);
        QDomDocument dom;
        EXPECT_TRUE(Document().LoadDocumentDom(dom)) << c.attributes;
        EXPECT_EQ(Document().LanguageChanged(), c.changed) << c.attributes;
        EXPECT_EQ(Document().IsForeignLanguage(), c.changed) << c.attributes;
        EXPECT_EQ(Document().AppVersion(), QString::fromLatin1(c.appVersion)) << c.attributes;
        // The loaders' language flag is back as it was.
        EXPECT_TRUE(ZLocaleSettings::Instance().DocumentLanguageMatches());
    }
}

TEST(DocumentVersions, NewerComparesPartByPartOverTheShorterText)
{
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"2.6.0", "2.5.0", true},    {"2.5", "2.5.0", false},    {"2.5.0", "2.5.0", false},
        {"2.5.0", "2.6", false},     {"2.4.0.0", "2.3.9", true}, {"2.4.0.0", "", true},
        {"2.4.0.0", "2.4.0", false}, {"2.x.1", "2.0.0", true},   {"", "0", false},
        {"10.0", "9.9.9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpectrometerDocument::IsVersionNewer(QString::fromLatin1(c.a),
                                                       QString::fromLatin1(c.b)),
                  c.newer)
            << c.a << " / " << c.b;
    QList<int> parts;
    EXPECT_EQ(SpectrometerDocument::SplitVersion(QStringLiteral("2..7"), parts), 3);
    EXPECT_EQ(parts, (QList<int>{2, 0, 7}));
}

class FileVersionCheckTest : public ShellFixture {
protected:
    FileVersionCheckTest() { QCoreApplication::setApplicationVersion(QStringLiteral("2.5.0.4")); }

    bool Check(const char* appVersion)
    {
        QDomDocument dom;
        dom.setContent(
            appVersion
                ? QStringLiteral("<Header AppVersion=\"%1\"/>").arg(QString::fromLatin1(appVersion))
                : QStringLiteral("<Header/>"));
        return SpectrometerDocument::CheckFileVersion(dom.documentElement());
    }
};

TEST_F(FileVersionCheckTest, OnlyNewerFilesAreQuestioned)
{
    prompts.Queue(-1);
    EXPECT_TRUE(Check("2.6.0"));
    prompts.Queue(1);
    EXPECT_FALSE(Check("2.6.0"));
    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(prompts.shown[0].kind, PromptRequest::YesNo);

    prompts.shown.clear();
    EXPECT_FALSE(Check("2.5"));
    EXPECT_FALSE(Check("2.5.0"));
    EXPECT_FALSE(Check("2.4.0.0"));
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(FileVersionCheckTest, OlderFilesGetTheSmoothingNoticeUntilItIsTurnedOff)
{
    prompts.Queue(1, false);
    EXPECT_FALSE(Check("2.3.9"));
    ASSERT_EQ(prompts.shown.size(), 1);
    const PromptRequest& notice = prompts.shown[0];
    EXPECT_EQ(notice.kind, PromptRequest::WarningDoNotShowAgain);
    EXPECT_EQ(notice.message, StringText(STR_PROMPT_NOTIFY_SMOOTHING_CHANGE_MESSAGE1) + " " +
                                  StringText(STR_PROMPT_NOTIFY_SMOOTHING_CHANGE_MESSAGE2));
    EXPECT_EQ(notice.checkBoxText, StringText(STR_PROMPT_DO_NOT_WARN_AGAIN_LABEL));
    EXPECT_FALSE(notice.checkBoxChecked);

    // A file without a version is older too; ticking the box turns the notice off.
    prompts.Queue(1, true);
    EXPECT_FALSE(Check(nullptr));
    EXPECT_EQ(prompts.shown.size(), 2);
    EXPECT_FALSE(ZSettings().value(QStringLiteral("ShowSmoothingWarning"), true).toBool());

    EXPECT_FALSE(Check("2.3.9"));
    EXPECT_EQ(prompts.shown.size(), 2);
}

} // namespace
