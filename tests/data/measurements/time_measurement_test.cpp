// The time axis: the two masters and the automatic run they register, an axis made for a bundle
// that follows its master and keeps copies when the master goes, the placeholder association
// with the master, the automatic set as the merged set of the tracked sets, continued runs, and
// the run symbols in the saved form.
#include "data/measurements/time_measurement.h"

#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "datasheets/datasheet_strings.h"
#include "tests/data/measurements/axis_fixture.h"

#include <QColor>
#include <QDomDocument>

#include <gtest/gtest.h>

using namespace AxisTest;

namespace {

using NameRecorder = TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZNameChangedEventArgs&>;
using UnitRecorder = TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZUnitChangedEventArgs&>;
using FormatRecorder =
    TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZNumberFormatterChangedEventArgs&>;
using ConventionRecorder =
    TestSupport::EventRecorder<ZData::IDataSource*, ZData::ZNamingConventionEventArgs&>;

QVariant RunParameter(const QUuid& run, const QUuid& parameter)
{
    QVariant value;
    ZDataParameterManager::Instance()->ReadRunParameter(value, run, parameter);
    return value;
}

} // namespace

class TimeMeasurementTest : public AxisFixture {
protected:
    TimeMeasurementTest() { ZDataParameterManager::Create(); }
    ~TimeMeasurementTest() override { ZDataParameterManager::Destroy(); }

    // A master of the variant, found by the repository stand-in.
    std::unique_ptr<ZTimeMeasurement> MakeMaster(qint32 variant)
    {
        auto master = std::make_unique<ZTimeMeasurement>(QUuid::createUuid(), variant);
        Register(*master);
        return master;
    }

    const QUuid automatic = ZDataMeasurement::kAutomaticDataSetId;
    QUuid runId = QUuid::createUuid();
};

TEST_F(TimeMeasurementTest, TheMastersAndTheAutomaticRun)
{
    auto time = MakeMaster(ZTimeMeasurement::kTime);
    const quint32 automaticRun = quint32(-2);
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    ASSERT_TRUE(parameters->HasRunNumber(automaticRun));
    EXPECT_EQ(parameters->GetRunId(automaticRun), automatic);
    EXPECT_EQ(RunParameter(automatic, RunParameterIds::Name).toString(), QStringLiteral("!Auto!"));
    EXPECT_EQ(RunParameter(automatic, RunParameterIds::Mode).toInt(), 1);
    parameters->WriteParameterValue(automatic, RunParameterIds::Name, QStringLiteral("Mine"), true);

    auto dateTime = MakeMaster(ZTimeMeasurement::kDateTime);
    EXPECT_EQ(RunParameter(automatic, RunParameterIds::Name).toString(), QStringLiteral("Mine"))
        << "the second master writes nothing";
    EXPECT_EQ(parameters->GetRunCount(), 1);

    const struct {
        ZTimeMeasurement* master;
        qint32 kind;
        qint32 unit;
        int outputMode;
    } cases[] = {{time.get(), 1, 256, 1}, {dateTime.get(), 2, 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.master->GetIndependentKind(), c.kind);
        EXPECT_EQ(c.master->GetSourceType(), 1002);
        EXPECT_EQ(c.master->GetUnit(), c.unit);
        EXPECT_EQ(c.master->GetBaseUnit(), c.unit);
        EXPECT_EQ(c.master->GetGenericType(), 1);
        EXPECT_EQ(c.master->GetNumberFormatter().GetOutputFormatMode(), c.outputMode);
        EXPECT_TRUE(c.master->IsMaster());
        EXPECT_TRUE(c.master->IsSavedWithDocument());
        EXPECT_FALSE(c.master->IsHidden());
        EXPECT_EQ(c.master->GetSamplePeriod(), 1.0);
        // The automatic set is there, and not among the ordinary sets.
        const ZDataSet* set = c.master->GetDataSet(automatic);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetDataGroupNumber(), -2);
        EXPECT_EQ(IndependentStorageType(*set), kIndexStorage);
        EXPECT_EQ(c.master->CountDataSets(1), 0);
        EXPECT_EQ(c.master->CountDataSets(13), 1);
    }
    EXPECT_EQ(time->GetLongName(),
              ZDatasheetStrings::Instance().MeasurementNameForTag(QStringLiteral("Time")));
    EXPECT_EQ(time->GetNumberFormatter().GetFixedDecimals(), 3);
}

TEST_F(TimeMeasurementTest, ABoundAxisFollowsItsMasterAndKeepsCopiesWhenItGoes)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    master->SetLongName(QStringLiteral("Zeit"));
    ZTimeMeasurement bound(QUuid::createUuid(), ZTimeMeasurement::kTime, master.get(), nullptr);
    EXPECT_TRUE(bound.IsHidden());
    EXPECT_FALSE(bound.IsSavedWithDocument());
    EXPECT_FALSE(bound.IsMaster());
    EXPECT_EQ(bound.GetSamplePeriod(), 0.1);
    EXPECT_EQ(bound.GetLongName(), QStringLiteral("Zeit"));
    const ZDataSet* own = bound.GetDataSet(automatic);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(IndependentStorageType(*own), kIntervalStorage);
    EXPECT_EQ(own->GetIndependentVariableType(), 1);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    bound.Save(element);
    EXPECT_TRUE(element.attributes().isEmpty()) << "a bundle's axis is not saved";

    NameRecorder names(bound.NameChanged);
    UnitRecorder units(bound.UnitChanged);
    FormatRecorder formats(bound.NumberFormatterChanged);
    ConventionRecorder conventions(bound.NamingConventionChanged);
    bound.SetShortName(QStringLiteral("z"));
    EXPECT_EQ(master->GetShortName(), QStringLiteral("z")) << "set on the master";
    ASSERT_EQ(names.Count(), 1) << "announced when the master's event arrives";
    EXPECT_EQ(names.Last().args.newName, QStringLiteral("z"));
    EXPECT_EQ(names.Last().sender, static_cast<ZData::IDataSource*>(&bound));
    bound.SetUnit(257);
    EXPECT_EQ(master->GetUnit(), 257);
    EXPECT_EQ(bound.GetUnit(), 257);
    EXPECT_EQ(units.Count(), 1);
    master->SetNamingConvention(3);
    EXPECT_EQ(conventions.Count(), 1);

    ZNumberFormatter formatter = bound.GetNumberFormatter();
    formatter.SetFixedDecimals(5);
    bound.SetNumberFormatter(formatter);
    EXPECT_EQ(master->GetNumberFormatter().GetFixedDecimals(), 5);
    EXPECT_EQ(formats.Count(), 2) << "once by the axis and once forwarded from the master";

    master.reset();
    EXPECT_EQ(bound.GetMaster(), nullptr);
    EXPECT_EQ(bound.GetLongName(), QStringLiteral("Zeit"));
    EXPECT_EQ(bound.GetShortName(), QStringLiteral("z"));
    EXPECT_EQ(bound.GetUnit(), 257);
    EXPECT_EQ(bound.GetNumberFormatter().GetFixedDecimals(), 5);
    bound.SetLongName(QStringLiteral("Own"));
    EXPECT_EQ(bound.GetLongName(), QStringLiteral("Own"));
}

TEST_F(TimeMeasurementTest, TheMasterHoldsThePlaceOfARealAssociation)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    ZTimeMeasurement bound(QUuid::createUuid(), ZTimeMeasurement::kTime, master.get(), nullptr);
    bound.AssociateWithMasterIfUnassociated();
    ASSERT_EQ(bound.CountAssociations(), 1);
    EXPECT_EQ(bound.GetAssociation(0)->GetSourceId(), master->GetEUID());
    bound.AssociateWithMasterIfUnassociated();
    EXPECT_EQ(bound.CountAssociations(), 1);

    PlainMeasurement& sensor = AddSource(1, 1000);
    bound.AddAssociation(sensor.GetDataToken());
    ASSERT_EQ(bound.CountAssociations(), 1);
    EXPECT_EQ(bound.GetAssociation(0)->GetSourceId(), sensor.GetEUID());

    bound.RemoveAssociation(sensor.GetDataToken());
    ASSERT_EQ(bound.CountAssociations(), 1);
    EXPECT_EQ(bound.GetAssociation(0)->GetSourceId(), master->GetEUID()) << "back to the master";
}

TEST_F(TimeMeasurementTest, TheAutomaticSetOfABoundAxisMergesTheTrackedSets)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    ZTimeMeasurement bound(QUuid::createUuid(), ZTimeMeasurement::kTime, master.get(), nullptr);
    ZDataSet* automaticSet = bound.GetDataSet(automatic);
    PlainMeasurement& sensor = AddSource(1, 1000);
    ZDataSet* first = AddIntervalSet(sensor, QUuid::createUuid(), 1, 0.0, 0.5, 4);
    ZDataSet* second = AddIntervalSet(sensor, QUuid::createUuid(), 2, 0.0, 0.25, 3);
    bound.AddAssociation(first->GetDataToken());
    EXPECT_EQ(bound.GetDataSet(automatic), automaticSet) << "one set, not a second one";
    EXPECT_EQ(Xs(*automaticSet), (std::vector<double>{0, 0.5, 1, 1.5}));
    EXPECT_EQ(IndependentStorageType(*automaticSet), kIntervalStorage);
    EXPECT_TRUE(bound.IsFixedRate());

    bound.SetAssociationTrackedDataSet(first->GetDataToken(), second->GetDataSetID());
    EXPECT_EQ(bound.GetDataSet(automatic), automaticSet);
    EXPECT_EQ(Xs(*automaticSet), (std::vector<double>{0, 0.25, 0.5}));
    EXPECT_NE(bound.GetDataSet(second->GetDataSetID()), nullptr);
    EXPECT_EQ(bound.GetDataSet(first->GetDataSetID()), nullptr) << "no longer followed";

    // New points of the tracked set reach the automatic set.
    Append(*second, {0.75});
    EXPECT_EQ(Xs(*automaticSet), (std::vector<double>{0, 0.25, 0.5, 0.75}));
}

TEST_F(TimeMeasurementTest, ContinuingARunEndsTheEvenSpacingOfItsSetAndTheAutomaticSet)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    ZTimeMeasurement bound(QUuid::createUuid(), ZTimeMeasurement::kTime, master.get(), nullptr);
    bound.ContinueRun(QUuid::createUuid(), ZDataMeasurement::kModeContinuous);
    EXPECT_EQ(IndependentStorageType(*bound.GetDataSet(automatic)), kDataStorage)
        << "also when the run has no set";

    PlainMeasurement& sensor = AddSource(1, 1000);
    AddIntervalSet(sensor, runId, 1, 0.0, 0.5, 4);
    bound.AddAssociation(sensor.GetDataToken());
    bound.BeginRun(runId, 1, 1, ZDataMeasurement::kModeContinuous, 0.0, false, 1e300, true);
    ZDataSet* run = bound.GetDataSet(runId);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(IndependentStorageType(*run), kIntervalStorage);
    bound.EndRun(1e300);

    bound.ContinueRun(runId, ZDataMeasurement::kModeContinuous);
    EXPECT_EQ(bound.GetCurrentDataSet(), run);
    EXPECT_TRUE(run->IsCollecting());
    EXPECT_EQ(IndependentStorageType(*run), kDataStorage);
    EXPECT_EQ(Xs(*run), (std::vector<double>{0, 0.5, 1, 1.5})) << "the values stay";
}

TEST_F(TimeMeasurementTest, AMasterBeginningARunSetsTheAutomaticRunsMode)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    PlainMeasurement& sensor = AddSource(1, 1000);
    AddExplicitSet(sensor, runId, 1, {0, 0.3});
    master->AddAssociation(sensor.GetDataToken());
    master->BeginRun(runId, 1, 1, ZDataMeasurement::kModeFastMonitor, 0.0, false, 1e300, true);
    EXPECT_EQ(RunParameter(automatic, RunParameterIds::Mode).toInt(),
              ZDataMeasurement::kModeFastMonitor);
    ASSERT_NE(master->GetDataSet(runId), nullptr);
    EXPECT_EQ(Xs(*master->GetDataSet(runId)), (std::vector<double>{0, 0.3}));
}

TEST_F(TimeMeasurementTest, RunSymbolsAreSavedAndGivenToTheRunsSetsWhenTheyAppear)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    PlainMeasurement& sensor = AddSource(1, 1000);
    AddExplicitSet(sensor, QUuid::createUuid(), 1, {0, 1});
    AddExplicitSet(sensor, QUuid::createUuid(), 7, {0, 1}, ZDataMeasurement::kCalibrationRunGroup);
    master->AddAssociation(sensor.GetDataToken());
    ASSERT_EQ(master->CountDataSets(1), 2);
    master->SetDefaultAccuracy(0.01);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    master->Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("UsingGlobalDefaultAccuracy")), QStringLiteral("1"));
    const QDomNodeList saved = element.elementsByTagName(QStringLiteral("DataSetAttributes"));
    ASSERT_EQ(saved.size(), 1) << "neither the automatic set nor a calibration run";
    EXPECT_EQ(saved.at(0).toElement().attribute(QStringLiteral("DataGroupNumber")),
              QStringLiteral("1"));

    // Two symbols of one run: the later one holds.
    QDomElement loaded = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    for (const QColor& colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        ZDataSymbol symbol;
        symbol.SetColor(colour.rgb());
        QDomElement attributes = document.createElement(QStringLiteral("DataSetAttributes"));
        attributes.setAttribute(QStringLiteral("DataGroupNumber"), 3);
        QDomElement symbolElement = document.createElement(QStringLiteral("DataSymbol"));
        symbol.Save(symbolElement);
        attributes.appendChild(symbolElement);
        loaded.appendChild(attributes);
    }
    QDomElement other = document.createElement(QStringLiteral("DataSetAttributes"));
    other.setAttribute(QStringLiteral("DataGroupNumber"), QStringLiteral("4294967295"));
    loaded.appendChild(other);
    loaded.setAttribute(QStringLiteral("UsingGlobalDefaultAccuracy"), QStringLiteral("TRUE"));

    auto reopened = MakeMaster(ZTimeMeasurement::kTime);
    reopened->Load(loaded);
    EXPECT_TRUE(reopened->IsUsingGlobalDefaultAccuracy());
    ASSERT_EQ(reopened->GetLoadedSymbols().size(), 2u);
    EXPECT_EQ(reopened->GetLoadedSymbols().count(-1), 1u) << "the number is read unsigned";

    const QUuid third = QUuid::createUuid();
    AddExplicitSet(sensor, third, 3, {0, 2});
    reopened->AddAssociation(sensor.GetDataToken());
    ASSERT_NE(reopened->GetDataSet(third), nullptr);
    EXPECT_EQ(reopened->GetDataSet(third)->GetDataSymbol()->Color(), QColor(Qt::blue).rgb());
    EXPECT_EQ(reopened->GetLoadedSymbols().size(), 1u) << "a run without a set keeps its entry";
}

TEST_F(TimeMeasurementTest, EachSetOfARunGetsBackItsOwnSymbolAndASetWithoutOneTakesNone)
{
    auto master = MakeMaster(ZTimeMeasurement::kTime);
    PlainMeasurement& first = AddSource(1, 1000);
    const QUuid one = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid bare = QUuid::createUuid();
    // A run's recorded set and a set of entered values under the same number.
    AddExplicitSet(first, one, 3, {0, 1});
    AddExplicitSet(first, other, 3, {0, 2}, 2);
    AddExplicitSet(first, bare, 4, {0, 1});
    master->AddAssociation(first.GetDataToken());
    ASSERT_NE(master->GetDataSet(one), nullptr);
    ASSERT_NE(master->GetDataSet(other), nullptr);
    ASSERT_NE(master->GetDataSet(bare), nullptr);
    ZDataSymbol red;
    red.SetColor(QColor(Qt::red).rgb());
    ZDataSymbol blue;
    blue.SetColor(QColor(Qt::blue).rgb());
    master->GetDataSet(one)->SetDataSymbol(red);
    master->GetDataSet(other)->SetDataSymbol(blue);
    ASSERT_FALSE(master->GetDataSet(bare)->HasDataSymbol());

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("MasterTimeMeasurement"));
    master->Save(element);
    master.reset();

    auto reopened = MakeMaster(ZTimeMeasurement::kTime);
    reopened->Load(element);
    reopened->AddAssociation(first.GetDataToken());
    ASSERT_NE(reopened->GetDataSet(one), nullptr);
    ASSERT_NE(reopened->GetDataSet(other), nullptr);
    ASSERT_NE(reopened->GetDataSet(bare), nullptr);
    EXPECT_EQ(reopened->GetDataSet(one)->GetDataSymbol()->Color(), QColor(Qt::red).rgb());
    EXPECT_EQ(reopened->GetDataSet(other)->GetDataSymbol()->Color(), QColor(Qt::blue).rgb());
    EXPECT_FALSE(reopened->GetDataSet(bare)->HasDataSymbol());
}
