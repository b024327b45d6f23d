// What run control asks of a video source: the per-run counterparts of the measurements' run
// operations. A video source class implements it beside its data-source base.
#pragma once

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
