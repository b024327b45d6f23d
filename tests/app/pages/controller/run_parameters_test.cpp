// The fourteen run parameters, the three settings sets of a new experiment, and the helper that
// reads and writes a run's parameters for pages, tools and graphs.
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "datasheets/datasheet_strings.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "tests/app/pages/controller/controller_fixture.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace ControllerTest {
namespace {

using RunParameters = ControllerFixture;
using ParameterRecorder =
    TestSupport::EventRecorder<ZData::IDataParameterControl*, ZData::ZDataGroupParameterEventArgs&>;

// Registration is checked from two sides: the events show the order and the ids, and the saved XML
// shows the name and attributes kept under each id.
TEST_F(RunParameters, FourteenParametersAreRegisteredInOrderEachUnderANewIdKeptAsAValue)
{
    MakeController();
    // The recorder has to listen before the registration, or it would miss the events whose order
    // is compared below.
    ParameterRecorder added(ZDataRepository::ParameterControl()->ParameterAdded);
    controller->RegisterRunParameters();
    ASSERT_EQ(added.Count(), SpectrometerController::RunParameterCount);

    QDomDocument dom;
    QDomElement element = dom.createElement(QStringLiteral("RunParameters"));
    ZDataParameterManager::Instance()->Save(element);
    QMap<QString, QDomElement> definitions;
    // The definitions lie two levels below the element. They are gathered by id, so the comparison
    // doesn't depend on their order in the XML.
    for (QDomElement definition = element.firstChildElement().firstChildElement(
             QStringLiteral("RunParameterDefinition"));
         !definition.isNull();
         definition = definition.nextSiblingElement(QStringLiteral("RunParameterDefinition")))
        definitions.insert(definition.attribute(QStringLiteral("RunParameterID")), definition);

    // A name's position is the value of its RunParameter, so a parameter moved in the enumeration
    // has to move here too.
    const QStringList names{"SpecMeasType",    "SpecRunType",  "SpecRunNum", "SolnRunNum",
                            "ConcRunNum",      "ConcGroupNum", "Wavelength", "WavelengthStr",
                            "IntegrationTime", "NumScansAvg",  "SmoothAmt",  "SGSmoothing",
                            "SGSmoothLock",    "Bandwidth"};
    QSet<QUuid> ids;
    for (int index = 0; index < SpectrometerController::RunParameterCount; ++index) {
        SCOPED_TRACE(index);
        const QUuid id = controller->RunParameterId(SpectrometerController::RunParameter(index));
        EXPECT_FALSE(id.isNull());
        ids.insert(id);
        // The nth event must carry the id of the nth parameter, which is what proves the order of
        // registration.
        EXPECT_EQ(added.Raises()[std::size_t(index)].args.parameterId, id);
        const QDomElement definition = definitions.value(id.toString());
        ASSERT_FALSE(definition.isNull());
        EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterName")), names[index]);
        EXPECT_EQ(definition.attribute(QStringLiteral("RunParameterAttributes")),
                  QStringLiteral("1"));
    }
    // A set drops duplicates, so a size of 14 means that no two parameters share an id.
    EXPECT_EQ(ids.size(), 14);

    // A new experiment registers new ids.
    controller->RegisterRunParameters();
    EXPECT_FALSE(
        ids.contains(controller->RunParameterId(SpectrometerController::SpecMeasTypeParam)));
}

TEST_F(RunParameters, ANewExperimentHasThreeSetsAtFiveHertzTheFirstInUse)
{
    MakeController();
    PrepareNewExperiment();
    const quint32 ids[] = {controller->XCSettings1ID(), controller->XCSettings2ID(),
                           controller->XCSettings3ID()};
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[1], 2u);
    EXPECT_EQ(ids[2], 3u);
    // The second set differs from the other two in its recording mode, while the rate is the same
    // for the three.
    const int modes[] = {1, 2, 1};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ExperimentControls::IExperimentSettings* settings = Control().GetSettings(ids[index]);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->GetRecordingMode(), modes[index]);
        EXPECT_EQ(settings->GetCommonSamplingRate().ToDouble(), 5.0);
        EXPECT_EQ(settings->GetCommonSamplingRate().Units(), 7936);
    }
    // Asserted first because the next line reads through the pointer. The sets are compared by id,
    // the first one being in use.
    ASSERT_NE(Control().GetActiveSettings(), nullptr);
    EXPECT_EQ(Control().GetActiveSettings()->GetId(), ids[0]);
}

TEST_F(RunParameters, EverySensorArrivalBringsTheSetsBackToFiveHertz)
{
    MakeController();
    PrepareNewExperiment();
    const quint32 ids[] = {controller->XCSettings1ID(), controller->XCSettings2ID(),
                           controller->XCSettings3ID()};
    // The rate is moved away from 5 first; otherwise the checks after the sensor arrives would
    // pass even if nothing had been set back.
    for (quint32 id : ids)
        Control().GetSettings(id)->SetCommonSamplingRate(SamplingRate(1.0, 7936));
    PlugSimulated();
    for (quint32 id : ids) {
        SCOPED_TRACE(id);
        ExperimentControls::IExperimentSettings* settings = Control().GetSettings(id);
        EXPECT_EQ(settings->GetCommonSamplingRate().ToDouble(), 5.0);
        EXPECT_EQ(settings->GetCommonSamplingRate().Units(), 7936);
        ExperimentControls::ISensorSettings* sensor = settings->GetActiveSensorSettings();
        // A set may have no active sensor settings, and then just its common rate is checked.
        // Where there are some, the sensor's own rate must follow the common one.
        if (sensor) {
            EXPECT_TRUE(SamplingRate::IsEqual(sensor->GetSamplingRate(), SamplingRate(5.0, 7936)));
        }
    }
    // Makes sure the set in use does have sensor settings after the arrival.
    ASSERT_NE(Control().GetActiveSettings()->GetActiveSensorSettings(), nullptr);
}

// Starts with runs 1, 2 and 3 and no device. The runs hold none of the controller's parameters
// until a test writes them, so a test decides exactly what a run lacks.
class ParameterHelper : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        MakeController();
        // The ids have to exist before Write, which stores each value under the id that
        // RunParameterId gives.
        controller->RegisterRunParameters();
        for (ZData::ZRunNumber run : {1u, 2u, 3u})
            AddRun(run);
    }
    bool Write(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter,
               const QVariant& value)
    {
        // The repository answers 0 for success, turned here into true so that tests can assert on
        // it.
        return ZDataRepository::ParameterControl()->SetValueByRunNumber(
                   run, controller->RunParameterId(parameter), value) == 0;
    }
};

TEST_F(ParameterHelper, ReadsOfParametersARunLacksAnswerAsTheirCallersExpect)
{
    int lock = 0;
    // A missing lock is a successful read of -1, unlike the span and the wavelength below, which
    // also give -1 but fail.
    EXPECT_TRUE(controller->GetSGSmoothLock(1, lock));
    EXPECT_EQ(lock, -1);
    int span = 0;
    EXPECT_FALSE(controller->GetSGSmoothing(1, span));
    EXPECT_EQ(span, -1);
    double nm = 0.0;
    EXPECT_FALSE(controller->GetWavelength(1, nm));
    EXPECT_EQ(nm, -1.0);
    EXPECT_FALSE(controller->GetBandwidth(1, nm));
    EXPECT_EQ(nm, -1.0);
    // The run type is written before the missing measurement type fails the read.
    ASSERT_TRUE(
        Write(1, SpectrometerController::SpecRunTypeParam, SpectrometerTypes::SolutionRunType));
    // 77 is a value the read wouldn't give by itself, so it shows which of the two outputs was
    // written before the read failed.
    int measType = 77;
    int runType = 77;
    EXPECT_FALSE(controller->GetRunTypes(1, measType, runType));
    EXPECT_EQ(runType, SpectrometerTypes::SolutionRunType);
    EXPECT_EQ(measType, 77);
    // A stored empty text is no wavelength text.
    ASSERT_TRUE(controller->SetWavelengthText(1, QString()));
    QString text = QStringLiteral("x");
    EXPECT_FALSE(controller->GetWavelengthText(1, text));
    ASSERT_TRUE(controller->SetWavelengthText(1, QStringLiteral("540.5")));
    EXPECT_TRUE(controller->GetWavelengthText(1, text));
    EXPECT_EQ(text, QStringLiteral("540.5"));
    double wavelength = 0;
    int integration = 0;
    int scans = 0;
    int smoothing = 0;
    // Run 1 holds a run type and a wavelength text by now, and neither counts as a setting: the
    // read fails and the outputs are set to -1.
    EXPECT_FALSE(controller->GetRunSettings(1, wavelength, integration, scans, smoothing, span));
    EXPECT_EQ(wavelength, -1.0);
    EXPECT_EQ(integration, -1);
    ASSERT_TRUE(Write(2, SpectrometerController::IntegrationTimeParam, 12999));
    // One stored setting is enough for success; those still missing are given as -1.
    EXPECT_TRUE(controller->GetRunSettings(2, wavelength, integration, scans, smoothing, span));
    // The stored 12999 is divided by 1000 and cut off, not rounded, so it reads as 12 rather than
    // 13.
    EXPECT_EQ(integration, 12);
    EXPECT_EQ(scans, -1);
    // Parameters of a run that does not exist fail too.
    EXPECT_FALSE(controller->GetSGSmoothing(9, span));
}

TEST_F(ParameterHelper, AWavelengthIsDefinedOnceAndModifiedAfterwardsEvenToTheSameValue)
{
    SignalLog log(*controller);
    // Cleared first, so that the flag found set below must come from SetWavelength.
    controller->SetExperimentModified(false);
    EXPECT_TRUE(controller->SetWavelength(2, 540.0));
    EXPECT_TRUE(controller->SetWavelength(2, 540.0));
    // The second call stores the same 540.0 and is still announced, so listeners must expect a
    // modification without a new value.
    EXPECT_EQ(log.lines, (QStringList{"defined 2", "modified 2"}));
    EXPECT_TRUE(controller->IsExperimentModified());
    EXPECT_TRUE(controller->HasWavelength(2));
    EXPECT_FALSE(controller->HasWavelength(3));
    // No such run: nothing stored, nothing said.
    EXPECT_FALSE(controller->SetWavelength(9, 500.0));
    EXPECT_EQ(log.lines.size(), 2);
}

TEST_F(ParameterHelper, RunsAreFoundByTheirTypesAndWavelengths)
{
    // Runs 1 and 3 are absorbance solutions, 2 a fluorescence one; only 3 has a wavelength.
    const struct {
        ZData::ZRunNumber run;
        int measType;
        QString name;
    } runs[] = {{1, 1, "Solution #1"}, {2, 3, "Solution #2"}, {3, 1, "Solution #3"}};
    // The type pairs let a search go wrong in a visible way: runs 1 and 3 match each other, and
    // run 2 differs in its measurement type alone.
    for (const auto& run : runs) {
        ASSERT_TRUE(Write(run.run, SpectrometerController::SpecMeasTypeParam, run.measType));
        ASSERT_TRUE(Write(run.run, SpectrometerController::SpecRunTypeParam,
                          SpectrometerTypes::SolutionRunType));
        ZDataRepository::ParameterControl()->SetValueByRunNumber(run.run, RunParameterIds::Name,
                                                                 run.name);
    }
    ASSERT_TRUE(controller->SetWavelength(3, 500.0));

    // The 42 shows what a search does with a list that isn't empty.
    QList<int> found{42};
    QStringList names;
    EXPECT_TRUE(controller->FindRuns(1, SpectrometerTypes::SolutionRunType, false, found, names));
    // With false the list is replaced, so 42 is gone, and both absorbance solutions are found in
    // run order.
    EXPECT_EQ(found, (QList<int>{1, 3}));
    EXPECT_EQ(names, (QStringList{"Solution #1", "Solution #3"}));
    found = {42};
    names.clear();
    EXPECT_TRUE(controller->FindRuns(1, SpectrometerTypes::SolutionRunType, true, found, names));
    // With true the search is limited to runs that have a wavelength and adds to the list: 42
    // stays and run 3 follows it.
    EXPECT_EQ(found, (QList<int>{42, 3}));
    EXPECT_EQ(names, QStringList{"Solution #3"});
    EXPECT_FALSE(controller->FindRuns(4, SpectrometerTypes::SolutionRunType, false, found, names));

    ZData::ZRunNumber run = 0;
    EXPECT_TRUE(controller->FindSolutionRun(1, run));
    EXPECT_EQ(run, 1u);
    // Run 1 matches the type but has no wavelength, so the search goes past it to run 3.
    EXPECT_TRUE(controller->FindSolutionRunWithWavelength(1, run));
    EXPECT_EQ(run, 3u);
    // Run 2 is the one run of type 3 and it has no wavelength, so there is nothing to find.
    EXPECT_FALSE(controller->FindSolutionRunWithWavelength(3, run));
    QUuid id;
    EXPECT_TRUE(controller->FindRunId(2, 3, SpectrometerTypes::SolutionRunType, id));
    EXPECT_EQ(id, ZDataRepository::ParameterControl()->GetRunId(2));
    // The run exists, but its measurement type is 3 and not 1; the number alone doesn't make a
    // match.
    EXPECT_FALSE(controller->FindRunId(2, 1, SpectrometerTypes::SolutionRunType, id));
    QString name;
    EXPECT_TRUE(controller->GetRunName(3, 1, SpectrometerTypes::SolutionRunType, name));
    EXPECT_EQ(name, QStringLiteral("Solution #3"));

    // Tabs by measurement type.
    EXPECT_TRUE(controller->IsRunOfTab(1, 0));
    EXPECT_FALSE(controller->IsRunOfTab(1, 1));
    EXPECT_TRUE(controller->IsRunOfTab(2, 1));
    EXPECT_FALSE(controller->IsRunOfTab(2, 2));
}

TEST_F(ParameterHelper, SettingsGoToTheRunTheyNameAndNotWhileNothingRecords)
{
    const struct {
        int setting;
        SpectrometerController::RunParameter parameter;
    } settings[] = {{2, SpectrometerController::IntegrationTimeParam},
                    {3, SpectrometerController::NumScansAvgParam},
                    {4, SpectrometerController::SmoothAmtParam},
                    {5, SpectrometerController::SGSmoothingParam},
                    {6, SpectrometerController::SGSmoothLockParam}};
    for (const auto& setting : settings) {
        // Nothing is recording, so this has no run to write to. Its values, 102 to 106, differ
        // from the 12 to 16 written by number, so a stray write would show.
        controller->SetRecordingRunSetting(setting.setting, 100 + setting.setting);
        EXPECT_FALSE(Parameter(1, setting.parameter).isValid()) << setting.setting;
        controller->SetRunSetting(setting.setting, 10 + setting.setting, 1);
        EXPECT_EQ(Parameter(1, setting.parameter).toInt(), 10 + setting.setting) << setting.setting;
    }
    // None of these three calls may store a bandwidth: setting 7 is not the bandwidth in either
    // setter, and setting 8 is given for run 0. Setting 8 for run 2 then does store it.
    controller->SetRunSetting(7, 5, 2);
    controller->SetRunBandwidth(7, 2.5, 2);
    controller->SetRunBandwidth(8, 2.5, 0);
    EXPECT_FALSE(Parameter(2, SpectrometerController::BandwidthParam).isValid());
    controller->SetRunBandwidth(8, 2.5, 2);
    EXPECT_EQ(Parameter(2, SpectrometerController::BandwidthParam).toDouble(), 2.5);

    EXPECT_TRUE(controller->SetSmoothLockState(0, true));
    EXPECT_TRUE(controller->SetSmoothLockState(1, false));
    // There are locks 0 and 1. Index 2 is refused when set and reads as false.
    EXPECT_FALSE(controller->SetSmoothLockState(2, true));
    EXPECT_TRUE(controller->GetSmoothLockState(0));
    EXPECT_FALSE(controller->GetSmoothLockState(1));
    EXPECT_FALSE(controller->GetSmoothLockState(2));
}

TEST_F(ParameterHelper, SolutionsKnowTheirConcentrationRunsGroupsAndDependents)
{
    int measType = -1;
    // Started at values other than 0, to show that a failed read resets both outputs.
    ZData::ZRunNumber concentration = 9;
    EXPECT_FALSE(controller->GetConcentrationRun(1, concentration, measType));
    EXPECT_EQ(concentration, 0u);
    EXPECT_EQ(measType, 0);
    ASSERT_TRUE(Write(1, SpectrometerController::ConcRunNumParam, 2u));
    ASSERT_TRUE(Write(1, SpectrometerController::SpecMeasTypeParam, 1));
    ASSERT_TRUE(Write(1, SpectrometerController::ConcGroupNumParam, 10001u));
    // The measurement type comes from the solution, run 1; run 2, the concentration run, has none
    // stored.
    EXPECT_TRUE(controller->GetConcentrationRun(1, concentration, measType));
    EXPECT_EQ(concentration, 2u);
    EXPECT_EQ(measType, 1);
    int group = 0;
    EXPECT_TRUE(controller->GetConcGroupNum(1, group));
    EXPECT_EQ(group, 10001);
}

TEST_F(ParameterHelper, TheSampleRateComesFromTheRunsRatesUnderTheSpectrometersSensor)
{
    // Without stored rates the period is left as the caller had it, while a missing bandwidth is
    // set to -1. The call succeeds all the same.
    double period = 7.0;
    double nm = 0.0;
    EXPECT_TRUE(controller->GetSampleRateAndBandwidth(1, period, nm));
    EXPECT_EQ(period, 7.0);
    EXPECT_EQ(nm, -1.0);
    PlugSimulated();
    // The rates are kept in a map under the sensor's id as text, so the sensor must be there
    // before the test can write an entry that the read will find.
    const QUuid sensor = controller->SpectrometerSensorID();
    ASSERT_FALSE(sensor.isNull());
    QVariantMap rates;
    rates.insert(sensor.toString(), 0.25);
    ZDataParameterManager::Instance()->SetParameterValue(
        ZDataRepository::ParameterControl()->GetRunId(1), RunParameterIds::Rates, rates, true);
    ASSERT_TRUE(Write(1, SpectrometerController::BandwidthParam, 4.0));
    EXPECT_TRUE(controller->GetSampleRateAndBandwidth(1, period, nm));
    EXPECT_EQ(period, 0.25);
    EXPECT_EQ(nm, 4.0);
}

TEST_F(ParameterHelper, SampleRatesReadAsCountsPerSecondOrWholeSecondsMinutesAndHours)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const int most = std::numeric_limits<int>::max();
    // Below one second the rate is 1 / period, elsewhere the period in the largest unit that fits,
    // both cut to whole numbers: 0.3 s gives 3.33 and so 3, and 3599 s gives 59.98 minutes and so
    // 59. 1 / 1e-320 overflows to infinity and 1e300 s is far more hours than an int holds, so
    // both stop at the largest int; converting such a double to int is undefined in C++.
    const struct {
        double period;
        int value;
        int unit;
    } cases[] = {
        {0.5, 2, 7936},
        {0.3, 3, 7936},
        {59.9, 59, 256},
        {1.0, 1, 256},
        {60.0, 1, 259},
        {3599.0, 59, 259},
        {7200.0, 2, 260},
        {3600.0, 1, 260},
        // Periods a damaged document may hold: no rate, and no undefined conversion.
        {0.0, 0, 256},
        {-2.0, 0, 256},
        {nan, 0, 256},
        {infinity, 0, 256},
        {-infinity, 0, 256},
        {1e-320, most, 7936},
        {1e300, most, 260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        // Starts at a value no case expects, so a call that wrote nothing would fail.
        int value = -7;
        QString unit;
        EXPECT_TRUE(controller->FormatSampleRate(c.period, value, unit));
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(unit, ZDatasheetStrings::Instance().UnitName(c.unit));
    }
    // The four units have names of their own.
    QSet<QString> names;
    for (int unit : {7936, 256, 259, 260})
        names.insert(ZDatasheetStrings::Instance().UnitName(unit));
    // If two units shared a name, the comparison of names above couldn't tell them apart.
    EXPECT_EQ(names.size(), 4);
}

TEST_F(ParameterHelper, TheIntegrationTimeOfARunGoesBackToTheDevice)
{
    // Fails for want of a device; the next attempt has the device but fails because the run has no
    // time stored.
    EXPECT_FALSE(controller->ApplyRunIntegrationTime(1));
    PlugSimulated();
    EXPECT_FALSE(controller->ApplyRunIntegrationTime(1));
    ASSERT_TRUE(Write(1, SpectrometerController::IntegrationTimeParam, 70000));
    EXPECT_TRUE(controller->ApplyRunIntegrationTime(1));
    // The device gets the stored number unchanged, not divided by 1000 as GetRunSettings reads it.
    EXPECT_EQ(controller->SpectrometerSettings()->GetIntegrationTime(), 70000);
}

} // namespace
} // namespace ControllerTest
