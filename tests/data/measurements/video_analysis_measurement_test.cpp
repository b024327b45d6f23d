// Video-analysis measurements: run sets with point-by-point or evenly spaced x, replay stopped
// before a replayed set goes, names qualified by the tracked object, and the saved form.
#include "data/measurements/video_analysis_measurement.h"

#include "data/measurements/measurement_classes.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "tests/data/repository/data_set_fixture.h"
#include "tests/data/repository/repository_fixture.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

using RepositoryTest::RepositoryFixture;

class VideoAnalysisMeasurementTest : public RepositoryFixture {
protected:
    VideoAnalysisMeasurementTest()
    {
        RegisterMeasurementClasses();
        for (quint32 number : {1u, 2u}) {
            const QUuid id = QUuid::createUuid();
            ZDataParameterManager::Instance()->AddRun(id);
            ZDataParameterManager::Instance()->SetParameterValue(id, RunParameterIds::Number,
                                                                 number, true);
        }
    }
    ~VideoAnalysisMeasurementTest() override { UnregisterMeasurementClasses(); }

    ZVideoAnalysisMeasurement* Create(const QString& objectName)
    {
        ZDataToken token;
        repository->CreateVideoAnalysisMeasurement(token, QStringLiteral("Position"), 3, objectName,
                                                   1, nullptr, &video);
        return dynamic_cast<ZVideoAnalysisMeasurement*>(repository->FindDataSource(token.EUID()));
    }

    ZVideoDataSource video{QUuid::createUuid()};
};

TEST_F(VideoAnalysisMeasurementTest, RunSetsAreEvenlySpacedOnlyWithAnInterval)
{
    ZVideoAnalysisMeasurement* analysis = Create(QStringLiteral("Ball"));
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->GetSourceType(), 1009);
    EXPECT_EQ(analysis->GetGenericType(), 3);
    struct Case {
        qint32 run;
        double interval;
        bool even;
    };
    for (const Case& c : {Case{1, 0.0, false}, Case{2, 0.04, true}}) {
        QUuid id;
        analysis->CreateRunDataSet(id, c.run, c.interval);
        ASSERT_EQ(id, ZDataParameterManager::Instance()->GetRunId(quint32(c.run)));
        ZData::IDataEdit* edit = analysis->GetDataSetEdit(id);
        ASSERT_NE(edit, nullptr);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(edit->AppendValue(ZDataValue(c.even ? i * 0.04 : i * i * 0.1),
                                        ZDataValue(double(i))),
                      0u);
        EXPECT_EQ(analysis->IsEvenlySpaced(id), c.even) << c.interval;
        EXPECT_EQ(analysis->GetDataSet(id)->GetDataGroupKind(), 1);
    }
    QUuid unknown = QUuid::createUuid();
    analysis->CreateRunDataSet(unknown, 7, 0.04);
    EXPECT_TRUE(unknown.isNull());
    EXPECT_EQ(analysis->GetAnalysedVideo(), video.GetVideo());
}

TEST_F(VideoAnalysisMeasurementTest, DeletingTheReplayedSetStopsTheReplayFirst)
{
    ZVideoAnalysisMeasurement* analysis = Create(QStringLiteral("Ball"));
    QUuid id;
    analysis->CreateRunDataSet(id, 1, 0.0);
    ZData::IDataEdit* edit = analysis->GetDataSetEdit(id);
    for (int i = 0; i < 5; ++i)
        edit->AppendValue(ZDataValue(double(i)), ZDataValue(10.0 + i));
    DataSetTest::ManualReplayClock clock;
    clock.time = 2.0;
    analysis->StartReplay(id, &clock);
    ASSERT_TRUE(analysis->IsReplaying());
    ZDataSet* set = analysis->GetDataSet(id);
    ASSERT_TRUE(set->IsReplayLimited());

    analysis->DeleteDataSet(id, true);
    EXPECT_FALSE(analysis->IsReplaying());
    EXPECT_FALSE(set->IsReplayLimited());
    EXPECT_EQ(analysis->GetDataSet(id), nullptr);
    // Coming back while the replay goes on, it replays again.
    analysis->UndeleteDataSet(id);
    ASSERT_EQ(analysis->GetDataSet(id), set);
    EXPECT_TRUE(analysis->IsReplaying());
    analysis->StopReplay();
}

TEST_F(VideoAnalysisMeasurementTest, TheObjectNameQualifiesEveryName)
{
    ZVideoAnalysisMeasurement* analysis = Create(QStringLiteral("Ball"));
    analysis->SetShortName(QStringLiteral("x"));
    EXPECT_EQ(analysis->GetQualifierText(), QStringLiteral("Ball"));
    EXPECT_TRUE(analysis->GetQualifierFlag());
    EXPECT_EQ(analysis->GetDisplayLongName(), QStringLiteral("Position (Ball)"));
    EXPECT_EQ(analysis->GetDisplayShortName(), QStringLiteral("x (Ball)"));
    EXPECT_EQ(analysis->GetName(2, 1), QStringLiteral("Position (Ball)"));
    EXPECT_EQ(analysis->GetName(2, 0), QStringLiteral("Position"));

    TestSupport::EventRecorder<ZData::IDataSource*> changed(analysis->Changed);
    analysis->SetQualifierText(QStringLiteral("Ball"));
    EXPECT_EQ(changed.Count(), 0);
    analysis->SetQualifierText(QStringLiteral("Cart"));
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_EQ(analysis->GetDisplayLongName(), QStringLiteral("Position (Cart)"));
}

TEST_F(VideoAnalysisMeasurementTest, SavedAnalysesComeBackWithTheirObject)
{
    ZVideoAnalysisMeasurement* analysis = Create(QStringLiteral("Ball"));
    QUuid id;
    analysis->CreateRunDataSet(id, 2, 0.04);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    document.appendChild(element);
    analysis->Save(element);
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("VideoAnalysisSensorEUID")));
    EXPECT_EQ(element.attribute(QStringLiteral("VideoAnalysisObjectName")), QStringLiteral("Ball"));

    // A sensor id that the hardware does not know leaves the measurement without a sensor.
    element.setAttribute(QStringLiteral("VideoAnalysisSensorEUID"), QUuid::createUuid().toString());
    ZVideoAnalysisMeasurement loaded;
    loaded.Load(element);
    EXPECT_EQ(loaded.GetQualifierText(), QStringLiteral("Ball"));
    EXPECT_EQ(loaded.GetIndependentVariableType(), 1);
    EXPECT_EQ(loaded.GetVideoSensor(), nullptr);
    EXPECT_EQ(loaded.GetVideoSource(), nullptr);
    EXPECT_TRUE(loaded.IsEvenlySpaced(id));
    EXPECT_EQ(loaded.GetSamplePeriod(), 0.0);
}

} // namespace
