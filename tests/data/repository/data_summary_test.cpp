// Data-summary queries: the definition tree, the sources each node takes under the visibility,
// type and exclusion filters, sensors, groups, videos and data sets, and the text dump.
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/repository/calculation_expression.h"
#include "data/repository/data_set.h"
#include "data/repository/data_summary.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/log_capture.h"

#include <limits>

namespace {

using namespace RunTest;

// A calculator expression that only says whether it reads data sources.
class BoundExpression : public ZCalculationSupport::ICalculationExpression {
public:
    explicit BoundExpression(bool bound) : m_bound(bound) {}
    int EvaluateAt(ZDataValue, ZDataValue&) override { return 0; }
    bool GetImmediateValue(bool&, ZDataValue&) override { return false; }
    bool SuggestFormatter(ZNumberFormatter&) override { return false; }
    bool IsDataBound() const override { return m_bound; }

private:
    bool m_bound;
};

class TestVideo : public ZData::IVideo {
public:
    explicit TestVideo(QString name) : m_name(std::move(name)) {}
    QString GetName() const override { return m_name; }

private:
    QString m_name;
};

// A video-analysis measurement of one video.
class AnalysisMeasurement : public LoggedMeasurement, public ZData::IVideoAnalysisLinks {
public:
    AnalysisMeasurement(QStringList& log, const QString& tag, ZData::IVideo* video)
        : LoggedMeasurement(log, tag, 1009, true), video(video)
    {
    }
    ZData::IVideo* GetAnalysedVideo() const override { return video; }

    ZData::IVideo* video;
};

class DataSummaryTest : public RunFixture {
protected:
    // The calculations hold the expressions: the sources go first.
    ~DataSummaryTest() override { ZDataRepository::Shutdown(); }

    BoundExpression bound{true};
    BoundExpression free{false};

    // The answer to a definition whose root asks for the children given.
    QString Query(const ZDataSummaryDefinition& definition, int visibility = 0,
                  qint32 genericType = -1, qint32 unit = -1, const QList<qint32>& excluded = {},
                  int dataSetFilter = 1)
    {
        ZDataSummary result;
        repository->ConstructDataSummaryGroup(result, definition, visibility, dataSetFilter,
                                              genericType, unit, excluded);
        return ZDataSummary::Dump(result);
    }
    // The source names of the type-11 children of the root, in order.
    QStringList Listed(int visibility, qint32 genericType = -1, qint32 unit = -1,
                       const QList<qint32>& excluded = {})
    {
        ZDataSummaryDefinition definition;
        definition.AddEntry(11);
        const QString dump = Query(definition, visibility, genericType, unit, excluded);
        QStringList names = dump.split('\n', Qt::SkipEmptyParts);
        names.erase(
            std::remove_if(names.begin(), names.end(),
                           [](const QString& n) { return !n.startsWith(QLatin1Char('m')); }),
            names.end());
        return names;
    }
    static QString Shape(const ZDataSummaryDefinition& node)
    {
        QStringList children;
        for (int i = 0; i < node.GetCount(); ++i) {
            const ZDataSummaryDefinition* child = node.GetEntry(i);
            const QString inner = Shape(*child);
            children << QString::number(child->GetType()) +
                            (inner.isEmpty() ? QString()
                                             : QLatin1Char('(') + inner + QLatin1Char(')'));
        }
        return children.join(QLatin1Char(' '));
    }
    ZDataSource* Named(const QString& name, qint32 type, qint32 genericType = 0)
    {
        LoggedMeasurement* source = AddLogged(name, true, type);
        source->SetGenericTypeAndUnitDirect(genericType, 512, true, false, 0);
        return source;
    }
    ZData::IImmediateCalculation* Calculation(const QString& name, BoundExpression& expression)
    {
        ZData::IImmediateCalculation* calculation = repository->CreateImmediateCalculation(name);
        calculation->SetExpression(&expression);
        repository->AddDataSource(calculation);
        return calculation;
    }
};

TEST_F(DataSummaryTest, DefinitionsTakeOnlyItemTypesAndTheDefaultTreeHasItsShape)
{
    ZDataSummaryDefinition definition;
    EXPECT_EQ(definition.GetType(), 1);
    for (const qint32 type : {24, 1, 0, -3})
        EXPECT_EQ(definition.AddEntry(type), nullptr) << type;
    EXPECT_EQ(definition.GetCount(), 0);
    EXPECT_EQ(ZDataSummaryDefinition(25).GetType(), 0);
    EXPECT_EQ(definition.GetEntry(0), nullptr);

    definition.AddEntry(19);
    repository->FillDefaultSummaryDefinition(definition);
    EXPECT_EQ(Shape(definition),
              QStringLiteral("3(11) 4(11) 21(6(11 23(11))) 16(11) 17(7 8 9) 22(11) 14(11)"));

    // A node of type 0 produces nothing, whatever its children.
    ZDataSummaryDefinition nothing(0);
    nothing.AddEntry(19)->AddEntry(11);
    ZDataSummary result;
    repository->ConstructDataSummaryGroup(result, nothing, 2, 1, -1, -1, {});
    EXPECT_EQ(result.GetCount(), 0);
}

TEST_F(DataSummaryTest, VisibilityTypeUnitAndExclusionChooseTheSources)
{
    Named(QStringLiteral("mVisible"), 1007, 34);
    Named(QStringLiteral("mInvisible"), 1007, 35)->SetVisible(false);
    Named(QStringLiteral("mHidden"), 1001, 34)->SetHidden(true);
    repository->DeleteDataSource(Named(QStringLiteral("mDeleted"), 1007, 34)->GetEUID(), true);

    EXPECT_EQ(Listed(0), QStringList{"mVisible"});
    EXPECT_EQ(Listed(1), QStringList{"mInvisible"});
    EXPECT_EQ(Listed(2), (QStringList{"mVisible", "mInvisible"}));
    EXPECT_EQ(Listed(3), (QStringList{"mVisible", "mInvisible", "mHidden"}));
    EXPECT_EQ(Listed(3, 34), (QStringList{"mVisible", "mHidden"}));
    EXPECT_EQ(Listed(3, 34, 0x0203), (QStringList{"mVisible", "mHidden"})) << "unit of its group";
    EXPECT_TRUE(Listed(3, 34, 0x0300).isEmpty());
    EXPECT_EQ(Listed(3, -1, -1, {34}), QStringList{"mInvisible"});

    ZDataSource* any = repository->GetSources().last();
    EXPECT_TRUE(repository->PassesTypeAndUnitFilter(-1, nullptr, 7));
    EXPECT_FALSE(repository->PassesTypeAndUnitFilter(34, nullptr, -1));
    EXPECT_TRUE(repository->PassesTypeAndUnitFilter(34, any->GetDataSourceInterface(), 0x0201));
    EXPECT_FALSE(repository->PassesTypeAndUnitFilter(35, any->GetDataSourceInterface(), -1));
}

TEST_F(DataSummaryTest, SensorsAreListedWhenOnOrHoldingDataButNeverTheAdapters)
{
    TestSupport::FakeSensor& on = NewSensor(1500);
    TestSupport::FakeSensor& off = NewSensor(1501);
    TestSupport::FakeSensor& special = NewSensor(1502);
    special.onSpecialChannel = true;
    off.userTurnedOn = false;
    for (const int adapter : {221, 1129, 266, 2055})
        NewSensor(adapter);
    TestSupport::FakeMeasurement& temperature = NewHardware(on, QStringLiteral("mTemperature"));
    TestSupport::FakeMeasurement& offMeasurement = NewHardware(off, QStringLiteral("mLight"), 40);
    TestSupport::FakeMeasurement& extraMeasurement = NewHardware(special, QStringLiteral("mExtra"));
    Offer(temperature);
    Offer(offMeasurement);
    for (TestSupport::FakeSensor* sensor : {&sensors[3], &sensors[4], &sensors[5], &sensors[6]})
        Offer(NewHardware(*sensor, QStringLiteral("mAdapter")));
    Offer(extraMeasurement);

    ZDataSummaryDefinition all;
    all.AddEntry(2)->AddEntry(11);
    EXPECT_EQ(Query(all), QStringLiteral("Sensor 1500\n mTemperature\nSensor 1502\n mExtra\n"));
    ZDataSummaryDefinition plain;
    plain.AddEntry(3)->AddEntry(11);
    ZDataSummary result;
    repository->ConstructDataSummaryGroup(result, plain, 0, 1, -1, -1, {});
    ASSERT_EQ(result.GetCount(), 1) << "no sensor of a special channel under 3";
    EXPECT_EQ(result.GetSummaryEntry(0)->GetType(), 2) << "3 makes sensor nodes of type 2";
    EXPECT_EQ(result.GetSummaryEntry(0)->GetSensor(), &on);
    EXPECT_EQ(ZDataSummary::Dump(result), QStringLiteral("Sensor 1500\n mTemperature\n"));

    // A sensor turned off is listed while a measurement of it holds a run.
    control->BeginRun(1, 1, QString(), 1, 0.0, false, std::numeric_limits<double>::max());
    control->EndRun();
    EXPECT_EQ(Query(plain), QStringLiteral("Sensor 1500\n mTemperature\nSensor 1501\n mLight\n"));
    EXPECT_EQ(Query(plain, 0, 40), QStringLiteral("Sensor 1501\n mLight\n")) << "by generic type";

    // The sensor of special channels by its id, with the measurements of special channels.
    TestSupport::FakeSensor& extra = NewSensor(33002);
    Q_UNUSED(extra);
    ZDataSummaryDefinition fourth;
    fourth.AddEntry(4)->AddEntry(11);
    EXPECT_EQ(Query(fourth), QStringLiteral("\n mExtra\n")) << "a type-4 node has no text";
}

TEST_F(DataSummaryTest, CalculationAndConstantGroupsAppearOnlyWithWhatTheyList)
{
    ZDataSummaryDefinition definition;
    ZDataSummaryDefinition* calculations = definition.AddEntry(17);
    for (const qint32 type : {7, 8, 9, 10})
        calculations->AddEntry(type);
    const QString empty = Query(definition);
    EXPECT_EQ(empty, QStringLiteral("!Calculations!\n \n")) << "7 is always made";

    Calculation(QStringLiteral("Column"), bound);
    Named(QStringLiteral("Model"), 1005);
    Named(QStringLiteral("Calculated"), 1007);
    Calculation(QStringLiteral("Single"), free);
    EXPECT_EQ(Query(definition),
              QStringLiteral("!Calculations!\n \n  Column\n  Model\n  Calculated\n \n  Single\n"))
        << "10 waits for a constant";

    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("Mass"), ZDataValue(2.0), 0);
    EXPECT_EQ(Query(definition),
              QStringLiteral("!Calculations!\n \n  Column\n  Model\n  Calculated\n \n  Single\n"
                             " \n  Mass\n \n  Column\n  Single\n"))
        << "10 lists every immediate calculation";
    EXPECT_EQ(Query(definition, 0, -1, -1, {0}),
              QStringLiteral("!Calculations!\n \n \n \n  Mass\n \n"))
        << "9 does not consult the exclusions";
}

TEST_F(DataSummaryTest, GroupsNameTheirHeadingsAndClocksLeadTheirGroup)
{
    repository->SetClockText(QStringLiteral("Clocks"));
    Named(QStringLiteral("Typed"), 1001);
    Named(QStringLiteral("Snap"), 1010);
    ZDataSummaryDefinition definition;
    for (const qint32 type : {13, 14, 15, 16, 19, 22})
        definition.AddEntry(type)->AddEntry(11);

    EXPECT_EQ(Query(definition),
              QStringLiteral("\nClocks\n %1\n %2\n\n!User Entered Data!\n Typed\n"
                             "!Experiment Constants!\n!Histogram!\n Snap\n")
                  .arg(repository->GetMasterTime()->GetLongName(),
                       repository->GetMasterDateTime()->GetLongName()));
    ZDataSummary result;
    repository->ConstructDataSummaryGroup(result, definition, 0, 1, -1, -1, {});
    EXPECT_EQ(result.GetSummaryEntry(1)->GetSummaryEntry(0)->GetObject(),
              repository->GetMasterTime()->GetDataSourceInterface());
    EXPECT_EQ(result.GetSummaryEntry(1)->GetSummaryEntry(1)->GetObject(),
              repository->GetMasterDateTime()->GetDataSourceInterface());
    EXPECT_EQ(result.GetSummaryEntry(0)->GetGroup()->name, QStringLiteral("!Index!"));
    EXPECT_EQ(result.GetSummaryEntry(1)->GetSensor(), nullptr) << "a group carries no sensor";
}

TEST_F(DataSummaryTest, DataSetsAreListedUnderMeasurementsOnly)
{
    TestSupport::FakeSensor& sensor = NewSensor(1500);
    TestSupport::FakeMeasurement& hardware = NewHardware(sensor, QStringLiteral("Heat"));
    Offer(hardware);
    control->BeginRun(1, 1, QStringLiteral("Morning"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    control->EndRun();
    control->BeginRun(1, 2, QStringLiteral("Noon"), 1, 0.0, false,
                      std::numeric_limits<double>::max());
    control->EndRun();
    ZDataSummaryDefinition definition;
    definition.AddEntry(2)->AddEntry(11)->AddEntry(12);
    EXPECT_EQ(Query(definition), QStringLiteral("Sensor 1500\n Heat\n  Morning\n  Noon\n"));

    ZDataSummaryDefinition misplaced;
    misplaced.AddEntry(16)->AddEntry(12);
    misplaced.AddEntry(19)->AddEntry(12);
    TestSupport::LogCapture captured;
    EXPECT_EQ(Query(misplaced), QStringLiteral("!User Entered Data!\n!Experiment Constants!\n"));
    EXPECT_EQ(captured.Texts(),
              QStringList{"ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary "
                          "type 19 in data summary for data set."});
}

TEST_F(DataSummaryTest, OneVideoNodePerAnalysedVideoWithItsHiddenSources)
{
    TestVideo first(QStringLiteral("Throw"));
    TestVideo second(QStringLiteral("Swing"));
    auto add = [&](const QString& name, ZData::IVideo* video, qint32 genericType) {
        auto* analysis = new AnalysisMeasurement(log, name, video);
        analysis->SetLongName(name);
        analysis->SetGenericTypeAndUnitDirect(genericType, 512, true, false, 0);
        repository->AddDataSource(analysis);
        return analysis;
    };
    add(QStringLiteral("x"), &first, 1);
    add(QStringLiteral("y"), &first, 2);
    add(QStringLiteral("angle"), &second, 3);
    add(QStringLiteral("hidden x"), &first, 1)->SetVisible(false);
    ZDataSummaryDefinition definition;
    ZDataSummaryDefinition* video = definition.AddEntry(21)->AddEntry(6);
    video->AddEntry(11);
    video->AddEntry(23)->AddEntry(11);

    EXPECT_EQ(Query(definition),
              QStringLiteral("\n Throw\n  x\n  y\n  \n   hidden x\n Swing\n  angle\n  \n"))
        << "the hidden-sources group has no text of its own";
    EXPECT_EQ(Query(definition, 0, 2), QStringLiteral("\n Throw\n  y\n  \n"))
        << "a later measurement of the same video of the type keeps the video";
}

} // namespace
