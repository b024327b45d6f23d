// What the pages ask the controller: tokens of measurement types, counterparts, pages and runs;
// measurement types of tokens; the connection status; whether data may move to another device;
// resuming; run deletions; and the automatic integration time.
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "experiment/documents/document_services.h"
#include "foundation/progress.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QAction>
#include <QImage>
#include <QWidget>

#include <initializer_list>
#include <vector>

namespace ControllerTest {
namespace {

class PageInterface : public ControllerFixture {
protected:
    QUuid IdOf(SpectrometerTypes::MeasurementType type, bool unknown)
    {
        return controller->GetMeasurementToken(type, unknown).EUID();
    }
};

TEST_F(PageInterface, MeasurementTypesNameTheirSourcesAndUnknownSamplesTheirCopies)
{
    StartConnected();
    const QUuid spectrum = controller->IntensitySpectrumID();
    const QUuid absorbanceSpectrum = controller->AbsorbanceSpectrumID();
    const QUuid transmittanceSpectrum = controller->TransmittanceSpectrumID();
    const QUuid intensity = controller->IntensityID();
    const QUuid absorbance = controller->AbsorbanceID();
    const QUuid transmittance = controller->TransmittanceID();
    const QUuid unknownIntensity = controller->IntensityAbsorbanceID();
    const QUuid unknownAbsorbance = controller->UnknownAbsorbanceID();
    const QUuid unknownTransmittance = controller->UnknownTransmittanceID();
    const struct {
        int type;
        QUuid known;
        QUuid unknown;
    } cases[] = {
        {0, spectrum, spectrum},
        {1, absorbanceSpectrum, absorbanceSpectrum},
        {2, transmittanceSpectrum, transmittanceSpectrum},
        {3, spectrum, spectrum},
        {4, spectrum, spectrum},
        {5, intensity, unknownIntensity},
        {6, absorbance, unknownAbsorbance},
        {7, transmittance, unknownTransmittance},
        {8, intensity, unknownIntensity},
        {9, intensity, unknownIntensity},
        {10, QUuid(), QUuid()},
        {-1, QUuid(), QUuid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto type = SpectrometerTypes::MeasurementType(c.type);
        EXPECT_EQ(IdOf(type, false), c.known);
        EXPECT_EQ(IdOf(type, true), c.unknown);
        const ZDataToken token = controller->GetMeasurementToken(type, false);
        if (c.known.isNull()) {
            EXPECT_EQ(token, ZDataToken());
            EXPECT_EQ(token.SourceType(), 0);
        }
    }
    // The independent measurement: wavelength for spectra and intensity, time from absorbance.
    const ZDataToken wavelength = ZDataRepository::Instance()->GetMasterToken(4);
    const ZDataToken time = ZDataRepository::Instance()->GetMasterToken(1);
    EXPECT_FALSE(wavelength.EUID().isNull());
    EXPECT_EQ(controller->GetIndependentToken(SpectrometerTypes::IntensitySpectrum), wavelength);
    EXPECT_EQ(controller->GetIndependentToken(SpectrometerTypes::Intensity), wavelength);
    EXPECT_EQ(controller->GetIndependentToken(SpectrometerTypes::Absorbance), time);

    // Back from tokens: types, by tab where the intensity stands for fluorescence.
    const struct {
        QUuid id;
        int type;
        int onTab1;
        int onTab2;
    } types[] = {
        {spectrum, 0, 3, 4},
        {absorbanceSpectrum, 1, 1, 1},
        {transmittanceSpectrum, 2, 2, 2},
        {intensity, 5, 8, 9},
        {unknownIntensity, 5, 8, 9},
        {absorbance, 6, 6, 6},
        {unknownAbsorbance, 6, 6, 6},
        {transmittance, 7, 7, 7},
        {unknownTransmittance, 7, 7, 7},
        {QUuid::createUuid(), 1, 1, 1},
    };
    for (const auto& t : types) {
        const ZDataToken token(t.id, QUuid(), 0, -1);
        controller->SetCurrentTab(0);
        EXPECT_EQ(controller->GetMeasurementType(token), t.type);
        EXPECT_EQ(controller->GetTabMeasurementType(token), t.type);
        controller->SetCurrentTab(1);
        EXPECT_EQ(controller->GetTabMeasurementType(token), t.onTab1);
        controller->SetCurrentTab(2);
        EXPECT_EQ(controller->GetTabMeasurementType(token), t.onTab2);
    }
}

TEST_F(PageInterface, CounterpartsWorkBothWaysUnderTheirRelationOnly)
{
    StartConnected();
    const struct {
        QUuid a;
        QUuid b;
        int relation;
    } pairs[] = {
        {controller->IntensityID(), controller->IntensityAbsorbanceID(), 0},
        {controller->AbsorbanceID(), controller->UnknownAbsorbanceID(), 0},
        {controller->TransmittanceID(), controller->UnknownTransmittanceID(), 0},
        {controller->IntensitySpectrumID(), controller->IntensityID(), 1},
        {controller->AbsorbanceSpectrumID(), controller->AbsorbanceID(), 1},
        {controller->TransmittanceSpectrumID(), controller->TransmittanceID(), 1},
        {controller->AbsorbanceSpectrumID(), controller->TransmittanceSpectrumID(), 2},
        {controller->AbsorbanceID(), controller->TransmittanceID(), 2},
        {controller->UnknownAbsorbanceID(), controller->UnknownTransmittanceID(), 2},
    };
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.relation);
        EXPECT_EQ(controller->GetCounterpartToken(pair.a, pair.relation).EUID(), pair.b);
        EXPECT_EQ(controller->GetCounterpartToken(pair.b, pair.relation).EUID(), pair.a);
        EXPECT_EQ(controller->GetCounterpartToken(pair.a, 3), ZDataToken());
    }
    EXPECT_EQ(controller->GetCounterpartToken(controller->IntensitySpectrumID(), 0), ZDataToken());
    EXPECT_EQ(controller->GetCounterpartToken(controller->IntensitySpectrumID(), 2), ZDataToken());
    EXPECT_EQ(controller->GetCounterpartToken(QUuid(), 0), ZDataToken());
}

TEST_F(PageInterface, PagesTabsAndRunsNameTheirDataSets)
{
    StartConnected();
    const struct {
        int page;
        int tab;
        QUuid known;
        QUuid unknown;
    } pages[] = {
        {0, 3, controller->IntensitySpectrumID(), controller->IntensitySpectrumID()},
        {1, 0, controller->AbsorbanceSpectrumID(), controller->AbsorbanceSpectrumID()},
        {1, 2, controller->IntensitySpectrumID(), controller->IntensitySpectrumID()},
        {1, 3, QUuid(), QUuid()},
        {2, 0, controller->AbsorbanceID(), controller->UnknownAbsorbanceID()},
        {3, 1, controller->IntensityID(), controller->IntensityAbsorbanceID()},
        {3, 3, QUuid(), QUuid()},
        {4, 0, QUuid(), QUuid()},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(p.page).arg(p.tab).toStdString());
        EXPECT_EQ(controller->GetPageMeasurementToken(p.page, p.tab, false).EUID(), p.known);
        EXPECT_EQ(controller->GetPageMeasurementToken(p.page, p.tab, true).EUID(), p.unknown);
    }

    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    const ZData::ZRunNumber run = controller->RecordingRunNumber();
    ASSERT_TRUE(SpectraArrive(controller->IntensitySpectrumID(), run));
    controller->RecordAction()->setChecked(false);
    ZData::IDataMeasurement* intensity =
        ZDataRepository::Instance()->FindMeasurement(controller->IntensityID());
    ASSERT_NE(intensity, nullptr);
    ZData::IDataInfo* set = intensity->FindDataSetInfo(1, int(run));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(controller->GetRunToken(SpectrometerTypes::Fluorescence405, run),
              set->GetDataToken());
    EXPECT_EQ(controller->GetDataSetToken(controller->IntensityID(), run), set->GetDataToken());
    // Run 0, a run without a set and spectra of the intensity: the measurement, or nothing.
    EXPECT_EQ(controller->GetDataSetToken(controller->IntensityID(), 0), intensity->GetDataToken());
    EXPECT_EQ(controller->GetDataSetToken(controller->IntensityID(), 99),
              intensity->GetDataToken());
    EXPECT_EQ(controller->GetRunToken(SpectrometerTypes::IntensitySpectrum, run), ZDataToken());
    EXPECT_EQ(controller->GetRunToken(SpectrometerTypes::Intensity, run), ZDataToken());
    EXPECT_EQ(controller->GetDataSetToken(QUuid::createUuid(), run), ZDataToken());
    // Without concentration sources there is no concentration data.
    EXPECT_EQ(controller->GetConcentrationToken(0), ZDataToken());
    EXPECT_EQ(controller->GetUnknownConcentrationCount(0), 0);
    EXPECT_EQ(controller->GetReferenceSpectrumToken(1), ZDataToken());
}

TEST_F(PageInterface, TheConnectionStatusComparesWithTheKindTheDataWereRecordedWith)
{
    MakeController();
    bool usable = true;
    bool sameKind = true;
    EXPECT_FALSE(controller->GetConnectionStatus(usable, sameKind));
    EXPECT_FALSE(usable);
    EXPECT_FALSE(sameKind);

    FakeSpectrometer ocean(QStringLiteral("Ocean"), SpectrometerTypes::OceanOpticsKind);
    Connect(ocean);
    EXPECT_TRUE(controller->GetConnectionStatus(usable, sameKind));
    EXPECT_TRUE(usable);
    EXPECT_TRUE(sameKind);
    EXPECT_TRUE(controller->IsConnected());
    EXPECT_FALSE(controller->IsWirelessSpectrometer());

    Disconnect(ocean);
    EXPECT_TRUE(controller->GetConnectionStatus(usable, sameKind));
    EXPECT_FALSE(usable);
    EXPECT_FALSE(sameKind);
    EXPECT_FALSE(controller->IsConnected());

    // While a document opens, a device of another kind comes; the one of the data's kind is
    // then still usable.
    opening = true;
    FakeSpectrometer other(QStringLiteral("Other"), SpectrometerTypes::BrolightKind);
    Connect(other);
    EXPECT_EQ(controller->MismatchedSpectrometer(), &other.interface);
    EXPECT_EQ(controller->ConnectionState(), SpectrometerController::OtherKindWhileOpening);
    EXPECT_TRUE(controller->GetConnectionStatus(usable, sameKind));
    EXPECT_TRUE(usable);
    EXPECT_FALSE(sameKind);
    Disconnect(other);
    EXPECT_EQ(controller->MismatchedSpectrometer(), nullptr);
}

TEST_F(PageInterface, DataMoveToAnotherDeviceOnlyWithoutRunsOrBetweenTheMakersOwn)
{
    MakeController();
    TestSupport::FakeInterface varnic;
    varnic.kind = SpectrometerTypes::VarnicSpectrometerKind;
    TestSupport::FakeInterface varnic2;
    varnic2.kind = SpectrometerTypes::VarnicSpectrometerKind;
    TestSupport::FakeInterface ocean;
    ocean.kind = SpectrometerTypes::OceanOpticsKind;

    EXPECT_TRUE(controller->IsSpectrometerSwitchAllowed(&varnic, &ocean));
    AddRun(SpectrometerController::ReservedRunNumber);
    EXPECT_TRUE(controller->IsSpectrometerSwitchAllowed(&varnic, &ocean));
    AddRun(1);
    EXPECT_FALSE(controller->IsSpectrometerSwitchAllowed(&varnic, &ocean));
    EXPECT_FALSE(controller->IsSpectrometerSwitchAllowed(nullptr, &varnic));
    EXPECT_TRUE(controller->IsSpectrometerSwitchAllowed(&varnic, &varnic2));
}

TEST_F(PageInterface, ResumingNeedsARunAndDeletionsAreAnnouncedForTheirLegend)
{
    MakeController();
    EXPECT_FALSE(controller->SetResumeRun(true, 0));
    EXPECT_FALSE(controller->IsResumeRun());
    EXPECT_TRUE(controller->SetResumeRun(true, 6));
    EXPECT_EQ(controller->ResumeRunNumber(), 6u);
    EXPECT_FALSE(controller->SetResumeRun(false, 6));
    EXPECT_EQ(controller->ResumeRunNumber(), 0u);

    // A run's set of a real measurement.
    StartConnected();
    ShowPage(SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab);
    const ZData::ZRunNumber run = RecordRunWithData();
    ZData::IDataMeasurement* spectrum =
        ZDataRepository::Instance()->FindMeasurement(controller->IntensitySpectrumID());
    ZData::IDataInfo* set = spectrum->FindDataSetInfo(1, int(run));
    ASSERT_NE(set, nullptr);
    SignalLog log(*controller);
    for (int mode : {0, 3}) {
        controller->SetExperimentModified(false);
        controller->OnRunDataSetDeleted(spectrum, set, mode);
        EXPECT_FALSE(controller->IsExperimentModified()) << mode;
    }
    controller->OnRunDataSetDeleted(spectrum, nullptr, 1);
    EXPECT_TRUE(log.lines.isEmpty());
    controller->OnRunDataSetDeleted(spectrum, set, 1);
    EXPECT_TRUE(controller->IsExperimentModified());
    controller->OnRunDataSetDeleted(spectrum, set, 2);
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("source deleted %1").arg(run),
                                      QStringLiteral("solution deleted %1").arg(run)}));
}

TEST_F(PageInterface, AxisRangesAreKeptForTwoSourcesOfEachSolutionRun)
{
    MakeController();
    controller->RegisterRunParameters();
    for (ZData::ZRunNumber run : {1u, 2u}) {
        AddRun(run);
        ZDataRepository::ParameterControl()->SetValueByRunNumber(
            run, controller->RunParameterId(SpectrometerController::SpecRunTypeParam),
            run == 1 ? SpectrometerTypes::SolutionRunType : SpectrometerTypes::LightSourceRunType);
    }
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    const QUuid third = QUuid::createUuid();
    // Refused: run 0, a null source, a run that is no solution run, a run without parameters.
    EXPECT_FALSE(controller->SetGraphAxisScales(0, first, 1, 2, 3, 4));
    EXPECT_FALSE(controller->SetGraphAxisScales(1, QUuid(), 1, 2, 3, 4));
    EXPECT_FALSE(controller->SetGraphAxisScales(2, first, 1, 2, 3, 4));
    EXPECT_FALSE(controller->SetGraphAxisScales(3, first, 1, 2, 3, 4));
    EXPECT_TRUE(controller->GraphAxisScalesMap().isEmpty());
    double limits[4] = {-1, -1, -1, -1};
    EXPECT_FALSE(
        controller->GetGraphAxisScales(1, first, limits[0], limits[1], limits[2], limits[3]));
    EXPECT_EQ(limits[0], -1.0);
    EXPECT_EQ(limits[3], -1.0);

    EXPECT_TRUE(controller->SetGraphAxisScales(1, first, 1, 2, 3, 4));
    EXPECT_TRUE(controller->SetGraphAxisScales(1, second, 5, 6, 7, 8));
    EXPECT_TRUE(controller->SetGraphAxisScales(1, first, 10, 20, 30, 40));
    EXPECT_FALSE(controller->SetGraphAxisScales(1, third, 9, 9, 9, 9));
    const auto expectLimits = [&](const QUuid& source, std::initializer_list<double> expected) {
        ASSERT_TRUE(
            controller->GetGraphAxisScales(1, source, limits[0], limits[1], limits[2], limits[3]));
        EXPECT_EQ(std::vector<double>(limits, limits + 4), std::vector<double>(expected));
    };
    expectLimits(first, {10, 20, 30, 40});
    expectLimits(second, {5, 6, 7, 8});
    EXPECT_FALSE(
        controller->GetGraphAxisScales(1, third, limits[0], limits[1], limits[2], limits[3]));

    EXPECT_FALSE(controller->IsLinearFitShown(1));
    controller->SetLinearFitShown(1, true);
    controller->SetLinearFitShown(2, false);
    EXPECT_TRUE(controller->IsLinearFitShown(1));
    EXPECT_FALSE(controller->IsLinearFitShown(2));
}

// A main window that lists the progress displays it is asked to show and end.
class ProgressWindow : public QWidget, public IDocumentWorkspace {
public:
    void BeginProgress(bool, const QString& title, const QString&) override { calls << title; }
    void EndProgress() override { calls << QStringLiteral("end"); }
    void PrepareNewExperiment() override {}
    void BeginExperimentReset() override {}
    void EndExperimentReset() override {}
    QImage GrabWindow() override { return {}; }
    QStringList calls;
};

// A page tool that keeps the integration time it is handed.
class IntegrationTimeTool : public IIntegrationTimeTool {
public:
    void SetIntegrationTime(int microseconds) override { shown = microseconds; }
    int shown = -1;
};

TEST_F(PageInterface, TheAutomaticIntegrationTimeReachesTheToolOnlyWhenFound)
{
    MakeController();
    IntegrationTimeTool tool;
    EXPECT_FALSE(controller->AutoSetIntegrationTime(&tool, false));
    FakeSpectrometer device(QStringLiteral("Ocean"), SpectrometerTypes::OceanOpticsKind);
    FakeSpectrometerSettings& settings = device.settings;
    Connect(device);

    ProgressWindow window;
    controller->SetWorkspace(&window);
    settings.searchedTime = 250000;
    controller->SetExperimentModified(false);
    EXPECT_TRUE(controller->AutoSetIntegrationTime(&tool, false));
    EXPECT_EQ(tool.shown, 250000);
    EXPECT_TRUE(controller->IsExperimentModified());
    EXPECT_TRUE(controller->AutoSetIntegrationTime(nullptr, true));
    EXPECT_EQ(window.calls,
              (QStringList{Text(STR_PAGE_TOOLBAR_INTEGRATION_TIME_AUTO_SET_PROGRESS_LABEL), "end",
                           Text(STR_CALIBRATION_PROGRESS_DIALOG_LABEL), "end"}));
    window.calls.clear();

    tool.shown = -1;
    settings.searchResult = false;
    controller->SetExperimentModified(false);
    EXPECT_FALSE(controller->AutoSetIntegrationTime(&tool, false));
    EXPECT_EQ(tool.shown, -1);
    EXPECT_FALSE(controller->IsExperimentModified());

    settings.searchResult = true;
    settings.searchAction = [] { throw ProgressCancelException(); };
    EXPECT_FALSE(controller->AutoSetIntegrationTime(&tool, false));
    EXPECT_EQ(tool.shown, -1);
    // A failed or cancelled search leaves no progress display behind.
    EXPECT_EQ(window.calls.count(QStringLiteral("end")), 2);
    controller->SetWorkspace(nullptr);
}

} // namespace
} // namespace ControllerTest
