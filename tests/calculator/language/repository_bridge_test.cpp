#include "calculator/language/repository_bridge.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"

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
    bool flag = true;
    EXPECT_EQ(SourceDataSetInfo(id, &flag), 0);
    EXPECT_FALSE(flag);

    EXPECT_FALSE(SourceTypeOf(QUuid::createUuid(), &type));
    EXPECT_FALSE(SourceTypeOf(QUuid(), &type));
    EXPECT_EQ(SourceDataSetInfo(QUuid::createUuid(), &flag), 0);
    ZDataRepository::Shutdown();
    EXPECT_FALSE(SourceTypeOf(id, &type));
}
