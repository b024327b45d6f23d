#include "calculator/language/repository_bridge.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"

#include "tests/calculator/parser/calc_fixture.h"

#include <gtest/gtest.h>

#include <QUuid>

TEST(CalcRepositoryBridge, TypeAndRunsOfASource)
{
    ZDataRepository::Initialize();
    auto* measurement = new ZSensorMeasurement(QUuid::createUuid());
    const QUuid id = measurement->GetEUID();
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(measurement));
    int32_t type = 0;
    EXPECT_TRUE(SourceTypeOf(id, &type));
    EXPECT_EQ(type, 1000);
    bool flag = false;
    EXPECT_EQ(SourceDataSetInfo(id, &flag), 0);
    // A sensor's data sets follow the runs.
    EXPECT_TRUE(flag);

    EXPECT_FALSE(SourceTypeOf(QUuid::createUuid(), &type));
    EXPECT_FALSE(SourceTypeOf(QUuid(), &type));
    EXPECT_EQ(SourceDataSetInfo(QUuid::createUuid(), &flag), 0);
    ZDataRepository::Shutdown();
    EXPECT_FALSE(SourceTypeOf(id, &type));
}

TEST(CalcRepositoryBridge, RunFollowingFlagOfASource)
{
    ZDataRepository::Initialize();
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    auto* index = new ZIndexMeasurement(QUuid::createUuid());
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(index));
    bool flag = false;
    SourceDataSetInfo(sensor->GetEUID(), &flag);
    EXPECT_TRUE(flag);
    flag = true;
    SourceDataSetInfo(index->GetEUID(), &flag);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(SourceDataSetInfo(QUuid::createUuid(), &flag), 0);
    EXPECT_FALSE(flag);
    ZDataRepository::Shutdown();
}

// A reference without a run to a source whose data sets follow the runs marks the expression
// (flag 0x40); one to a source that keeps its own data sets does not.
TEST(CalcRepositoryBridge, RunFollowingSourceMarksTheExpression)
{
    ZDataRepository::Initialize();
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    auto* index = new ZIndexMeasurement(QUuid::createUuid());
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(index));
    {
        ZCalcParser parser;
        calc_test::SetUpDriver(parser);
        ZCalcDataSourceManager* binder = parser.Registry()->DataSources();
        binder->BindSourceSymbol("[live]", sensor->GetEUID(), ZCalcSymbolKind::OtherSource);
        binder->BindSourceSymbol("[kept]", index->GetEUID(), ZCalcSymbolKind::OtherSource);
        parser.Reset();
        parser.ParseUtf8("[live]*2");
        EXPECT_EQ(parser.GetStatusCode(), 0);
        EXPECT_EQ(parser.GetStatus().flags & 0x40u, 0x40u);
        parser.Reset();
        parser.ParseUtf8("[kept]*2");
        EXPECT_EQ(parser.GetStatusCode(), 0);
        EXPECT_EQ(parser.GetStatus().flags & 0x40u, 0u);
    }
    ZDataRepository::Shutdown();
}
