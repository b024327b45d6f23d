// What a bundle input asks of its statistics: where to read, which bundle to follow, the
// switches, a recalculation, and the results so far. The statistics component implements it;
// an input makes one through the factory installed for the program.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class ZPhysicalQuantity;
struct ZDataStatsValues;

namespace ZData {
class IDataBundle;
class IDataRead;
} // namespace ZData

class IInputStatistics {
public:
    virtual ~IInputStatistics() = default;

    // The input read and its index in the bundle; partner is the other input of an x/y pair.
    virtual void SetInput(ZData::IDataRead* input, qint32 inputIndex,
                          ZData::IDataRead* partner) = 0;
    virtual void SetBundle(ZData::IDataBundle* bundle) = 0;
    virtual void SetDisabled(bool disabled) = 0;
    virtual void SetIncludeFlagged(bool include) = 0;
    // Kind 0 or 1 starts over from the first point, 3 continues with appended points.
    virtual void Recalculate(qint32 kind, const QString& name) = 0;
    virtual void Suspend() = 0;
    // Held, a pass under way has ended and none starts until released; released, counting goes
    // on where it stopped. For a change to what the statistics read as their x/y partner.
    virtual void Hold(bool held) { (void)held; }
    // Whether the statistics read `input` as their x/y partner.
    virtual bool ReadsAsPartner(const ZData::IDataRead* input) const
    {
        (void)input;
        return false;
    }
    virtual void ReleaseWorker() = 0;
    virtual void GetStats(ZDataStatsValues& values) const = 0;
    // The results with the extremes read from the input at once.
    virtual void GetCurrentValues(QList<ZPhysicalQuantity>& values) = 0;
    // The last stored result covered every point.
    virtual bool IsComplete() const = 0;

protected:
    IInputStatistics() = default;
};

using ZInputStatisticsFactory = std::function<std::unique_ptr<IInputStatistics>()>;
