// Data tokens and run queries: the tokens the repository hands out, their comparison under each
// rule, and what a token names: data set, data group, run numbers and run name.
#include "tests/data/repository/repository_fixture.h"

#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace RepositoryTest;

class RepositoryTokensTest : public RepositoryFixture {
protected:
    // A live run of that number and name.
    QUuid AddRun(quint32 number, const QString& name = QString())
    {
        const QUuid run = QUuid::createUuid();
        ZDataParameterManager* parameters = ZDataParameterManager::Instance();
        parameters->AddRun(run);
        parameters->SetParameterValue(run, RunParameterIds::Number, number, true);
        if (!name.isEmpty())
            parameters->SetParameterValue(run, RunParameterIds::Name, name, true);
        return run;
    }
};

TEST_F(RepositoryTokensTest, TokensOfSourcesDataSetsAndRunParameters)
{
    TypedMeasurement* measurement = AddMeasurement(1007);
    const QUuid run = AddRun(3);
    ZDataSet* set = AddRunSet(*measurement, run, 3);

    ZDataToken token = repository->GetDataToken(measurement->GetEUID(), run);
    EXPECT_EQ(token, set->GetDataToken());
    EXPECT_EQ(repository->GetDataToken(measurement->GetEUID(), QUuid::createUuid()),
              measurement->GetDataToken())
        << "an unknown data set gives the source's own token";
    EXPECT_EQ(repository->GetDataToken(QUuid::createUuid(), run), ZDataToken());
    token = repository->GetDataTokenWithUnit(measurement->GetEUID(), run, 513);
    EXPECT_EQ(token.UnitType(), 513);
    EXPECT_EQ(token.DataSetID(), run);

    // User-entered data names whatever data set it is asked for.
    TypedMeasurement* entered = AddMeasurement(1001);
    const QUuid anySet = QUuid::createUuid();
    EXPECT_EQ(repository->GetDataToken(entered->GetEUID(), anySet).DataSetID(), anySet);

    const QUuid pseudo = ZDataRepository::kRunParametersSourceId;
    EXPECT_EQ(pseudo, QUuid(QStringLiteral("{5c6e25b5-d97c-4272-a606-6f0d90ed0b9e}")));
    const ZDataToken unknownRun = repository->GetDataToken(pseudo, QUuid::createUuid());
    EXPECT_EQ(unknownRun.EUID(), pseudo);
    EXPECT_TRUE(unknownRun.DataSetID().isNull());
    EXPECT_EQ(repository->GetDataToken(pseudo, run).DataSetID(), run);

    EXPECT_EQ(repository->GetMasterTimeToken(0), repository->GetMasterTime()->GetDataToken());
    EXPECT_EQ(repository->GetMasterToken(4), repository->GetMasterWavelength()->GetDataToken());
    EXPECT_EQ(repository->GetMasterToken(5), ZDataToken());
    const ZDataToken any = repository->GetAnySourceToken();
    EXPECT_FALSE(any.EUID().isNull());
    EXPECT_EQ(any.EUID(), repository->GetAnySourceToken().EUID()) << "one id per process";
    EXPECT_TRUE(any.DataSetID().isNull());
    EXPECT_EQ(any.UnitType(), -1);
}

TEST_F(RepositoryTokensTest, ComparisonRules)
{
    TypedMeasurement* a = AddMeasurement(1007);
    TypedMeasurement* b = AddMeasurement(1007);
    b->SetGenericTypeAndUnitDirect(7, -1, false, false, 0);
    const QUuid run1 = AddRun(1);
    const QUuid sameNumber = QUuid::createUuid();
    const QUuid run2 = AddRun(2);
    const QUuid numberless = QUuid::createUuid();
    ZDataParameterManager::Instance()->AddRun(numberless);
    const ZDataToken time = repository->GetMasterTimeToken(0);
    const ZDataToken dateTime = repository->GetMasterDateTimeToken(0);
    ZData::IIndependentMeasurement* boundTime =
        repository->CreateIndependentMeasurement(1, nullptr);
    const ZDataToken any = repository->GetAnySourceToken();
    const auto token = [](const ZDataSource* source, const QUuid& set, qint32 unit = -1) {
        ZDataToken t = source->GetDataToken();
        return ZDataToken(t.EUID(), set, t.SourceType(), unit);
    };

    const struct {
        const char* what;
        ZDataToken lhs;
        ZDataToken rhs;
        qint32 flags;
        bool same;
    } cases[] = {
        {"two empty tokens", {}, {}, 0x7F, true},
        {"empty against a source", {}, token(a, run1), 0, false},
        {"no rule", token(a, run1), token(b, run2), 0, true},
        {"same generic type", token(a, run1), token(a, run2), 0x01, true},
        {"other generic type", token(a, run1), token(b, run1), 0x01, false},
        {"same run number", token(a, run1), token(b, run1), 0x02, true},
        {"other run number", token(a, run1), token(b, run2), 0x02, false},
        {"a run without number", token(a, numberless), token(b, numberless), 0x02, false},
        {"an unknown run", token(a, sameNumber), token(b, sameNumber), 0x02, false},
        {"same data set beats run number", token(a, numberless), token(b, numberless), 0x22, true},
        {"other data set", token(a, run1), token(a, run2), 0x20, false},
        {"same source", token(a, run1), token(a, run2), 0x10, true},
        {"other source", token(a, run1), token(b, run1), 0x10, false},
        {"any source", any, token(b, run1), 0x10, true},
        {"against any source", token(b, run1), any, 0x10, true},
        {"two time axes", time, boundTime->GetDataToken(), 0x10, true},
        {"time and date-time", time, dateTime, 0x10, false},
        {"an axis against a source", time, token(a, run1), 0x10, false},
        {"same unit", token(a, run1, 512), token(b, run2, 512), 0x40, true},
        {"other unit", token(a, run1, 512), token(b, run2, 513), 0x40, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(repository->CompareTokens(c.lhs, c.rhs, c.flags), c.same);
    }
}

TEST_F(RepositoryTokensTest, RunNamesPreferTheNameParameter)
{
    TypedMeasurement* measurement = AddMeasurement(1007);
    const QUuid named = AddRun(1, QStringLiteral("Warm-up"));
    AddRunSet(*measurement, named, 1);
    QString text = QStringLiteral("stale");
    EXPECT_TRUE(
        repository->GetRunName(text, repository->GetDataToken(measurement->GetEUID(), named)));
    EXPECT_EQ(text, QStringLiteral("Warm-up"));
    EXPECT_TRUE(repository->GetRunName(text, ZDataToken(QUuid(), named, 0, -1)))
        << "the parameter needs no source";
    const ZDataToken byName =
        repository->GetDataSetTokenByName(measurement->GetEUID(), QStringLiteral("Warm-up"), 512);
    EXPECT_EQ(byName.DataSetID(), named);
    EXPECT_EQ(byName.UnitType(), 512);
    EXPECT_EQ(repository->GetDataSetTokenByName(ZDataRepository::kRunParametersSourceId,
                                                QStringLiteral("Warm-up"), 512),
              ZDataToken());

    // Without a name the measurement's data set answers; a calibration set names itself.
    const QUuid unnamed = QUuid::createUuid();
    auto set = std::make_unique<ZDataSet>(
        unnamed, 4, ZDataMeasurement::kCalibrationRunGroup, false, ZDataSet::kTimeIndependent,
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9),
        ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 10, 1e-9), measurement);
    measurement->AddDataSet(std::move(set));
    EXPECT_TRUE(repository->GetRunName(text, ZDataToken(measurement->GetEUID(), unnamed, 0, -1)));
    EXPECT_EQ(text, QStringLiteral("!CalibrationRun!"));
    EXPECT_FALSE(repository->GetRunName(text, ZDataToken(QUuid(), unnamed, 0, -1)));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(repository->GetRunName(text, measurement->GetDataToken())) << "no data set";

    EXPECT_TRUE(repository->GetReservedRunId().isNull());
    const QUuid reserved = AddRun(4294967292u);
    EXPECT_EQ(repository->GetReservedRunId(), reserved);
}

TEST_F(RepositoryTokensTest, DataGroupsRunNumbersAndDataSetsOfTokens)
{
    TypedMeasurement* measurement = AddMeasurement(1007);
    const QUuid run = AddRun(6);
    ZDataSet* set = AddRunSet(*measurement, run, 6);
    AddRunSet(*measurement, QUuid::createUuid(), 2);
    const ZDataToken token = repository->GetDataToken(measurement->GetEUID(), run);

    qint32 kind = 0;
    qint32 number = 0;
    repository->GetDataGroupOfToken(token, kind, number);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(number, 6);
    repository->GetDataGroupOfToken(ZDataToken(QUuid::createUuid(), run, 1007, -1), kind, number);
    EXPECT_EQ(kind, 4095);
    EXPECT_EQ(number, -1);
    ZDataToken constant;
    repository->CreateExperimentalConstant(constant, QStringLiteral("k"), ZDataValue(1.0), 1);
    repository->GetDataGroupOfToken(constant, kind, number);
    EXPECT_EQ(kind, DataGroup::ExperimentalConstants);
    EXPECT_EQ(number, -1);

    EXPECT_EQ(repository->GetDataSetOfToken(token), set);
    EXPECT_EQ(repository->GetDataSetOfToken(measurement->GetDataToken()), nullptr);
    EXPECT_EQ(repository->GetDataSetId(measurement->GetEUID(), 1, 6), run);
    EXPECT_TRUE(repository->GetDataSetId(measurement->GetEUID(), 1, 7).isNull());

    QVector<qint32> numbers;
    repository->GetRunNumbersOfSource(measurement->GetEUID(), numbers);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (QVector<qint32>{2, 6}));
    numbers.clear();
    repository->GetRunNumbersOfSource(constant.EUID(), numbers);
    EXPECT_EQ(numbers, QVector<qint32>{DataGroup::ExperimentalConstants});

    // A deleted measurement's data is not found through its tokens.
    repository->DeleteDataSource(measurement->GetEUID(), true);
    EXPECT_EQ(repository->GetDataSetOfToken(token), nullptr);
}
