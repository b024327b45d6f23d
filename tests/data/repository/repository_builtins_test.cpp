// The built-in sources, the order in which the repository empties itself, the predefined
// constants, and the typed access to sources by their type code.
#include "tests/data/repository/repository_fixture.h"

#include "data/measurements/data_timer.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"

#include <gtest/gtest.h>

using namespace RepositoryTest;

namespace {

// Lists the numbers of the predefined constants in source order. Sources marked deleted remain in
// the list and are counted, which the deletion check below relies on.
QList<qint32> PredefinedNumbers(const ZDataRepository& repository)
{
    QList<qint32> numbers;
    for (const ZDataSource* source : repository.GetSources()) {
        // Type code 100 is what makes the static_cast below valid, so this check has to come
        // first.
        if (source->GetSourceType() != 100)
            continue;
        const auto& constant = static_cast<const ZExperimentalConstant&>(*source);
        if (!constant.IsUserDefined())
            numbers.append(constant.GetConstantType());
    }
    return numbers;
}

} // namespace

class RepositoryBuiltInsTest : public RepositoryFixture {};

TEST_F(RepositoryBuiltInsTest, RemovalGoesCalculationsTimerTimesAxesThenTheRest)
{
    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("k"), ZDataValue(1.0), 1);
    AddMeasurement(1001);
    const QUuid calculation = AddMeasurement(1007)->GetEUID();
    // The kind 4 yields a further independent measurement that is not the master; kind 5 yields
    // none and gives null.
    ZData::IIndependentMeasurement* bound = repository->CreateIndependentMeasurement(4, nullptr);
    ASSERT_NE(bound, nullptr);
    EXPECT_FALSE(bound->IsMaster());
    EXPECT_EQ(repository->CreateIndependentMeasurement(5, nullptr), nullptr);

    SourceDeletedRecorder deleted(repository->SourceDeletedEvent);
    bool axesHeld = false;
    QList<qint32> order;
    // The sources are gone after the clear: what matters is read while each goes.
    deleted.OnRaise([&](ZData::IRepository&, ZData::ZDataSourceDeletedEventArgs& args) {
        EXPECT_FALSE(args.undoable);
        order.append(args.source->GetSourceType());
        // The calculation is the first source to go, so looking at the axes at this moment shows
        // that their bulk change began before any removal.
        if (args.source->GetEUID() == calculation)
            axesHeld = repository->GetMasterTime()->IsInBulkChange() &&
                       repository->GetMasterWavelength()->IsInBulkChange();
    });
    repository->Clear();

    // Nine sources go: five built in and the four made above. The calculation 1007 was added after
    // the constant 100 and the measurement 1001 yet leaves first, while those two come last in the
    // order they were added.
    EXPECT_EQ(order, (QList<qint32>{1007, 1004, 1002, 1002, 1012, 1012, 1006, 100, 1001}));
    EXPECT_TRUE(axesHeld) << "the axes hold their updates before anything goes";
}

TEST_F(RepositoryBuiltInsTest, EveryDefinitionWithoutAConstantGetsOneAndUserConstantsStay)
{
    // Two definitions share the number 7 on purpose. If the numbers present were looked up again
    // for each definition, the second 7 would be skipped and the list would be 7, 9 instead of 7,
    // 7, 9.
    repository->DefinePredefinedConstant(7, QStringLiteral("First"), QString(), ZDataValue(1.0), -1,
                                         0);
    repository->DefinePredefinedConstant(7, QStringLiteral("Second"), QString(), ZDataValue(2.0),
                                         -1, 0);
    repository->DefinePredefinedConstant(9, QStringLiteral("Third"), QString(), ZDataValue(3.0), -1,
                                         0);
    repository->CreatePredefinedConstants();
    EXPECT_EQ(PredefinedNumbers(*repository), (QList<qint32>{7, 7, 9}))
        << "the numbers present are taken once, before any constant is made";
    // Now 7 and 9 are both present when the numbers are taken, so no definition is left without a
    // constant and the count stays 3.
    repository->CreatePredefinedConstants();
    EXPECT_EQ(PredefinedNumbers(*repository).size(), 3);

    // A deleted constant still stands for its definition.
    ZDataSource* third = repository->GetSources().last();
    // Marking keeps the source in the list, so number 9 still counts as present and no second one
    // is made.
    ASSERT_TRUE(repository->MarkDeleted(third->GetEUID(), true));
    repository->CreatePredefinedConstants();
    EXPECT_EQ(PredefinedNumbers(*repository), (QList<qint32>{7, 7, 9}));

    ZDataToken user;
    // This user constant carries the number 9 as well. Removing the predefined constants leaves it
    // alone, and it does not stop a new predefined 9 from being made afterwards.
    repository->CreateExperimentalConstant(user, QStringLiteral("Mine"), ZDataValue(4.0), 9);
    repository->RemovePredefinedConstants();
    EXPECT_TRUE(PredefinedNumbers(*repository).isEmpty());
    EXPECT_NE(repository->FindDataSource(user.EUID()), nullptr);
    repository->CreatePredefinedConstants();
    EXPECT_EQ(PredefinedNumbers(*repository), (QList<qint32>{7, 7, 9}))
        << "a user constant never counts as a definition's";

    // The predefined 9 was made after the user constant, so it is last again. Updating it puts the
    // definition's text back over the changed long name.
    auto* constant = static_cast<ZExperimentalConstant*>(repository->GetSources().last());
    constant->SetLongName(QStringLiteral("Changed"));
    repository->UpdatePredefinedConstant(*constant);
    EXPECT_EQ(constant->GetLongName(), QStringLiteral("Third"));
}

TEST_F(RepositoryBuiltInsTest, TypedAccessGoesByTheTypeCode)
{
    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("k"), ZDataValue(1.0), 1);
    TypedMeasurement* calculation = AddMeasurement(1007);
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    ASSERT_TRUE(repository->AddDataSource(sensor));
    ZDataSource* index = repository->GetMasterIndex();
    ZDataSource* time = repository->GetMasterTime();
    ZDataSource* timer = repository->GetDataTimer();
    // Five built-in sources fill positions 0 to 4, and the constant was the first one added after
    // them, so it sits at 5.
    ZDataSource* constantSource = repository->GetSources()[5];

    // Each row gives the answers expected of the typed access. The index axis is neither a data
    // measurement nor a single value, though it does count as a measurement.
    const struct {
        const char* what;
        ZDataSource* source;
        bool measurement;
        bool singleValue;
    } cases[] = {
        {"index axis", index, false, false},
        {"wavelength axis", repository->GetMasterWavelength(), true, false},
        {"time axis", time, true, false},
        {"data timer", timer, true, false},
        {"sensor measurement", sensor, true, false},
        {"made measurement", calculation, true, false},
        {"constant", constantSource, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZData::IDataSource* face = c.source->GetDataSourceInterface();
        // Going to the interface and back must give the very same object.
        EXPECT_EQ(ZDataRepository::ToDataSource(face), c.source);
        EXPECT_EQ(ZDataRepository::ToDataMeasurement(face) != nullptr, c.measurement);
        EXPECT_EQ(ZDataRepository::AsDataMeasurement(c.source) != nullptr, c.measurement);
        EXPECT_EQ(repository->FindDataMeasurement(c.source->GetEUID()) != nullptr, c.measurement);
        // FindMeasurement is wider than FindDataMeasurement: it also accepts the index axis, hence
        // the extra condition.
        EXPECT_EQ(repository->FindMeasurement(c.source->GetEUID()) != nullptr,
                  c.measurement || c.source == index);
        EXPECT_EQ(ZDataRepository::ToSingleValueDataSource(face) != nullptr, c.singleValue);
        EXPECT_EQ(repository->FindSingleValueDataSource(c.source->GetEUID()) != nullptr,
                  c.singleValue);
    }
    // Null passes through the conversions as null, so callers may convert the result of a failed
    // lookup without checking first.
    EXPECT_EQ(ZDataRepository::ToDataSource(nullptr), nullptr);
    EXPECT_EQ(ZDataRepository::ToDataMeasurement(nullptr), nullptr);
    EXPECT_EQ(ZDataRepository::ToSingleValueDataSource(nullptr), nullptr);
    EXPECT_EQ(ZDataRepository::AsDataMeasurement(nullptr), nullptr);
    EXPECT_EQ(repository->FindIndependentMeasurement(time->GetEUID()),
              static_cast<ZTimeMeasurement*>(time));
    EXPECT_EQ(repository->FindIndependentMeasurement(index->GetEUID()), nullptr);
    EXPECT_EQ(repository->FindSensorMeasurement(sensor->GetEUID()), sensor);
    // The calculation is a measurement but not a sensor measurement, so the lookup answers null
    // instead of handing out a wrongly typed pointer.
    EXPECT_EQ(repository->FindSensorMeasurement(calculation->GetEUID()), nullptr);

    // The second argument keeps the deletion undoable: the objects stay alive, so the calculation
    // may still be used below, but the typed lookups no longer find them.
    repository->DeleteDataSource(calculation->GetEUID(), true);
    repository->DeleteDataSource(constant.EUID(), true);
    EXPECT_EQ(repository->FindDataMeasurement(calculation->GetEUID()), nullptr);
    EXPECT_EQ(repository->FindSingleValueDataSource(constant.EUID()), nullptr);
    EXPECT_EQ(ZDataRepository::ToDataMeasurement(calculation), calculation)
        << "conversion itself does not look at the deleted flag";
}
