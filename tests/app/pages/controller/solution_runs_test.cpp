// The bookkeeping that ties solution, concentration and Time runs together: the known and unknown
// concentration sets, the unit they share with the calculations, the calculations' values and
// tokens, and what goes when a solution or Time run is deleted.
#include "calculator/expressions/calc_manager.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "datasheets/datasheet_strings.h"
#include "experiment/control/experiment_control.h"
#include "foundation/data_value.h"
#include "foundation/locale_settings.h"
#include "foundation/string_ids.h"
#include "tests/app/pages/controller/controller_fixture.h"
#include "tests/support/fixed_system_locale.h"
#include "tests/support/wait.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace ControllerTest {
namespace {

// The values of a data set, its dependent column; NaN for an empty cell.
QVector<double> DependentValues(ZData::IDataInfo* set)
{
    QVector<double> values;
    // A missing set, or one that can't be read, gives an empty list, which callers notice as a
    // wrong size.
    ZData::IDataRead* read = set ? set->AsDataRead() : nullptr;
    for (quint32 index = 0; read && index < read->GetCount(); ++index) {
        ZDataValue value;
        read->GetValue(index, value);
        const double number = value.number;
        // An empty cell keeps its place as NaN, so an index in the list is still the row in the
        // table. NaN is unequal even to itself, so lists with empty cells can't be compared with
        // ==.
        values.append(value.IsValid() ? number : std::nan(""));
    }
    return values;
}

// Used for failure messages. The values are printed with six decimals, so two lists that print
// alike may still differ.
std::string Printed(const QVector<double>& values)
{
    std::string text;
    for (double value : values)
        text += std::to_string(value) + " ";
    return text;
}

// The unit of concentrations until the user gives another.
QString MolarUnit()
{
    // Asked of the same table of unit names as the program, so the tests don't depend on how the
    // unit is written.
    return ZDatasheetStrings::Instance().UnitName(11777);
}

// Gives the tests access to the sets behind the controller's ids. The calculator isn't started by
// SetUp; a test that needs calculations calls StartCalculator before it makes or connects the
// controller.
class SolutionRuns : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        RegisterMeasurementClasses();
    }
    void TearDown() override
    {
        // The calculator's lines go before the sources they compute.
        ZCalcManager::DestroyInstance();
        ControllerFixture::TearDown();
    }
    void StartCalculator()
    {
        ZCalcManager::CreateInstance();
        // Cleared as well as created, so that a test starts without lines of an earlier one.
        ZCalcManager::GetInstance()->Clear();
    }
    ZData::IDataMeasurement* Measurement(const QUuid& id) const
    {
        return ZDataRepository::Instance()->FindMeasurement(id);
    }
    ZData::IDataInfo* UserSet(const QUuid& measurement, int group) const
    {
        ZData::IDataMeasurement* found = Measurement(measurement);
        // Kind 2 with a group number finds a set of concentrations; the sets of recorded runs are
        // looked up with kind 1 and the run number.
        return found ? found->FindDataSetInfo(2, group) : nullptr;
    }
    void Write(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter,
               const QVariant& value)
    {
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        // The value is kept under the run's id, so the run has to be added before anything is
        // written for it.
        parameters->SetParameterValue(parameters->GetRunId(run),
                                      controller->RunParameterId(parameter), value, true);
    }
    // What the main window does for a new experiment's concentrations.
    int MakeNewExperimentConcentrations()
    {
        int group = 0;
        // Run 0 stands for the new experiment. The group it answers is passed on, so the known and
        // the unknown set carry the same number and can be found as a pair.
        controller->CreateConcentrationDataSet(0, &group);
        controller->CreateUnknownConcentrationSet(group);
        return group;
    }
};

TEST_F(SolutionRuns, ANewExperimentHasFourStandardsAndOneEmptyUnknownRow)
{
    MakeController();
    PrepareNewExperiment();
    // Groups are numbered 10000 plus the run, and run 0 gives 10000 itself.
    EXPECT_EQ(MakeNewExperimentConcentrations(), 10000);

    ZData::IDataInfo* known = UserSet(controller->ConcentrationID(), 10000);
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(known->GetName(), QStringLiteral("ConcSet10000"));
    EXPECT_EQ(DependentValues(known), (QVector<double>{0.2, 0.4, 0.6, 0.8}));
    ZData::IDataInfo* unknown = UserSet(controller->UnknownConcentrationID(), 10000);
    ASSERT_NE(unknown, nullptr);
    const QVector<double> unknownValues = DependentValues(unknown);
    // The size is asserted because the next line reads element 0; the one row is there, but its
    // cell is empty.
    ASSERT_EQ(unknownValues.size(), 1);
    EXPECT_TRUE(std::isnan(unknownValues[0]));
    EXPECT_EQ(controller->GetConcentrationToken(0).DataSetID(), known->GetDataSetID());
    // The empty row counts, so a fresh group has a count of 1 and not 0.
    EXPECT_EQ(controller->GetUnknownConcentrationCount(10000), 1);

    // Both sources read as concentrations in mol/L with three decimals.
    const struct {
        QUuid id;
        int name;
    } sources[] = {{controller->ConcentrationID(), STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME},
                   {controller->UnknownConcentrationID(),
                    STR_DATA_SOURCE_UNKNOWN_CONCENTRATION_LONG_NAME}};
    for (const auto& source : sources) {
        ZData::IDataMeasurement* measurement = Measurement(source.id);
        ASSERT_NE(measurement, nullptr);
        EXPECT_EQ(measurement->GetLongName(), Text(source.name));
        EXPECT_EQ(measurement->GetSymbolName(), QStringLiteral("C"));
        EXPECT_EQ(measurement->GetUnitName(), MolarUnit());
        EXPECT_EQ(measurement->GetNumberFormatter().GetFixedDecimals(), 3);
    }
    // Editing the new experiment's standards is no change of its own.
    controller->SetExperimentModified(false);
    ZData::IDataEdit* edit = Measurement(controller->ConcentrationID())
                                 ->GetDataSetEdit(known->GetDataSetID());
    ASSERT_NE(edit, nullptr);
    // Changes the first standard from 0.2 to 0.25. This group belongs to no solution, so the
    // modified flag stays clear; the next test makes the same kind of edit in a solution's group,
    // and there it is set.
    edit->SetValue(0, ZDataValue(1.0), ZDataValue(0.25));
    EXPECT_FALSE(controller->IsExperimentModified());
}

TEST_F(SolutionRuns, ASolutionsGroupIsItsOwnAndItsEditsModifyTheExperiment)
{
    MakeController();
    PrepareNewExperiment();
    MakeNewExperimentConcentrations();
    int group = 0;
    // A number other than 0 is taken as the group itself: 10003 comes back as 10003, where 0 came
    // back as 10000.
    const QUuid set = controller->CreateConcentrationDataSet(10003, &group);
    ASSERT_FALSE(set.isNull());
    EXPECT_EQ(group, 10003);
    EXPECT_FALSE(controller->CreateUnknownConcentrationSet(group).isNull());
    // The token is asked for by group number, not by the number of the solution's run.
    EXPECT_EQ(controller->GetConcentrationToken(10003).DataSetID(), set);
    EXPECT_EQ(controller->GetUnknownConcentrationCount(10003), 1);
    // One measurement each, however many groups.
    EXPECT_EQ(UserSet(controller->ConcentrationID(), 10000)->GetDataSetID(),
              controller->GetConcentrationToken(0).DataSetID());

    // Creating the sets may have set the flag, so it is cleared to leave the edit as the one
    // cause.
    controller->SetExperimentModified(false);
    Measurement(controller->ConcentrationID())
        ->GetDataSetEdit(set)
        ->SetValue(1, ZDataValue(2.0), ZDataValue(0.5));
    EXPECT_TRUE(controller->IsExperimentModified());
}

// Standards typed while no solution was there stay in force once one is: its group starts with
// them, and what was typed until a table first shows the group reaches it too, once.
TEST_F(SolutionRuns, ASolutionsStandardsAreThoseTypedBeforeItWasThere)
{
    MakeController();
    PrepareNewExperiment();
    MakeNewExperimentConcentrations();
    ZData::IDataMeasurement* known = Measurement(controller->ConcentrationID());
    const ZDataToken experiment = controller->GetConcentrationToken(0);
    ZData::IDataEdit* typing = known->GetDataSetEdit(experiment.DataSetID());
    ASSERT_NE(typing, nullptr);
    // One change of each kind: row 0 is changed, row 1 is emptied and row 4 is added. From 0.2,
    // 0.4, 0.6, 0.8 this makes 0.5, empty, 0.6, 0.8, 1.7.
    typing->SetValue(0, ZDataValue(1.0), ZDataValue(0.5));
    typing->ClearValue(1);
    typing->SetValue(4, ZDataValue(5.0), ZDataValue(1.7));
    const QVector<double> typed = DependentValues(UserSet(controller->ConcentrationID(), 10000));

    int group = 0;
    controller->CreateConcentrationDataSet(10003, &group);
    ASSERT_EQ(group, 10003);
    // Looks the set up again at each call, so the comparisons see the group as it is at that
    // moment and not an earlier copy.
    const auto standards = [&] {
        return DependentValues(UserSet(controller->ConcentrationID(), 10003));
    };
    // Two empty cells count as equal here, which == on NaN would deny. Both ends are given to
    // std::equal, so lists of different lengths are unequal rather than read past the end.
    const auto same = [](const QVector<double>& a, const QVector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) {
            return x == y || (std::isnan(x) && std::isnan(y));
        });
    };
    EXPECT_TRUE(same(standards(), typed)) << Printed(standards()) << " / " << Printed(typed);

    // Typed on while the table still showed the experiment's standards, then the table turns
    // to the solution's.
    typing->SetValue(2, ZDataValue(3.0), ZDataValue(1.1));
    // Now 0.5, empty, 1.1, 0.8, 1.7. The edit went into the experiment's set; it is the call below
    // that has to bring it to the solution.
    const QVector<double> later = DependentValues(UserSet(controller->ConcentrationID(), 10000));
    const ZDataToken solution = controller->GetConcentrationToken(10003);
    controller->TableTakesConcentrations(experiment, solution);
    EXPECT_TRUE(same(standards(), later));

    // Shown once, the solution's standards are its own.
    known->GetDataSetEdit(solution.DataSetID())->SetValue(0, ZDataValue(1.0), ZDataValue(0.45));
    // Row 0 is 0.45 here and 0.5 in the experiment's set. A second copy by the call below would
    // bring back 0.5 and lose what was typed for the solution.
    const QVector<double> own = standards();
    controller->TableTakesConcentrations(experiment, solution);
    EXPECT_TRUE(same(standards(), own));
}

TEST_F(SolutionRuns, TheKnownConcentrationsUnitGoesToTheUnknownAndEveryCalculation)
{
    StartCalculator();
    MakeController();
    PrepareNewExperiment();
    MakeNewExperimentConcentrations();
    // The solution, run 3, and the analysed run, run 5, are added before the calculation that
    // refers to them.
    AddRun(3);
    AddRun(5);
    const QUuid calculation = controller->CreateConcentrationCalculation(3, 5);
    ASSERT_FALSE(calculation.isNull());
    ZData::IDataSource* calculated = ZDataRepository::Instance()->FindDataSource(calculation);
    ASSERT_NE(calculated, nullptr);
    // A new calculation starts with the unit the known concentrations have at that time, as well
    // as their symbol and decimals.
    EXPECT_EQ(calculated->GetUnitName(), MolarUnit());
    EXPECT_EQ(calculated->GetSymbolName(), QStringLiteral("C"));
    EXPECT_EQ(calculated->GetNumberFormatter().GetFixedDecimals(), 3);

    controller->SetExperimentModified(false);
    // Set on the known concentrations alone; the unknown ones and the calculation made earlier
    // must follow without being touched by the test.
    Measurement(controller->ConcentrationID())->SetCustomUnit(QStringLiteral("mg/L"), 0);
    EXPECT_EQ(Measurement(controller->UnknownConcentrationID())->GetUnitName(),
              QStringLiteral("mg/L"));
    EXPECT_EQ(calculated->GetUnitName(), QStringLiteral("mg/L"));
    EXPECT_TRUE(controller->IsExperimentModified());
}

// ---- the calculations' values, over an absorbance run the test fills ----

class CalculationValues : public SolutionRuns {
protected:
    static constexpr ZData::ZRunNumber kSolution = 3;
    static constexpr ZData::ZRunNumber kAnalysis = 5;

    // A connected controller whose absorbance measurement holds run kAnalysis with the values.
    void StartWithAbsorbances(const QVector<double>& absorbances)
    {
        StartConnected();
        AddRun(kSolution);
        // Type 1 makes the solution an absorbance one, so its calculations take their readings
        // from the absorbance measurement.
        Write(kSolution, SpectrometerController::SpecMeasTypeParam, 1);
        const QUuid runId = AddRun(kAnalysis);
        auto* absorbance = dynamic_cast<ZDataMeasurement*>(
            ZDataRepository::Instance()->FindDataSource(controller->AbsorbanceID()));
        ASSERT_NE(absorbance, nullptr);
        // Makes the run's data set without a sensor delivering data; GetDataSet then finds it
        // under the run's id.
        absorbance->BeginRunWithoutStream(runId, 1, int(kAnalysis), 1);
        ZDataSet* set = absorbance->GetDataSet(runId);
        ASSERT_NE(set, nullptr);
        // A run's set isn't open to edits, so this has to come before the values are appended.
        set->SetReadOnly(false);
        for (int index = 0; index < absorbances.size(); ++index)
            set->AppendValue(ZDataValue(double(index)), ZDataValue(absorbances[index]));
    }
    // The calculation's values once all of them are computed.
    QVector<double> ComputedValues(int count)
    {
        QVector<double> values;
        // The calculator may still be working, so the set is polled until it has the expected
        // number of rows and no empty cell.
        TestSupport::WaitUntil([&] {
            ZDataToken token;
            // No calculation yet means keep waiting, not fail; the token itself isn't used.
            if (!controller->GetCalculationToken(kSolution, kAnalysis, token))
                return false;
            values = DependentValues(controller->GetCalculationDataSet(kSolution, kAnalysis));
            return values.size() == count &&
                   std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
        });
        // After a timeout these are the values last read. The caller then fails on their number,
        // or on a NaN, which is near to nothing.
        return values;
    }
    void ExpectConcentrations(const QVector<double>& absorbances, double slope, double intercept)
    {
        const QVector<double> values = ComputedValues(absorbances.size());
        // Asserted first, because the loop reads both lists at the same index.
        ASSERT_EQ(values.size(), absorbances.size());
        // Each value is the absorbance put back through the line: with slope 1.25 and intercept
        // 0.05, 0.80 gives 0.75 / 1.25 = 0.6.
        for (int index = 0; index < values.size(); ++index)
            EXPECT_NEAR(values[index], (absorbances[index] - intercept) / slope, 1e-12) << index;
    }

    // Chosen to give round concentrations on the line of slope 1.25 and intercept 0.05.
    const QVector<double> absorbances{0.30, 0.55, 0.80, 1.05, 0.675};
};

TEST_F(CalculationValues, AbsorbancesBecomeConcentrationsOfTheSolutionsLine)
{
    StartCalculator();
    StartWithAbsorbances(absorbances);
    // The line is given before the calculation is made, so the first values already come from it.
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 1.25, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    ASSERT_FALSE(controller->CreateConcentrationCalculation(kSolution, kAnalysis).isNull());
    const QVector<double> values = ComputedValues(absorbances.size());
    // Worked out apart from the formula in ExpectConcentrations, so that a mistake there wouldn't
    // hide one in the program: (0.30 - 0.05) / 1.25 = 0.2 and (0.675 - 0.05) / 1.25 = 0.5.
    const QVector<double> byHand{0.2, 0.4, 0.6, 0.8, 0.5};
    ASSERT_EQ(values.size(), byHand.size());
    for (int index = 0; index < values.size(); ++index)
        EXPECT_NEAR(values[index], byHand[index], 1e-12) << index;

    // Another line rewrites the values.
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 2.5, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    // Twice the slope halves the concentrations, so 0.2 becomes 0.1, without the calculation being
    // made again.
    ExpectConcentrations(absorbances, 2.5, 0.05);
}

TEST_F(CalculationValues, EveryTimeRunOfASolutionHasAWorkingCalculationOfItsOwn)
{
    StartCalculator();
    StartWithAbsorbances(absorbances);
    const ZData::ZRunNumber later = kAnalysis + 1;
    const QUuid laterRunId = AddRun(later);
    auto* absorbance = dynamic_cast<ZDataMeasurement*>(
        ZDataRepository::Instance()->FindDataSource(controller->AbsorbanceID()));
    ASSERT_NE(absorbance, nullptr);
    // A second run in the same absorbance measurement, filled like the first but with two values,
    // so a mix-up between the runs would show in the number of rows.
    absorbance->BeginRunWithoutStream(laterRunId, 1, int(later), 1);
    ZDataSet* set = absorbance->GetDataSet(laterRunId);
    ASSERT_NE(set, nullptr);
    set->SetReadOnly(false);
    // On the first line these give 0.1 and 0.3, and on the steeper one below 0.05 and 0.15.
    const QVector<double> laterAbsorbances{0.175, 0.425};
    for (int index = 0; index < laterAbsorbances.size(); ++index)
        set->AppendValue(ZDataValue(double(index)), ZDataValue(laterAbsorbances[index]));
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 1.25, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    const QUuid first = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    const QUuid second = controller->CreateConcentrationCalculation(kSolution, later);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_NE(first, second);
    ExpectConcentrations(absorbances, 1.25, 0.05);
    QVector<double> values;
    // Waits for the values themselves and not just for two filled rows. The size is tested first,
    // since the elements are read after it.
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        values = DependentValues(controller->GetCalculationDataSet(kSolution, later));
        return values.size() == 2 && std::abs(values[0] - 0.1) < 1e-12 &&
               std::abs(values[1] - 0.3) < 1e-12;
    })) << values.size();
    // Opening a document saved in another language leaves both their names.
    QDomDocument dom;
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    dom.appendChild(workspace);
    controller->Save(workspace);
    // Both flags hold just for the load and are cleared straight after it, because the new line
    // given below is to be handled as in normal use.
    opening = true;
    otherLanguage = true;
    controller->Load(workspace);
    opening = false;
    otherLanguage = false;
    ZDataRepository* repository = ZDataRepository::Instance();
    // The names are compared with those built from the run numbers, so two calculations left with
    // one common name would fail.
    EXPECT_EQ(repository->FindDataSource(first)->GetLongName(),
              controller->ConcentrationCalculationName(kSolution, kAnalysis));
    EXPECT_EQ(repository->FindDataSource(second)->GetLongName(),
              controller->ConcentrationCalculationName(kSolution, later));
    // Both follow a new line.
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 2.5, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    ExpectConcentrations(absorbances, 2.5, 0.05);
    EXPECT_TRUE(TestSupport::WaitUntil([&] {
        values = DependentValues(controller->GetCalculationDataSet(kSolution, later));
        return values.size() == 2 && std::abs(values[0] - 0.05) < 1e-12 &&
               std::abs(values[1] - 0.15) < 1e-12;
    }));
}

TEST_F(CalculationValues, ALanguageWithADecimalCommaComputesTheSameConcentrations)
{
    // Must outlive its use as the provider: the settings hold a pointer to this local object until
    // nullptr is set below.
    TestSupport::FixedSystemLocale comma;
    comma.info = TestSupport::EnglishUnitedStatesLocale();
    comma.info.decimalSeparator = QStringLiteral(",");
    comma.info.thousandSeparator = QStringLiteral(".");
    // The list separator is changed too, because a comma can't serve both as decimal sign and
    // between the items of a list.
    comma.info.listSeparator = QStringLiteral(";");
    ZLocaleSettings::Instance().SetSystemLocaleProvider(&comma);
    // Has the settings look at the system locale again; the next line checks that the comma has
    // arrived, without which the test would prove nothing.
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), true);
    ASSERT_EQ(ZLocaleSettings::Instance().GetDecimalPoint(), QStringLiteral(","));
    StartCalculator();
    StartWithAbsorbances(absorbances);
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 1.25, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    // Kept in a variable and checked at the end, so that the normal locale is put back even if no
    // calculation was made.
    const bool made = !controller->CreateConcentrationCalculation(kSolution, kAnalysis).isNull();
    const QString term = controller->BuildConcentrationExpression(1.25, 0.05, kAnalysis, true);
    if (made)
        ExpectConcentrations(absorbances, 1.25, 0.05);
    ZLocaleSettings::Instance().SetSystemLocaleProvider(nullptr);
    ZLocaleSettings::Instance().FindLanguageFiles(QStringLiteral("enu"), false);
    EXPECT_TRUE(made);
    // The formula is written with the decimal sign of the language. A point here wouldn't be read
    // as a decimal sign by a calculator that expects a comma.
    EXPECT_TRUE(term.endsWith(QStringLiteral(" - 0,05) / 1,25"))) << term.toStdString();
}

TEST_F(CalculationValues, TokensNameTheComputedSetsOfTheCalculationsFound)
{
    StartCalculator();
    StartWithAbsorbances(absorbances);
    // Filled with a run and a token that don't belong, to show below that an answer replaces what
    // the lists held.
    QVector<ZData::ZRunNumber> runs{99};
    QVector<ZDataToken> tokens{ZDataToken()};
    ZDataToken token;
    // Without an entry nothing is answered and nothing is made.
    EXPECT_FALSE(controller->GetConcentrationCalculations(kSolution, runs, tokens));
    EXPECT_FALSE(controller->GetCalculationToken(kSolution, kAnalysis, token));
    // Asking must not leave an entry behind for the solution.
    EXPECT_TRUE(controller->SolutionRunInfoMap().isEmpty());

    const QUuid calculation = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(calculation.isNull());
    ASSERT_TRUE(controller->GetCalculationToken(kSolution, kAnalysis, token));
    // A token has two parts: the id of the calculation and, compared next, the id of the set with
    // its computed values.
    EXPECT_EQ(token.EUID(), calculation);
    ZData::IDataInfo* set = controller->GetCalculationDataSet(kSolution, kAnalysis);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(token.DataSetID(), set->GetDataSetID());
    ASSERT_TRUE(controller->GetConcentrationCalculations(kSolution, runs, tokens));
    EXPECT_EQ(runs, QVector<ZData::ZRunNumber>{kAnalysis});
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].DataSetID(), set->GetDataSetID());
    // Run 6 has no calculation; the solution's entry alone isn't enough for a token.
    EXPECT_FALSE(controller->GetCalculationToken(kSolution, kAnalysis + 1, token));

    // A calculation whose measurement is gone is left out.
    ASSERT_TRUE(ZDataRepository::Instance()->DeleteDataSource(calculation, false));
    // The solution's entry outlives the deleted measurement, so the lookup has to check that the
    // measurement still exists.
    EXPECT_FALSE(controller->GetCalculationToken(kSolution, kAnalysis, token));
    // Still true, because the solution has an entry; that nothing is left in it shows in the empty
    // lists.
    EXPECT_TRUE(controller->GetConcentrationCalculations(kSolution, runs, tokens));
    EXPECT_TRUE(runs.isEmpty());
    EXPECT_TRUE(tokens.isEmpty());
}

// ---- deleting runs ----

// Stands in for the run legend: tells the controller of a deleted solution set as the legend
// does, and keeps the deletions seen in the order they came ("known 10001", "run 4",
// "calculation 5").
class DeletionLog : public ZEventHandlerHost {
public:
    explicit DeletionLog(SpectrometerController& controller) : m_controller(controller) {}
    void Watch(const QUuid& measurementId, const QString& label)
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(measurementId);
        ASSERT_NE(measurement, nullptr) << label.toStdString();
        m_labels[measurement] = label;
        // Listens to the measurement as a whole, so deletions of its other sets are logged too,
        // told apart by their group numbers.
        measurement->DataSetDeleted.AddDelegate(this, &DeletionLog::OnDataSetDeleted);
    }
    void WatchSource(const QUuid& id, const QString& label)
    {
        ZData::IDataSource* source = ZDataRepository::Instance()->FindDataSource(id);
        ASSERT_NE(source, nullptr) << label.toStdString();
        m_sourceLabels[source] = label;
        source->DataSourceDeleted.AddDelegate(this, &DeletionLog::OnSourceDeleted);
    }
    // The solution's set of the spectra the solution legend shows: its deletion is told to the
    // controller, as the legend tells it.
    void WatchSolution(const QUuid& measurementId, const QUuid& setId)
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(measurementId);
        ASSERT_NE(measurement, nullptr);
        m_solutionSet = setId;
        // No label is stored for this measurement, so the deletion of other spectra in it isn't
        // logged unless Watch was called for it as well.
        measurement->DataSetDeleted.AddDelegate(this, &DeletionLog::OnDataSetDeleted);
    }

    QStringList lines;

private:
    void OnDataSetDeleted(ZData::IDataMeasurement* measurement, ZData::ZDataSetDeletedEventArgs& args)
    {
        // Without the set there is no group number to log and nothing to hand to the controller.
        if (!args.dataSet)
            return;
        // Compared before the labels are looked at: the solution's set is passed on and not
        // logged, so the log lists what goes as a consequence.
        if (args.dataSetId == m_solutionSet) {
            m_controller.OnRunDataSetDeleted(measurement, args.dataSet, 2);
            return;
        }
        if (m_labels.contains(measurement))
            lines.append(m_labels.value(measurement) + QStringLiteral(" ") +
                         QString::number(args.dataSet->GetDataGroupNumber()));
    }
    void OnSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs&)
    {
        // A calculation is a source of its own, so its label is enough and no number is added.
        lines.append(m_sourceLabels.value(source));
    }

    SpectrometerController& m_controller;
    QMap<ZData::IDataMeasurement*, QString> m_labels;
    QMap<ZData::IDataSource*, QString> m_sourceLabels;
    QUuid m_solutionSet;
};

// Records one solution, one concentration run and two Time runs that belong to it, through the
// pages in the order a user would visit them.
class RunDeletion : public SolutionRuns {
protected:
    void SetUp() override
    {
        SolutionRuns::SetUp();
        StartCalculator();
        StartConnected();
        MakeNewExperimentConcentrations();
        // Fluorescence at 405 nm needs no calibration before recording.
        ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab);
        solution = RecordRunWithData();
        // The later runs are tied to the solution selected on the page, so this has to come before
        // the Concentration and Time pages record.
        pages.page.selectedRun = solution;
        ShowPage(SpectrometerTypes::ConcentrationPage, SpectrometerTypes::Fluorescence405Tab);
        concentration = RecordRunWithData();
        ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
        // Resuming is off and each recording starts a run, so the two Time runs have numbers and
        // calculations of their own.
        controller->SetResumeRun(false, 0);
        firstTime = RecordRunWithData();
        secondTime = RecordRunWithData();
        // The calculations are kept by the number of their Time run. A missing one gives a null id
        // here, which the tests that need it check first.
        const auto info = controller->SolutionRunInfoMap().value(solution);
        firstCalculation = info.calculations.value(firstTime);
        secondCalculation = info.calculations.value(secondTime);
    }
    bool RunExists(ZData::ZRunNumber run)
    {
        return Control().GetRunNumbers().contains(int(run));
    }
    QUuid SpectrumSet(ZData::ZRunNumber run) const
    {
        ZData::IDataMeasurement* spectra = Measurement(controller->IntensitySpectrumID());
        ZData::IDataInfo* set = spectra ? spectra->FindDataSetInfo(1, int(run)) : nullptr;
        // A run without spectra gives a null id instead of a crash on a null set.
        return set ? set->GetDataSetID() : QUuid();
    }

    ZData::ZRunNumber solution = 0;
    ZData::ZRunNumber concentration = 0;
    ZData::ZRunNumber firstTime = 0;
    ZData::ZRunNumber secondTime = 0;
    QUuid firstCalculation;
    QUuid secondCalculation;
};

TEST_F(RunDeletion, ASolutionTakesItsGroupConcentrationRunCalculationsAndTimeRunsWithIt)
{
    int group = 0;
    ASSERT_TRUE(controller->GetConcGroupNum(solution, group));
    // The group is the solution's run number plus 10000, so solution 1 has group 10001.
    ASSERT_EQ(group, int(solution) + 10000);
    ASSERT_FALSE(firstCalculation.isNull());
    ASSERT_FALSE(secondCalculation.isNull());
    ASSERT_NE(UserSet(controller->ConcentrationID(), group), nullptr);
    ASSERT_NE(UserSet(controller->UnknownConcentrationID(), group), nullptr);

    // The listeners are in place before the deletion, and while the sets and calculations still
    // exist to be listened to.
    DeletionLog log(*controller);
    log.Watch(controller->ConcentrationID(), QStringLiteral("known"));
    log.Watch(controller->UnknownConcentrationID(), QStringLiteral("unknown"));
    log.Watch(controller->IntensityID(), QStringLiteral("run"));
    log.WatchSource(firstCalculation, QStringLiteral("first calculation"));
    log.WatchSource(secondCalculation, QStringLiteral("second calculation"));
    log.WatchSolution(controller->IntensitySpectrumID(), SpectrumSet(solution));

    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab);
    // The first of two steps: the solution's entry leaves the map, but runs and calculations stay
    // until the solution's set is reported deleted.
    controller->PrepareSolutionRunDeletion(SpectrumSet(solution));
    // Noted, not yet done: the data layer has not deleted the solution.
    EXPECT_FALSE(controller->SolutionRunInfoMap().contains(solution));
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(RunExists(concentration));
    EXPECT_NE(ZDataRepository::Instance()->FindDataSource(firstCalculation), nullptr);

    // Made after the preparation, so it holds the signals of the deletion alone.
    SignalLog emitted(*controller);
    controller->SetExperimentModified(false);
    // The second step. Deleting the run deletes its set of spectra; the log passes that on to the
    // controller, which then removes what depended on the solution.
    Control().DeleteRun(ExperimentControls::ZExperimentControl::RunId(int(solution)), false, 1);
    const QString g = QString::number(group);
    // The order is part of what is tested: the two concentration sets, the concentration run, both
    // calculations and then the Time runs, so each calculation goes before the run it reads from.
    EXPECT_EQ(log.lines,
              (QStringList{"known " + g, "unknown " + g,
                           QStringLiteral("run %1").arg(concentration), "first calculation",
                           "second calculation", QStringLiteral("run %1").arg(firstTime),
                           QStringLiteral("run %1").arg(secondTime)}));
    // One signal for the solution, although three more runs go with it.
    EXPECT_EQ(emitted.CountPrefix(QStringLiteral("solution deleted")), 1)
        << emitted.lines.join('|').toStdString();
    EXPECT_TRUE(controller->IsExperimentModified());
    for (ZData::ZRunNumber run : {solution, concentration, firstTime, secondTime})
        EXPECT_FALSE(RunExists(run)) << run;
    EXPECT_EQ(ZDataRepository::Instance()->FindDataSource(secondCalculation), nullptr);
}

TEST_F(RunDeletion, ATimeRunsConcentrationLooksLikeItsRun)
{
    for (ZData::ZRunNumber run : {firstTime, secondTime}) {
        SCOPED_TRACE(run);
        ZData::IDataMeasurement* intensity = Measurement(controller->IntensityID());
        // The reading and the concentration of a Time run are different sets in different sources;
        // the run number is what links them.
        ZData::IDataInfo* reading = intensity ? intensity->FindDataSetInfo(1, int(run)) : nullptr;
        ZData::IDataInfo* concentrationSet = controller->GetCalculationDataSet(solution, run);
        ASSERT_NE(reading, nullptr);
        ASSERT_NE(concentrationSet, nullptr);
        ASSERT_NE(reading->GetDataSymbol(), nullptr);
        ASSERT_NE(concentrationSet->GetDataSymbol(), nullptr);
        // Compares the symbols by value; comparing the pointers would say nothing about how they
        // look.
        EXPECT_TRUE(*concentrationSet->GetDataSymbol() == *reading->GetDataSymbol());
    }
}

TEST_F(RunDeletion, ATimeRunReleasesOnlyItsOwnCalculation)
{
    ASSERT_FALSE(firstCalculation.isNull());
    // The Time page's solution owns the run.
    controller->ReleaseAnalysisRunCalculation(SpectrumSet(firstTime));
    EXPECT_EQ(ZDataRepository::Instance()->FindDataSource(firstCalculation), nullptr);
    // The solution's other Time run must keep its calculation.
    EXPECT_NE(ZDataRepository::Instance()->FindDataSource(secondCalculation), nullptr);
    auto info = controller->SolutionRunInfoMap().value(solution);
    // The entry is trimmed, not dropped: the second run's calculation is still listed under the
    // solution.
    EXPECT_EQ(info.calculations.keys(), QList<ZData::ZRunNumber>{secondTime});

    // Without a solution picked the owner is found by its calculations.
    pages.page.selectedRun = 0;
    // With no run selected the controller can't ask the page for the solution and has to find the
    // one whose calculations hold this run.
    controller->ReleaseAnalysisRunCalculation(SpectrumSet(secondTime));
    EXPECT_EQ(ZDataRepository::Instance()->FindDataSource(secondCalculation), nullptr);
    // An absent entry would also read as empty here; the check at the end of the test shows that
    // the solution still has one.
    EXPECT_TRUE(controller->SolutionRunInfoMap().value(solution).calculations.isEmpty());
    // A set of no run, or of a run without a calculation, changes nothing.
    controller->ReleaseAnalysisRunCalculation(QUuid::createUuid());
    // The concentration run has spectra, so its set is found, but no calculation belongs to it.
    controller->ReleaseAnalysisRunCalculation(SpectrumSet(concentration));
    EXPECT_TRUE(controller->SolutionRunInfoMap().contains(solution));
}

// The graph of the standards reads a concentration run's readings against the known
// concentrations of its solution's group (the set its table shows), not the new experiment's.
TEST_F(RunDeletion, AConcentrationRunsReadingsStandAtItsSolutionsStandards)
{
    int group = 0;
    ASSERT_TRUE(controller->GetConcGroupNum(solution, group));
    // Asked for by group number, as the table does. It must differ from the set of the new
    // experiment, or the cases below couldn't tell which of the two was used.
    const QUuid own = controller->GetConcentrationToken(ZData::ZRunNumber(group)).DataSetID();
    ASSERT_FALSE(own.isNull());
    ASSERT_NE(own, controller->GetConcentrationToken(0).DataSetID());
    // Gives the token of a run's set, or an empty one if the set is missing; the loop asserts that
    // the token isn't empty, so a missing set fails instead of passing as a case without
    // standards.
    const auto readings = [&](const QUuid& measurement, ZData::ZRunNumber run) {
        ZData::IDataInfo* set = Measurement(measurement)->FindDataSetInfo(1, int(run));
        return set ? set->GetDataToken() : ZDataToken();
    };
    // A null id for the standards means that none apply: Time runs, the solution's own spectrum
    // and a token for a whole measurement don't belong to a concentration run.
    const struct {
        const char* data;
        ZDataToken token;
        QUuid standards;
    } cases[] = {
        {"the concentration run's readings", readings(controller->IntensityID(), concentration),
         own},
        {"the concentration run's spectra",
         readings(controller->IntensitySpectrumID(), concentration), own},
        {"a Time run's readings", readings(controller->IntensityID(), firstTime), QUuid()},
        {"the solution's spectrum", readings(controller->IntensitySpectrumID(), solution), QUuid()},
        {"a whole measurement",
         controller->GetMeasurementToken(SpectrometerTypes::Intensity, false), QUuid()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        ASSERT_FALSE(c.token.EUID().isNull());
        const ZDataToken standards = controller->GetStandardsToken(c.token);
        EXPECT_EQ(standards.DataSetID(), c.standards);
        // Both parts of the token are checked, so where no standards apply it mustn't name the
        // concentration measurement without a set.
        EXPECT_EQ(standards.EUID(), c.standards.isNull() ? QUuid() : controller->ConcentrationID());
    }
}

} // namespace
} // namespace ControllerTest
