// The arguments of the experiment control's events: state moves, errors, runs, sampling rates,
// playback, manual targets and video sensors.
#pragma once

#include "data/repository/sampling_target.h"
#include "foundation/events.h"
#include "foundation/numbered_object_id.h"
#include "foundation/physical_quantity.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>

namespace ExperimentControls {

// A move between experiment states. Notices that concern no move carry {none, -1, 0, 0, false}.
class ZExperimentControlEventArgs : public ZEventArgs {
public:
    ZExperimentControlEventArgs() = default;
    ZExperimentControlEventArgs(const ZNumberedObjectID& run, int previous, int next, int mode,
                                bool byCondition)
        : runId(run), previousState(previous), newState(next), recordingMode(mode),
          changedByCondition(byCondition)
    {
    }

    ZNumberedObjectID runId;
    int previousState = -1;
    int newState = 0;
    int recordingMode = 0;
    bool changedByCondition = false;
};

class ZExperimentControlErrorEventArgs : public ZEventArgs {
public:
    ZExperimentControlErrorEventArgs(int code, QString text)
        : errorCode(code), message(std::move(text))
    {
    }
    int errorCode;
    QString message;
};

class ZRunEventArgs : public ZEventArgs {
public:
    explicit ZRunEventArgs(int run = 0, int other = 0) : runNumber(run), second(other) {}
    int runNumber;
    int second;
};

// A sampling-rate change of one sensor; a listener of the changing event may veto it.
class ZSamplingRateEventArgs : public ZEventArgs {
public:
    QList<QUuid> sensors;
    QUuid sensor;
    SamplingRate firstRate;
    SamplingRate secondRate;
    void* context = nullptr;
    bool veto = false;
};

// Kind 0 running, 1 stopped, 2 position update.
class PlaybackEventArgs : public ZEventArgs {
public:
    int kind = 0;
    double position = 0.0;
    int speedExponent = 0;
    double speedFactor = 1.0;
};

class ZActiveManualTargetsEventArgs : public ZEventArgs {
public:
    QVector<ZData::SamplingTarget> previousTargets;
    QVector<ZData::SamplingTarget> newTargets;
};

class ZVideoSensorEventArgs : public ZEventArgs {};
class ZVideoSensorConnectionEventArgs : public ZEventArgs {};

// The slowest and the fastest common rate the active sensors allow.
class ZCommonSamplingRateRangeEventArgs : public ZEventArgs {
public:
    SamplingRate slowest;
    SamplingRate fastest;
};

} // namespace ExperimentControls
