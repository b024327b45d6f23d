// The road of a recorded video: the hardware offers a camera, the repository makes its video
// source, and the repository's run control records each run into a file set of the run, deletes
// and restores it with the run, and replays it.
#include "data/measurements/measurement_classes.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/file_set.h"
#include "tests/data/repository/run_fixture.h"
#include "tests/support/kestrom/fake_video.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kVideoRunNoStop = std::numeric_limits<double>::max();

class VideoRunRoadTest : public RunTest::RunFixture {
protected:
    VideoRunRoadTest()
    {
        RegisterMeasurementClasses();
        Kestrom::VideoMeasurementEventArgs added;
        added.Measurement = &camera;
        root.VideoMeasurement1.Raise(root, added);
        video = dynamic_cast<ZVideoDataSource*>(repository->FindVideoDataSource(camera.GetId()));
    }
    ~VideoRunRoadTest() override { UnregisterMeasurementClasses(); }

    TestSupport::FakeVideoMeasurement camera;
    ZVideoDataSource* video = nullptr;
};

TEST_F(VideoRunRoadTest, RunsAreRecordedDeletedRestoredAndReplayed)
{
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->TakesPartInRun());
    control->BeginRun(1, 1, QStringLiteral("First"), 1, 0.0, false, kVideoRunNoStop);
    ZFileSet* first = video->GetRecordingFileSet();
    ASSERT_NE(first, nullptr);
    const QUuid firstRun = first->GetDataSetID();
    EXPECT_EQ(first->GetDataGroupNumber(), 1);
    EXPECT_EQ(camera.recorder.outputPath, first->GetFilePath());
    control->EndRun();
    EXPECT_EQ(video->GetRecordingFileSet(), nullptr);
    ASSERT_EQ(video->FindFileSet(firstRun), first);
    EXPECT_TRUE(QFile::exists(first->GetFilePath()));
    EXPECT_TRUE(video->HasRun(1, 1));

    // Before the trigger the recording waits; the trigger makes it the run's.
    control->BeginRun(1, 2, QStringLiteral("Second"), 4, 0.0, false, kVideoRunNoStop);
    ZFileSet* second = video->GetRecordingFileSet();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(video->GetFileSetCount(), 1);
    control->TriggerRun(1.0, 0.5);
    control->EndRun();
    EXPECT_EQ(video->GetFileSetCount(), 2);
    const QUuid secondRun = second->GetDataSetID();

    control->DeleteRun(secondRun, true, 0);
    EXPECT_EQ(video->FindFileSet(secondRun), nullptr);
    control->UndeleteRun(secondRun);
    ASSERT_NE(video->FindFileSet(secondRun), nullptr);

    video->BeginReplay(firstRun);
    EXPECT_EQ(video->GetCurrentFileSet(), first);
    video->EndReplay();
    EXPECT_EQ(video->GetCurrentFileSet(), nullptr);
}

} // namespace
