// What the repository asks of video sources and video-analysis measurements, whose classes live
// above it: the per-run counterparts of the measurements' run operations, and the analysed video.
#pragma once

#include <QString>
#include <QUuid>
#include <QtGlobal>

namespace ZData {

class IVideoRunSource {
public:
    virtual ~IVideoRunSource() = default;

    // Whether the source records during runs.
    virtual bool TakesPartInRun() const = 0;
    virtual void BeginRun(const QUuid& runId, qint32 kind, qint32 number,
                          qint32 recordingState) = 0;
    virtual void TriggerRun(double triggerTime, bool keepPreData, qint32 recordingState) = 0;
    virtual void EndRun() = 0;
    virtual void DeleteRun(const QUuid& runId, bool keep) = 0;
    virtual void UndeleteRun(const QUuid& runId) = 0;
    virtual bool HasRun(qint32 kind, qint32 number) const = 0;
    virtual void BeginReplay(const QUuid& runId) = 0;
    virtual void EndReplay() = 0;

protected:
    IVideoRunSource() = default;
};

} // namespace ZData

namespace ZData {

// A recorded video that video-analysis measurements analyse.
class IVideo {
public:
    virtual ~IVideo() = default;
    virtual QString GetName() const = 0;

protected:
    IVideo() = default;
};

// What a video-analysis measurement tells about the video it analyses.
class IVideoAnalysisLinks {
public:
    virtual ~IVideoAnalysisLinks() = default;
    virtual IVideo* GetAnalysedVideo() const = 0;

protected:
    IVideoAnalysisLinks() = default;
};

} // namespace ZData
