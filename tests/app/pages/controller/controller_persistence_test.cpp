// The "Controller" element: what it holds, how it reads back, what older or damaged documents
// give, and a document that, saved and opened again, goes on numbering its runs.
#include "backends/oo_interface.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "experiment/control/experiment_control.h"
#include "foundation/numbered_object_id.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "tests/app/pages/controller/controller_fixture.h"
#include "tests/support/data/saved_experiment.h"
#include "tests/support/event_recorder.h"

#include <QAction>
#include <QDomDocument>
#include <QTextStream>

namespace ControllerTest {
namespace {

// Round-trips the controller's state through XML: Save writes a "Controller" element under a
// workspace, Load reads one back from a workspace, and the tests compare attributes, child maps
// and getters. SaveController and Workspace produce the two kinds of workspace, and both keep the
// owning nodes in members so that the elements they hand out stay attached to a parent.
// Attributes, ChildNames and ChildText turn an element into values that can be compared whole, so
// an extra entry fails a test just as a missing one does. The last test goes further and saves and
// reopens the numbering, the repository and the control along with the controller.
class ControllerPersistence : public ControllerFixture {
protected:
    // Returns the controller's element inside a workspace of its own, or a null element if Save
    // wrote none. Each call starts an empty workspace, so two saves in one test do not mix. Saving
    // also clears the controller's modified flag.
    QDomElement SaveController()
    {
        QDomElement workspace = m_dom.createElement(QStringLiteral("Workspace"));
        // The workspace lives as long as the test, so that its element keeps its parent.
        m_workspaces.append(workspace);
        controller->Save(workspace);
        return workspace.firstChildElement(QStringLiteral("Controller"));
    }
    // A workspace holding the element's text.
    QDomElement Workspace(const QString& controllerXml)
    {
        QDomDocument dom;
        EXPECT_TRUE(dom.setContent(QStringLiteral("<Workspace>%1</Workspace>").arg(controllerXml)));
        // Holding the document keeps the tree alive after this function returns; a test that takes
        // the child element can then still climb back with parentNode().
        m_loaded.append(dom);
        return dom.documentElement();
    }
    // The map sorts by name, so two elements compare equal whatever order their attributes were
    // written in.
    static QMap<QString, QString> Attributes(const QDomElement& element)
    {
        QMap<QString, QString> attributes;
        const QDomNamedNodeMap map = element.attributes();
        for (int index = 0; index < map.count(); ++index)
            attributes.insert(map.item(index).nodeName(), map.item(index).nodeValue());
        return attributes;
    }
    // Direct children only, in document order, so a comparison also pins the order in which the
    // maps are written.
    static QStringList ChildNames(const QDomElement& element)
    {
        QStringList names;
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            names.append(child.tagName());
        return names;
    }
    // The serialized children without the element's own attributes. This lets two saves be
    // compared map by map even where the device attributes differ.
    static QString ChildText(const QDomElement& element)
    {
        QString text;
        QTextStream stream(&text);
        for (QDomElement child = element.firstChildElement(); !child.isNull();
             child = child.nextSiblingElement())
            child.save(stream, 0);
        stream.flush();
        return text;
    }
    // Registers the run first, then marks it as a solution run by writing the run type under the
    // controller's own parameter id. The controller must already have its run parameters
    // registered.
    void MakeSolutionRun(ZData::ZRunNumber run)
    {
        AddRun(run);
        ZDataRepository::ParameterControl()->SetValueByRunNumber(
            run, controller->RunParameterId(SpectrometerController::SpecRunTypeParam),
            SpectrometerTypes::SolutionRunType);
    }

    QDomDocument m_dom;
    QList<QDomElement> m_workspaces;
    QList<QDomDocument> m_loaded;
};

// The position in this list is cast to RunParameter by the tests, so the order must follow that
// enum. A name moved here would be compared with the id of another parameter.
const QStringList kRunParameterAttributes{
    "MeasurementTypeID", "RunTypeID",     "RunNumberID",     "SolnRunNumberID",   "ConcRunNumberID",
    "ConcGroupNumberID", "WavelengthID",  "WavelengthStrID", "IntegrationTimeID", "NumScansToAvgID",
    "SmoothAmountID",    "SGSmoothingID", "SGSmoothLockID",  "BandwidthID"};

// Compares the full attribute set of a connected controller that has recorded one run, then the
// maps once they have entries, then what remains after a reset. The expected values come from the
// setup: 0.75 returns as the wavelength offset, 61000 as the calibration time, and the page and
// tab shown as 0 and 3.
TEST_F(ControllerPersistence, TheElementHoldsEveryAttributeAndItsMapsOnlyWithEntries)
{
    StartConnected();
    // A name of the test's own, so the saved device names are known without asking the controller.
    SimulatedInterface()->SetName(QStringLiteral("Bench spectrometer"));
    controller->SpectrometerSettings()->SetWavelengthOffset(0.75);
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    // Recording is what gives the element its RecordedSpecDevID and RecordedSpecDevName; after the
    // reset further down both are absent.
    const ZData::ZRunNumber run = RecordRunWithData();
    controller->SetLastCalIntgrnTime(61000);
    // Set on purpose just before the save, so that the flag reading false afterwards shows that
    // Save cleared it.
    controller->SetExperimentModified(true);

    const QDomElement element = SaveController();
    ASSERT_FALSE(element.isNull());
    EXPECT_FALSE(controller->IsExperimentModified());
    EXPECT_TRUE(ChildNames(element).isEmpty());
    QMap<QString, QString> expected{
        {"LastCalIntgrnTime", "61000"},
        {"NextRunColorIndex", "0"},
        {"ConcentrationID", QUuid().toString()},
        {"UnknownConcentrationID", QUuid().toString()},
        {"IntensityAbsorbanceID", controller->IntensityAbsorbanceID().toString()},
        {"UnknownAbsorbanceID", controller->UnknownAbsorbanceID().toString()},
        {"UnknownTransmittanceID", controller->UnknownTransmittanceID().toString()},
        {"CurrentPage", "0"},
        {"CurrentTab", "3"},
        {"XCSettings1ID", "1"},
        {"XCSettings2ID", "2"},
        {"XCSettings3ID", "3"},
        {"OrigSpecDevID", "20"},
        {"RecentSpecDevID", "20"},
        {"RecentSpecDevName", "Bench spectrometer"},
        {"RecentWavelengthOffset", "0.75"},
        {"RecordedSpecDevID", "20"},
        {"RecordedSpecDevName", "Bench spectrometer"},
    };
    // Adds the 14 run parameters to the 18 entries above, so the element must hold exactly 32
    // attributes.
    for (int index = 0; index < kRunParameterAttributes.size(); ++index)
        expected.insert(
            kRunParameterAttributes[index],
            controller->RunParameterId(SpectrometerController::RunParameter(index)).toString());
    EXPECT_EQ(Attributes(element), expected);
    // The expected map is built with the same toString() and so says little about the text form;
    // this line pins the braces separately.
    EXPECT_TRUE(element.attribute(QStringLiteral("IntensityAbsorbanceID")).startsWith('{'));

    // Per-run memory of the graphs appears as child maps, in their order.
    MakeSolutionRun(run + 1);
    // The number after the recorded run, so these entries belong to a run that MakeSolutionRun has
    // just registered as a solution run.
    controller->SetLinearFitShown(run + 1, true);
    ASSERT_TRUE(controller->SetGraphAxisScales(run + 1, controller->AbsorbanceSpectrumID(), 400,
                                               700.5, -0.1, 1.25));
    const QDomElement withMaps = SaveController();
    EXPECT_EQ(ChildNames(withMaps), (QStringList{"LinearFitShownMap", "GraphAxisScalesMap"}));
    // The first map is LinearFitShownMap, as the order checked above guarantees, and its first
    // child is the single entry for run + 1.
    const QDomElement fit = withMaps.firstChildElement().firstChildElement();
    EXPECT_EQ(fit.attribute(QStringLiteral("RunNumber")), QString::number(run + 1));
    EXPECT_EQ(fit.attribute(QStringLiteral("Shown")), QStringLiteral("TRUE"));
    const QDomElement scales =
        withMaps.firstChildElement(QStringLiteral("GraphAxisScalesMap")).firstChildElement();
    EXPECT_EQ(scales.tagName(), QStringLiteral("GraphAxisScalesMapElement"));
    EXPECT_EQ(scales.attribute(QStringLiteral("GraphAxisScalesXMax1")), QStringLiteral("700.5"));
    // Scales were set for one data source only, so the second slot is still written, with a null
    // id.
    EXPECT_EQ(scales.attribute(QStringLiteral("GraphAxisScalesDataSource2")), QUuid().toString());

    // Without a spectrometer or recorded device those attributes are left out or zero.
    controller->Reset();
    // Reset has dropped the spectrometer and the recorded device although the simulated instrument
    // is still plugged in, so the save describes neither.
    const QMap<QString, QString> bare = Attributes(SaveController());
    EXPECT_EQ(bare.value(QStringLiteral("RecentSpecDevID")), QStringLiteral("0"));
    EXPECT_EQ(bare.value(QStringLiteral("RecentSpecDevName")), QString());
    EXPECT_FALSE(bare.contains(QStringLiteral("RecentWavelengthOffset")));
    EXPECT_FALSE(bare.contains(QStringLiteral("RecordedSpecDevID")));
    EXPECT_FALSE(bare.contains(QStringLiteral("RecordedSpecDevName")));
}

// Loads a document that mixes usable and unusable map entries, checks which survive, and saves it
// again. Attributes must come back as they were, apart from those that describe the connected
// device; maps come back without the dropped entries. For that reason the second round is compared
// with the first save and not with the original text.
TEST_F(ControllerPersistence, SavingALoadedControllerReproducesItsElement)
{
    MakeController();
    QStringList attributes;
    // A fresh id per name, so a parameter read from the wrong attribute cannot pass by
    // coincidence.
    for (const QString& name : kRunParameterAttributes)
        attributes.append(QStringLiteral("%1=\"%2\"").arg(name, QUuid::createUuid().toString()));
    // Each arg call fills the lowest-numbered markers left: the nine strings of the first call
    // take %1 to %9, and the second call supplies %10 and %11. Adding a marker therefore means
    // renumbering, or moving a string between the calls.
    const QString document =
        QStringLiteral(
            "<Controller LastCalIntgrnTime=\"30500\" NextRunColorIndex=\"5\" "
            "ConcentrationID=\"%1\" UnknownConcentrationID=\"%2\" IntensityAbsorbanceID=\"%3\" "
            "UnknownAbsorbanceID=\"%4\" UnknownTransmittanceID=\"%5\" %6 CurrentPage=\"3\" "
            "CurrentTab=\"2\" XCSettings1ID=\"4\" XCSettings2ID=\"5\" XCSettings3ID=\"6\" "
            "OrigSpecDevID=\"12\" RecentSpecDevID=\"12\" RecentSpecDevName=\"USB4000\" "
            "RecentWavelengthOffset=\"1.5\" RecordedSpecDevID=\"12\" "
            "RecordedSpecDevName=\"USB4000\">"
            "<RefSpectraIDMap RefSpectraSrcID=\"%7\">"
            "<RefSpectraMapElement RefSpectraType=\"1\" RefSpectraSetID=\"%8\"/>"
            "<RefSpectraMapElement RefSpectraType=\"5\" RefSpectraSetID=\"%8\"/>"
            "<RefSpectraMapElement RefSpectraType=\"9\" RefSpectraSetID=\"%9\"/>"
            "</RefSpectraIDMap>"
            "<SolutionRunInfoMap>"
            "<SolutionRunInfo RunNumber=\"2\" Slope=\"0.125\" Intercept=\"-0.5\" Source=\"5\">"
            "<Entry RunNumber=\"4\" ID=\"%10\"/><Entry RunNumber=\"0\" ID=\"%10\"/>"
            "<Entry RunNumber=\"6\" ID=\"nonsense\"/></SolutionRunInfo>"
            "<SolutionRunInfo RunNumber=\"0\" Slope=\"3\"/>"
            "<SolutionRunInfo RunNumber=\"3\"/>"
            "</SolutionRunInfoMap>"
            "<LinearFitShownMap><Entry RunNumber=\"2\" Shown=\"1\"/><Entry RunNumber=\"3\"/>"
            "<Entry RunNumber=\"0\" Shown=\"TRUE\"/><Entry RunNumber=\"4\" Shown=\"no\"/>"
            "</LinearFitShownMap>"
            "<GraphAxisScalesMap><GraphAxisScalesMapElement GraphAxisScalesRunNumber=\"0\" "
            "GraphAxisScalesDataSource1=\"%11\" GraphAxisScalesXMin1=\"1\" "
            "GraphAxisScalesXMax1=\"2\" GraphAxisScalesYMin1=\"3\" GraphAxisScalesYMax1=\"4\"/>"
            "</GraphAxisScalesMap></Controller>")
            .arg(QUuid::createUuid().toString(), QUuid::createUuid().toString(),
                 QUuid::createUuid().toString(), QUuid::createUuid().toString(),
                 QUuid::createUuid().toString(), attributes.join(' '),
                 QUuid::createUuid().toString(), QUuid::createUuid().toString(),
                 QUuid::createUuid().toString())
            .arg(QUuid::createUuid().toString(), QUuid::createUuid().toString());
    const QDomElement original = Workspace(document).firstChildElement();
    // Load expects the workspace and looks for the "Controller" child itself, so the parent is
    // passed and not the element.
    controller->Load(original.parentNode().toElement());

    // Of the types 1, 5 and 9 in the document, the entry for 5 is dropped and its neighbours stay.
    EXPECT_EQ(controller->RefSpectraIDMap().keys(), (QList<int>{1, 9}));
    // The entry for run 0 is dropped even though it has a slope, while run 3 is kept without any
    // values.
    ASSERT_EQ(controller->SolutionRunInfoMap().keys(), (QList<ZData::ZRunNumber>{2, 3}));
    const SpectrometerController::SolutionRunInfo& second = controller->SolutionRunInfoMap()[2];
    EXPECT_EQ(second.slope, 0.125);
    EXPECT_EQ(second.intercept, -0.5);
    // The document says Source="5", which is not taken over but read as -1; a missing source, as
    // for run 3 below, reads as 0.
    EXPECT_EQ(second.source, -1);
    // Of three entries only run 4 remains: one of the others has run number 0, the other an ID
    // that is no UUID.
    EXPECT_EQ(second.calculations.keys(), QList<ZData::ZRunNumber>{4});
    const SpectrometerController::SolutionRunInfo& third = controller->SolutionRunInfoMap()[3];
    // Run 3 carries no attributes beyond its number, so these are the defaults: slope 1, intercept
    // 0, the identity line.
    EXPECT_EQ(third.slope, 1.0);
    EXPECT_EQ(third.intercept, 0.0);
    EXPECT_EQ(third.source, 0);
    // "1" counts as shown here, while Save writes "TRUE". A missing attribute and "no" both read
    // as not shown.
    EXPECT_TRUE(controller->IsLinearFitShown(2));
    EXPECT_FALSE(controller->IsLinearFitShown(3));
    EXPECT_FALSE(controller->IsLinearFitShown(4));
    // Run 0 is a valid key in this map, unlike in the solution run and linear fit maps, where such
    // an entry is dropped.
    EXPECT_EQ(controller->GraphAxisScalesMap().keys(), QList<ZData::ZRunNumber>{0});
    EXPECT_EQ(controller->LastCalIntgrnTime(), 30500u);
    EXPECT_EQ(controller->NextRunColorIndex(), 5);
    EXPECT_EQ(controller->CurrentPage(), 3);
    EXPECT_EQ(controller->CurrentTab(), 2);
    EXPECT_EQ(controller->RecentSpecDevName(), QStringLiteral("USB4000"));
    EXPECT_EQ(controller->GetSavedDeviceName(), QStringLiteral("USB4000"));
    EXPECT_FALSE(controller->IsExperimentModified());

    const QDomElement saved = SaveController();
    // Starts from the loaded attributes and changes only three. OrigSpecDevID and the two Recorded
    // attributes stay at the loaded values, since they do not depend on a device being present.
    QMap<QString, QString> expected = Attributes(original);
    // These describe the device connected at the save: none now.
    expected.insert(QStringLiteral("RecentSpecDevID"), QStringLiteral("0"));
    expected.insert(QStringLiteral("RecentSpecDevName"), QString());
    expected.remove(QStringLiteral("RecentWavelengthOffset"));
    EXPECT_EQ(Attributes(saved), expected);
    EXPECT_EQ(ChildNames(saved), (QStringList{"RefSpectraIDMap", "SolutionRunInfoMap",
                                              "LinearFitShownMap", "GraphAxisScalesMap"}));

    // The saved maps read back to the same element.
    MakeController();
    // Loaded into a newly made controller, so nothing the first one held in memory can stand in
    // for a value missing from the XML.
    controller->Load(saved.parentNode().toElement());
    const QString again = ChildText(SaveController());
    EXPECT_EQ(again.toStdString(), ChildText(saved).toStdString());
}

// Page and tab are judged as a pair: if either does not fit, both fall back to 1 and 0. The pair
// "2" and "3" therefore gives 1 and 0, although page 2 is accepted with tab 1.
TEST_F(ControllerPersistence, PageAndTabReadAsAPageOfTheProgramOrAnalyzeSolution)
{
    // Page 0 is accepted with tab 3, the value for no tab, and rejected with tab 0. The null row
    // stands for an element without the two attributes.
    const struct {
        const char* page;
        const char* tab;
        int expectedPage;
        int expectedTab;
    } cases[] = {
        {"1", "0", 1, 0},   {"3", "2", 3, 2}, {"2", "1", 2, 1},         {"0", "3", 0, 3},
        {"0", "0", 1, 0},   {"4", "0", 1, 0}, {"2", "3", 1, 0},         {"1", "-1", 1, 0},
        {"-1", "-1", 1, 0}, {"x", "y", 1, 0}, {nullptr, nullptr, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.page, c.tab).toStdString());
        // A new controller per case, so a page accepted in one row cannot linger and be mistaken
        // for the result of the next.
        MakeController();
        QString attributes;
        if (c.page)
            attributes = QStringLiteral("CurrentPage=\"%1\" CurrentTab=\"%2\"").arg(c.page, c.tab);
        controller->Load(Workspace(QStringLiteral("<Controller %1/>").arg(attributes)));
        EXPECT_EQ(controller->CurrentPage(), c.expectedPage);
        EXPECT_EQ(controller->CurrentTab(), c.expectedTab);
    }
}

// Loads an element with 11 of the 14 run parameter ids. The three absent ones must be registered
// with the repository under new ids, while the 11 given ones are taken over unchanged.
TEST_F(ControllerPersistence, AnOlderDocumentGetsTheThreeLaterParametersRegistered)
{
    MakeController();
    QStringList attributes;
    QMap<QString, QUuid> given;
    for (const QString& name : kRunParameterAttributes) {
        if (name == QLatin1String("WavelengthStrID") || name == QLatin1String("SGSmoothingID") ||
            name == QLatin1String("SGSmoothLockID"))
            continue;
        given.insert(name, QUuid::createUuid());
        attributes.append(QStringLiteral("%1=\"%2\"").arg(name, given.value(name).toString()));
    }
    // Attached after MakeController and right before Load, so it counts only the parameters that
    // Load itself adds.
    TestSupport::EventRecorder<ZData::IDataParameterControl*, ZData::ZDataGroupParameterEventArgs&>
        added(ZDataRepository::ParameterControl()->ParameterAdded);
    controller->Load(Workspace(QStringLiteral("<Controller %1/>").arg(attributes.join(' '))));

    // An ASSERT, because the loop below indexes the first three raises.
    ASSERT_EQ(added.Count(), 3);
    // The order matters: the raise at each index must carry the id of the parameter at the same
    // index, so this is also the order of registration.
    const SpectrometerController::RunParameter later[] = {
        SpectrometerController::WavelengthStrParam, SpectrometerController::SGSmoothingParam,
        SpectrometerController::SGSmoothLockParam};
    for (int index = 0; index < 3; ++index) {
        const QUuid id = controller->RunParameterId(later[index]);
        EXPECT_FALSE(id.isNull());
        EXPECT_EQ(added.Raises()[std::size_t(index)].args.parameterId, id);
    }
    for (int index = 0; index < kRunParameterAttributes.size(); ++index) {
        const QString& name = kRunParameterAttributes[index];
        if (!given.contains(name))
            continue;
        EXPECT_EQ(controller->RunParameterId(SpectrometerController::RunParameter(index)),
                  given.value(name))
            << name.toStdString();
    }
    // A document without a controller leaves the controller as the reset left it.
    MakeController();
    controller->Reset();
    // The same attribute name under another tag: 5 must not be picked up, since only a
    // "Controller" element is read.
    controller->Load(Workspace(QStringLiteral("<Other LastCalIntgrnTime=\"5\"/>")));
    EXPECT_EQ(controller->LastCalIntgrnTime(), 0u);
    EXPECT_TRUE(controller->RunParameterId(SpectrometerController::SpecMeasTypeParam).isNull());
    EXPECT_EQ(controller->CurrentPage(), 1);
}

// The offset reaches the device as the calibration tool could have set it; one that is no number
// leaves the device's own.
TEST_F(ControllerPersistence, ADocumentsWavelengthOffsetReachesTheDeviceWithinTheToolsRange)
{
    StartConnected();
    Kestrom::ISpectrometerSettings* device = controller->SpectrometerSettings();
    ASSERT_NE(device, nullptr);
    // 1e300 and -35 are finite numbers and are limited to 20 and -20. "nan" and "inf" can parse as
    // doubles too, yet they must be ignored like "blue", so a successful conversion alone is not
    // enough.
    const struct {
        const char* text;
        double offset;
    } cases[] = {{"1.5", 1.5},  {"1e300", 20.0}, {"-35", -20.0},
                 {"nan", 1.25}, {"inf", 1.25},   {"blue", 1.25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Restored before every load, so an ignored text shows up as 1.25 and not as the result of
        // the row before, such as the -20 left by "-35".
        device->SetWavelengthOffset(1.25);
        controller->Load(Workspace(
            QStringLiteral("<Controller RecentWavelengthOffset=\"%1\"/>").arg(QLatin1String(c.text))));
        EXPECT_EQ(device->GetWavelengthOffset(), c.offset);
    }
}

// Saves an experiment with one recorded source, opens it again while the instrument stays
// connected, and records at once. The new run must continue as number 2, which needs the
// numbering, the repository, the control and the controller to agree after loading.
TEST_F(ControllerPersistence, ASavedAndOpenedExperimentRecordsTheNextSourceAtOnce)
{
    StartConnected();
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    ASSERT_EQ(RecordRunWithData(), 1u);
    // Remembered so that, after opening, the controller can be shown to use the saved parameter id
    // and not a newly created one.
    const QUuid measType = controller->RunParameterId(SpectrometerController::SpecMeasTypeParam);

    // Saved as the document does: the numbering, the repository, the control, the controller.
    QDomDocument dom;
    QDomElement names = dom.createElement(QStringLiteral("NameFactory"));
    QDomElement control = dom.createElement(QStringLiteral("ExperimentControl"));
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    ZNumberedObjectID::SaveNumbering(names);
    const TestSupport::SavedExperiment data = TestSupport::SavedExperiment::Take(
        *ZDataRepository::Instance(), QDir(folder.Path()).filePath(QStringLiteral("data")));
    Control().Save(control);
    controller->Save(workspace);

    // Opened into a fresh experiment with the instrument still connected.
    controller->Reset();
    ZNumberedObjectID::ClearNumbering();
    Control().Reset();
    ZDataRepository::Instance()->Clear();
    data.RestoreFiles();
    ZNumberedObjectID::LoadNumbering(names);
    ZDataRepository::Instance()->Load(data.Element());
    Control().Load(control);
    controller->Load(workspace);
    EXPECT_EQ(controller->RunParameterId(SpectrometerController::SpecMeasTypeParam), measType);
    // Both start at -1, so the check on the run type below proves that GetRunTypes filled it in.
    int type = -1;
    int runType = -1;
    EXPECT_TRUE(controller->GetRunTypes(1, type, runType));
    EXPECT_EQ(runType, 1);
    EXPECT_EQ(RunName(1), QStringLiteral("Source #1"));

    // Attached only now, so the signals of the first recording and of the opening are not in it.
    SignalLog log(*controller);
    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    const ZData::ZRunNumber run = controller->RecordingRunNumber();
    // Run 1 came back with the document, so the next number is 2; the numbering was cleared in
    // between and knows this only from the loaded element.
    EXPECT_EQ(run, 2u);
    EXPECT_EQ(RunName(run), QStringLiteral("Source #2"));
    EXPECT_EQ(Parameter(run, SpectrometerController::SpecRunNumParam).toInt(), 2);
    // The control's state events reach the controller again after its reset.
    Control().StopCollection();
    // The stop was made on the control and not on the button, so the button can only have been
    // released through the control's state event.
    EXPECT_FALSE(controller->RecordAction()->isChecked());
    EXPECT_EQ(log.Count(QStringLiteral("stopped 2")), 1);
}

} // namespace
} // namespace ControllerTest
