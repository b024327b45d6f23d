// What a data set asks of the source that owns it: sample period, number formatter, colours and
// a few forwarded queries, and the notices it gives about storage failures and its end limit.
#pragma once

#include "foundation/data_token.h"
#include "foundation/number_formatter.h"

#include <QRgb>
#include <QUuid>
#include <QtGlobal>

namespace ZData {
class IDataMeasurement;
}

// Every recording source implements it. A data set never owns its container and calls the two
// notices (RequestDeferredDelivery, OnEndLimitReached) only after releasing its own lock, so a
// container may read or edit the set from them.
class IDataSetContainer {
public:
    // Gives the set's own token its first identifier and type.
    virtual ZDataToken GetDataToken() const = 0;
    virtual QUuid GetEUID() const = 0;
    // Seconds; the interval of new evenly spaced time columns.
    virtual double GetSamplePeriod() const = 0;
    virtual bool GetHardwareFlag() const = 0;
    virtual bool QueryOwnerFlag(qint32 flag) const = 0;
    // The run's sample period for the set with this identifier.
    virtual double GetSetParameter(const QUuid& setId) const = 0;
    // A copy: the set formats values with it on any thread.
    virtual ZNumberFormatter GetNumberFormatter() const = 0;
    virtual qint32 GetDataGroupKind() const = 0;
    virtual ZData::IDataMeasurement* GetDataMeasurement() const = 0;
    // An edit failed because a storage could not grow.
    virtual void RequestDeferredDelivery() = 0;
    virtual bool IsManualSampling() const = 0;
    virtual bool IsFinishingRun() const = 0;
    // Called once per set, when its last value reached the end limit.
    virtual void OnEndLimitReached() = 0;
    // The time of the last sample of a block that arrived live, in the set's time, those the
    // end limit refused included; called after the set released its lock.
    virtual void OnSamplesArrived(double time) = 0;
    virtual bool GetUsePreferredColor() const = 0;
    virtual QRgb GetPreferredColor() const = 0;

protected:
    IDataSetContainer() = default;
    ~IDataSetContainer() = default;
};
