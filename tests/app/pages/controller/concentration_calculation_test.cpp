// The concentration calculation of a Time-page run: its name by the runs' numbers, its text that
// inverts the solution run's line, and its rewriting when the line changes.
#include "calculator/expressions/calc_manager.h"
#include "calculator/parser/expression_access.h"
#include "calculator/parser/scope_container_interface.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "foundation/data_token.h"
#include "foundation/number_formatter.h"
#include "tests/app/pages/controller/controller_fixture.h"

#include <QDomDocument>
#include <QDomElement>

#include <limits>
#include <utility>

namespace ControllerTest {
namespace {

constexpr ZData::ZRunNumber kSolution = 3;
constexpr ZData::ZRunNumber kAnalysis = 5;

class ConcentrationCalculation : public ControllerFixture {
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        RegisterMeasurementClasses();
        ZCalcManager::CreateInstance();
        ZCalcManager::GetInstance()->Clear();
        MakeController();
        PrepareNewExperiment();
        AddRun(kSolution);
        analysisRunId = AddRun(kAnalysis);
    }
    void TearDown() override
    {
        // The calculator's lines go before the sources they compute.
        ZCalcManager::DestroyInstance();
        ControllerFixture::TearDown();
    }
    void Write(ZData::ZRunNumber run, SpectrometerController::RunParameter parameter,
               const QVariant& value)
    {
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        parameters->SetParameterValue(parameters->GetRunId(run),
                                      controller->RunParameterId(parameter), value, true);
    }
    ZCalcParserLib::ICalculationExpressionAccess* Line(const QUuid& id)
    {
        ZCalcParserLib::ICalculationScopeContainer* scope =
            ZCalcManager::GetInstance()->GetScopeContainer(1);
        const int index = scope ? scope->IndexOfSource(id) : -1;
        return index >= 0 ? scope->GetExpressionAccess(index) : nullptr;
    }
    QString Reference(const QUuid& source) const
    {
        return QStringLiteral("[") + QChar(0x1A) + source.toString() + QChar(0x1D) +
               analysisRunId.toString() + QChar(0x1A) + QStringLiteral("]");
    }

    QUuid analysisRunId;
};

TEST_F(ConcentrationCalculation, TheTermInvertsTheLineWithoutDividingByZero)
{
    const QString ref = Reference(controller->AbsorbanceID());
    const struct {
        double slope;
        double intercept;
        QString term;
    } cases[] = {
        {0.5, 0.0, ref + QStringLiteral(" / 0.5")},
        {1.25, 0.05, QStringLiteral("(") + ref + QStringLiteral(" - 0.05) / 1.25")},
        {0.0, 0.05, QStringLiteral("(") + ref + QStringLiteral(" - 0.05) / 0.0001")},
        {1.25, -0.02, QStringLiteral("(") + ref + QStringLiteral(" - -0.02) / 1.25")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        EXPECT_EQ(controller->BuildConcentrationExpression(c.slope, c.intercept, kAnalysis, true),
                  c.term);
    }
    // A fluorescence solution is read at its intensity.
    EXPECT_EQ(controller->BuildConcentrationExpression(0.5, 0.0, kAnalysis, false),
              Reference(controller->IntensityID()) + QStringLiteral(" / 0.5"));
}

TEST_F(ConcentrationCalculation, TheNameTakesTheRunsNumbersWithinTheirKinds)
{
    EXPECT_EQ(controller->ConcentrationCalculationName(kSolution, kAnalysis),
              QStringLiteral("ConcCalcForSoln_3Run_5"));
    Write(kSolution, SpectrometerController::SpecRunNumParam, 1);
    Write(kAnalysis, SpectrometerController::SpecRunNumParam, 3);
    EXPECT_EQ(controller->ConcentrationCalculationName(kSolution, kAnalysis),
              QStringLiteral("ConcCalcForSoln1Run3"));
}

TEST_F(ConcentrationCalculation, ARunWithoutItsNumberStillGetsAWorkingCalculation)
{
    Write(kSolution, SpectrometerController::SpecMeasTypeParam, 1);
    const QUuid id = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(id.isNull());
    ZCalcParserLib::ICalculationExpressionAccess* line = Line(id);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetName(false), QStringLiteral("ConcCalcForSoln_3Run_5"));
    ZData::IDataSource* calculated = ZDataRepository::Instance()->FindDataSource(id);
    ASSERT_NE(calculated, nullptr);
    EXPECT_EQ(calculated->GetLongName(), QStringLiteral("ConcCalcForSoln_3Run_5"));
    const auto info = controller->SolutionRunInfoMap().value(kSolution);
    EXPECT_EQ(info.calculations.value(kAnalysis), id);
    // A new record starts on the identity line, with no source for it.
    EXPECT_EQ(info.slope, 1.0);
    EXPECT_EQ(info.intercept, 0.0);
    EXPECT_EQ(info.source, -1);
}

TEST_F(ConcentrationCalculation, AChangedLineRewritesTheCalculationInPlace)
{
    Write(kSolution, SpectrometerController::SpecMeasTypeParam, 1);
    const QUuid id = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(id.isNull());
    // The user may rename the line; a rewrite keeps that name.
    ZDataRepository::Instance()->FindDataSource(id)->SetLongName(QStringLiteral("Sample"));
    const QString before = Line(id)->GetText(0);
    EXPECT_FALSE(before.contains(QStringLiteral("2.5"))) << before.toStdString();

    controller->SetSolutionRunSlopeAndIntercept(kSolution, 2.5, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    controller->UpdateConcentrationCalculations(kSolution);
    ZCalcParserLib::ICalculationExpressionAccess* line = Line(id);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetName(false), QStringLiteral("Sample"));
    EXPECT_EQ(Line(id), line);
    const QString after = line->GetText(0);
    EXPECT_TRUE(after.contains(QStringLiteral("2.5"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("0.05"))) << after.toStdString();
}

TEST_F(ConcentrationCalculation, TheLineIsStoredOnceAndTheSameLineFromElsewhereChangesNothing)
{
    SignalLog log(*controller);
    double slope = 7.0, intercept = 7.0;
    auto source = SpectrometerTypes::SlopeInterceptSource(7);
    EXPECT_FALSE(controller->GetSolutionRunSlopeAndIntercept(kSolution, slope, intercept, source));
    EXPECT_EQ(slope, 7.0);

    controller->SetSolutionRunSlopeAndIntercept(kSolution, 1.25, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 1.25, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(0));
    ASSERT_TRUE(controller->GetSolutionRunSlopeAndIntercept(kSolution, slope, intercept, source));
    EXPECT_EQ(slope, 1.25);
    EXPECT_EQ(intercept, 0.05);
    EXPECT_EQ(int(source), 1);
    EXPECT_EQ(log.CountPrefix(QStringLiteral("slope")), 1) << log.lines.join('|').toStdString();
}

// A line that is no number, or whose numbers are absurd, is refused from a document and from
// the user alike: the calculations of a Time run never divide through "nan" or "inf".
TEST_F(ConcentrationCalculation, ALineNoConcentrationCanBeComputedThroughIsRefused)
{
    Write(kSolution, SpectrometerController::SpecMeasTypeParam, 1);
    const QUuid id = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(id.isNull());
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 2.5, 0.05,
                                                SpectrometerTypes::SlopeInterceptSource(1));
    const QString kept = Line(id)->GetText(0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double slope;
        double intercept;
    } refused[] = {{nan, 0.0}, {inf, 0.0}, {-inf, 0.0}, {1.0, nan},  {1.0, inf},
                   {9e307, 0.0}, {1e-320, 0.0}, {1e-300, 0.0}, {1.0, 1e300}};
    for (const auto& c : refused) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.slope).arg(c.intercept).toStdString());
        EXPECT_FALSE(IsUsableLine(c.slope, c.intercept));
        controller->SetSolutionRunSlopeAndIntercept(kSolution, c.slope, c.intercept,
                                                    SpectrometerTypes::SlopeInterceptSource(1));
        double slope = 0.0, intercept = 0.0;
        auto source = SpectrometerTypes::SlopeInterceptSource(7);
        ASSERT_TRUE(
            controller->GetSolutionRunSlopeAndIntercept(kSolution, slope, intercept, source));
        EXPECT_EQ(slope, 2.5);
        EXPECT_EQ(intercept, 0.05);
        EXPECT_EQ(Line(id)->GetText(0), kept);
    }
    for (const auto& usable : {std::pair{0.0, 0.0}, std::pair{1e-6, -3.0}, std::pair{-4e5, 2e5}})
        EXPECT_TRUE(IsUsableLine(usable.first, usable.second));

    // From a document: the solution keeps its calculations and has no line.
    for (const char* text : {"nan", "inf", "-inf", "1e300", "1e-300"}) {
        SCOPED_TRACE(text);
        QDomDocument document;
        QDomElement workspace = document.createElement(QStringLiteral("Workspace"));
        document.appendChild(workspace);
        controller->Save(workspace);
        QDomElement info = workspace.firstChildElement(QStringLiteral("Controller"))
                               .firstChildElement(QStringLiteral("SolutionRunInfoMap"))
                               .firstChildElement(QStringLiteral("SolutionRunInfo"));
        ASSERT_FALSE(info.isNull());
        info.setAttribute(QStringLiteral("Slope"), QLatin1String(text));
        info.setAttribute(QStringLiteral("Source"), 1);
        controller->Load(workspace);
        const auto loaded = controller->SolutionRunInfoMap().value(kSolution);
        EXPECT_EQ(loaded.slope, 1.0);
        EXPECT_EQ(loaded.intercept, 0.0);
        EXPECT_EQ(loaded.source, -1);
        EXPECT_EQ(loaded.calculations.value(kAnalysis), id);
        controller->UpdateConcentrationCalculations(kSolution);
        const QString written = Line(id)->GetText(0);
        EXPECT_FALSE(written.contains(QStringLiteral("nan")) ||
                     written.contains(QStringLiteral("inf")))
            << written.toStdString();
    }
}

// Standards that no longer give a line take the line of their fit away: the solution computes
// with the default line again and says so, until the fit gives a line again. A typed line, and a
// solution without a line, stay as they are.
TEST_F(ConcentrationCalculation, AFitsLineGoesWhenTheStandardsGiveNoneATypedLineStays)
{
    Write(kSolution, SpectrometerController::SpecMeasTypeParam, 1);
    const QUuid id = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(id.isNull());
    const QString defaultText = Line(id)->GetText(0);
    const struct {
        const char* name;
        int source; // the line's source before, -2 for no line at all
        double slope;
        bool dropped;
    } cases[] = {{"fitted", SpectrometerTypes::SlopeInterceptFromFit, 2.5, true},
                 {"typed", SpectrometerTypes::SlopeInterceptEntered, 3.5, false},
                 {"none", -2, 1.0, false}};
    constexpr ZData::ZRunNumber kOther = 9;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZData::ZRunNumber run = c.source == -2 ? kOther : kSolution;
        if (c.source != -2) {
            controller->SetSolutionRunSlopeAndIntercept(
                run, c.slope, 0.05, SpectrometerTypes::SlopeInterceptSource(c.source));
            ASSERT_NE(Line(id)->GetText(0), defaultText);
        }
        SignalLog log(*controller);
        controller->DropSolutionRunFitLine(run);
        double slope = 7.0, intercept = 7.0;
        auto source = SpectrometerTypes::SlopeInterceptSource(7);
        const bool held =
            controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source);
        EXPECT_EQ(held, c.source != -2);
        EXPECT_EQ(log.CountPrefix(QStringLiteral("slope")), c.dropped ? 1 : 0)
            << log.lines.join('|').toStdString();
        if (c.dropped) {
            EXPECT_EQ(slope, 1.0);
            EXPECT_EQ(intercept, 0.0);
            EXPECT_EQ(int(source), SpectrometerTypes::NoSlopeIntercept);
            EXPECT_EQ(Line(id)->GetText(0), defaultText);
            // The fit's line comes back as soon as the standards give it again.
            controller->SetSolutionRunSlopeAndIntercept(run, 2.5, 0.05,
                                                        SpectrometerTypes::SlopeInterceptFromFit);
            ASSERT_TRUE(
                controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source));
            EXPECT_EQ(int(source), SpectrometerTypes::SlopeInterceptFromFit);
            EXPECT_NE(Line(id)->GetText(0), defaultText);
        } else if (held) {
            EXPECT_EQ(slope, c.slope);
            EXPECT_EQ(int(source), c.source);
        }
    }
}

TEST_F(ConcentrationCalculation, TheAnalysisRunsOfASolutionAreFoundByRunAndByCalculation)
{
    QVector<ZData::ZRunNumber> runs{99};
    QList<QUuid> runIds{QUuid::createUuid()};
    // Queries never make an entry.
    EXPECT_FALSE(controller->GetAnalysisRuns(kSolution, runs, runIds));
    controller->SetSolutionRunSlopeAndIntercept(kSolution, 2.0, 0.0,
                                                SpectrometerTypes::SlopeInterceptSource(0));
    // An entry without calculations leaves the lists as they were.
    EXPECT_TRUE(controller->GetAnalysisRuns(kSolution, runs, runIds));
    EXPECT_EQ(runs, QVector<ZData::ZRunNumber>{99});

    const ZData::ZRunNumber later = 8;
    const QUuid laterId = AddRun(later);
    const QUuid second = controller->CreateConcentrationCalculation(kSolution, later);
    const QUuid first = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    ASSERT_TRUE(controller->GetAnalysisRuns(kSolution, runs, runIds));
    EXPECT_EQ(runs, (QVector<ZData::ZRunNumber>{kAnalysis, later}));
    EXPECT_EQ(runIds, (QList<QUuid>{analysisRunId, laterId}));

    ZData::ZRunNumber run = 0;
    QUuid runId;
    ASSERT_TRUE(controller->FindConcentrationCalculation(second, run, runId));
    EXPECT_EQ(run, later);
    EXPECT_EQ(runId, laterId);
    EXPECT_FALSE(controller->FindConcentrationCalculation(QUuid::createUuid(), run, runId));
    EXPECT_EQ(controller->SolutionRunInfoMap().keys(), QList<ZData::ZRunNumber>{kSolution});
}

TEST_F(ConcentrationCalculation, AnOlderDocumentsMeasurementsAndCalculationsTakeThreeDecimals)
{
    Write(kSolution, SpectrometerController::SpecMeasTypeParam, 1);
    const QUuid concentration = controller->CreateConcentrationCalculation(kSolution, kAnalysis);
    ASSERT_FALSE(concentration.isNull());
    ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataMeasurement* users = repository->CreateCalculationMeasurement(QStringLiteral("Other"));
    ASSERT_TRUE(repository->AddDataSource(users));
    const QUuid other = users->GetEUID();
    ZDataToken notes;
    repository->CreateUserEnteredDataMeasurement(notes, QStringLiteral("Notes"), 1, 0);
    ZData::IDataSource* unrelated = repository->FindDataSource(notes.EUID());
    ASSERT_NE(unrelated, nullptr);

    ASSERT_FALSE(controller->CreateConcentrationDataSet(10003).isNull());
    ASSERT_FALSE(controller->CreateUnknownConcentrationSet(10003).isNull());

    // As an older release left them.
    const QList<QUuid> repaired = {concentration, other, controller->ConcentrationID(),
                                   controller->UnknownConcentrationID()};
    for (const QUuid& id : repaired + QList<QUuid>{unrelated->GetEUID()}) {
        ZData::IDataSource* source = repository->FindDataSource(id);
        ASSERT_NE(source, nullptr);
        ZNumberFormatter formatter = source->GetNumberFormatter();
        formatter.SetOutputFormatMode(ZNumberFormatter::SignificantFiguresMode);
        formatter.SetFixedDecimals(6);
        source->SetNumberFormatter(formatter);
    }

    controller->ApplyConcentrationNumberFormats();
    for (const QUuid& id : repaired) {
        const ZNumberFormatter formatter = repository->FindDataSource(id)->GetNumberFormatter();
        EXPECT_EQ(formatter.GetOutputFormatMode(), int(ZNumberFormatter::FixedDecimalsMode))
            << id.toString().toStdString();
        EXPECT_EQ(formatter.GetFixedDecimals(), 3) << id.toString().toStdString();
    }
    // Measurements that are neither the controller's nor calculations keep theirs.
    const ZNumberFormatter kept =
        repository->FindDataSource(unrelated->GetEUID())->GetNumberFormatter();
    EXPECT_EQ(kept.GetOutputFormatMode(), int(ZNumberFormatter::SignificantFiguresMode));
    EXPECT_EQ(kept.GetFixedDecimals(), 6);
}

} // namespace
} // namespace ControllerTest
