// The light sources follow the tab and, on a Brolight spectrometer, the recording; a page change
// puts the page's settings set in use, lets only the page's measurements deliver, and brings back
// the calibration's integration time on the absorbance tab of "Analyze Solution".
#include "backends/oo_interface.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QAction>

#include <memory>
#include <set>

namespace ControllerTest {
namespace {

class LightSources : public ControllerFixture {
protected:
    // A connected spectrometer of the kind whose switching is recorded from here on.
    FakeSpectrometer& ConnectFake(int kind)
    {
        m_device = std::make_unique<FakeSpectrometer>(QStringLiteral("Fake"), kind);
        Connect(*m_device);
        m_device->settings.outputCalls.clear();
        return *m_device;
    }
    // A document of the new experiment's settings sets with these attributes besides.
    void LoadController(QMap<QString, QString> attributes)
    {
        attributes.insert(QStringLiteral("XCSettings1ID"),
                          QString::number(controller->XCSettings1ID()));
        attributes.insert(QStringLiteral("XCSettings2ID"),
                          QString::number(controller->XCSettings2ID()));
        attributes.insert(QStringLiteral("XCSettings3ID"),
                          QString::number(controller->XCSettings3ID()));
        LoadAttributes(attributes);
    }

private:
    std::unique_ptr<FakeSpectrometer> m_device;
};

// A page and tab, and the numbers (outputs or measurement ids) that are on there.
struct PageSet {
    int page;
    int tab;
    std::set<int> on;
};

const QString kWhiteOn = QStringLiteral("0+ 7+ 3+ 4+ 5+ 6+ 7+");
const QString kWhiteOff = QStringLiteral("0- 7- 3- 4- 5- 6- 7-");

TEST_F(LightSources, EachTabSwitchesTheSourcesWhiteFirstThen405Then500)
{
    const struct {
        int tab;
        QString calls;
    } cases[] = {
        {0, kWhiteOn + QStringLiteral(" 1- 2-")},
        {1, kWhiteOff + QStringLiteral(" 1+ 2-")},
        {2, kWhiteOff + QStringLiteral(" 1- 2+")},
        {3, kWhiteOff + QStringLiteral(" 1- 2-")},
    };
    MakeController();
    FakeSpectrometerSettings& settings = ConnectFake(SpectrometerTypes::OceanOpticsKind).settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        settings.outputCalls.clear();
        controller->SetCurrentTab(c.tab);
        controller->UpdateLightSources();
        EXPECT_EQ(settings.outputCalls.join(' '), c.calls);
    }
}

TEST_F(LightSources, PageAndTabChangesSwitchOnlyWhatTheNewTabNeeds)
{
    MakeController();
    PrepareNewExperiment();
    FakeSpectrometerSettings& settings =
        ConnectFake(SpectrometerTypes::VarnicSpectrometerKind).settings;
    const struct {
        int page;
        int tab;
        QString calls;
    } steps[] = {
        // Absorbance: the white source alone.
        {1, 0, kWhiteOn},
        {1, 1, kWhiteOff + QStringLiteral(" 1+ 2-")},
        {1, 2, kWhiteOff + QStringLiteral(" 1- 2+")},
        // The same tab again switches nothing.
        {2, 2, QString()},
        {3, 0, kWhiteOn + QStringLiteral(" 1- 2-")},
        // Analyze Light: all off.
        {0, 3, kWhiteOff},
    };
    controller->SetCurrentTab(-1);
    for (const auto& step : steps) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(step.page).arg(step.tab).toStdString());
        settings.outputCalls.clear();
        controller->SetExperimentModified(false);
        ShowPage(step.page, step.tab);
        EXPECT_EQ(settings.outputCalls.join(' '), step.calls);
        EXPECT_EQ(controller->CurrentPage(), step.page);
        // Looking at another page or tab is no change to the experiment.
        EXPECT_FALSE(controller->IsExperimentModified());
    }
    for (int output = 0; output < 8; ++output)
        EXPECT_FALSE(settings.outputs[output]) << output;
}

TEST_F(LightSources, TheSimulatedInstrumentShowsTheOutputsOfEachTab)
{
    StartConnected();
    const PageSet cases[] = {
        {1, 0, {0, 3, 4, 5, 6, 7}}, {1, 1, {1}}, {2, 2, {2}},
        {3, 0, {0, 3, 4, 5, 6, 7}}, {0, 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.page).arg(c.tab).toStdString());
        ShowPage(c.page, c.tab);
        for (int output = 0; output < 8; ++output)
            EXPECT_EQ(sim->Output(output), c.on.count(output) == 1) << output;
    }
}

TEST_F(LightSources, ABrolightWhiteSourceIsOnOnlyWhileRecording)
{
    MakeController();
    PrepareNewExperiment();
    // The document's device holds both spectra, so absorbance may be recorded at once.
    LoadController({{QStringLiteral("RecentSpecDevName"), QStringLiteral("Fake")},
                    {QStringLiteral("CurrentPage"), QStringLiteral("1")},
                    {QStringLiteral("CurrentTab"), QStringLiteral("0")}});
    FakeSpectrometer brolight(QStringLiteral("Fake"), SpectrometerTypes::BrolightKind);
    FakeSpectrometerSettings& settings = brolight.settings;
    settings.hasDark = true;
    settings.hasReference = true;
    Connect(brolight);
    ASSERT_TRUE(controller->IsCalibratedForRecording());
    controller->UpdateLightSources();
    EXPECT_FALSE(settings.outputs[0]);
    EXPECT_FALSE(settings.outputs[7]);
    // A simulated instrument beside it gives the experiment something to record.
    PlugSimulated();
    ASSERT_EQ(controller->GetSpectrometer(), &brolight.interface);
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_FALSE(settings.outputs[7]);

    controller->RecordAction()->setChecked(true);
    ASSERT_TRUE(controller->IsRecording());
    EXPECT_TRUE(settings.outputs[0]);
    EXPECT_TRUE(settings.outputs[7]);
    controller->RecordAction()->setChecked(false);
    EXPECT_FALSE(settings.outputs[0]);
    EXPECT_FALSE(settings.outputs[7]);
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(LightSources, OnlyThePagesMeasurementsDeliverData)
{
    StartConnected();
    const PageSet cases[] = {
        {0, 3, {5}},          {1, 0, {7, 8}},       {1, 1, {5}},    {1, 2, {5}},
        {2, 0, {2, 3, 7, 8}}, {3, 0, {2, 3, 7, 8}}, {2, 1, {0, 5}}, {3, 2, {0, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.page).arg(c.tab).toStdString());
        ShowPage(c.page, c.tab);
        for (int id = 0; id < OOInterface::MeasurementCount; ++id) {
            Kestrom::IMeasurement* measurement = SensorMeasurement(id);
            ASSERT_NE(measurement, nullptr) << id;
            EXPECT_EQ(measurement->IsDataEnabled(), c.on.count(id) == 1) << id;
        }
    }
    // While a document opens every measurement delivers.
    controller->SetCurrentPage(SpectrometerTypes::AnalyzeLightPage, true);
    for (int id = 0; id < OOInterface::MeasurementCount; ++id)
        EXPECT_TRUE(SensorMeasurement(id)->IsDataEnabled()) << id;
}

TEST_F(LightSources, EachPageRecordsWithItsOwnSettingsSet)
{
    MakeController();
    PrepareNewExperiment();
    const struct {
        int page;
        int tab;
        quint32 set;
    } cases[] = {{2, 0, controller->XCSettings2ID()},
                 {3, 1, controller->XCSettings3ID()},
                 {0, 3, controller->XCSettings1ID()},
                 {1, 2, controller->XCSettings1ID()}};
    for (const auto& c : cases) {
        ShowPage(c.page, c.tab);
        ASSERT_NE(Control().GetActiveSettings(), nullptr);
        EXPECT_EQ(Control().GetActiveSettings()->GetId(), c.set) << c.page;
    }
}

TEST_F(LightSources, TheAbsorbanceTabOfAnalyzeSolutionTakesBackTheCalibrationsIntegrationTime)
{
    MakeController();
    PrepareNewExperiment();
    LoadController({{QStringLiteral("LastCalIntgrnTime"), QStringLiteral("123000")},
                    {QStringLiteral("CurrentPage"), QStringLiteral("0")},
                    {QStringLiteral("CurrentTab"), QStringLiteral("3")}});
    FakeSpectrometerSettings& settings =
        ConnectFake(SpectrometerTypes::VarnicSpectrometerKind).settings;
    settings.integrationTime = 40000;
    for (const auto& [page, tab] : {std::pair<int, int>{0, 3}, {1, 1}, {3, 0}})
        ShowPage(page, tab);
    EXPECT_EQ(settings.integrationTime, 40000);
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    EXPECT_EQ(settings.integrationTime, 123000);
}

} // namespace
} // namespace ControllerTest
