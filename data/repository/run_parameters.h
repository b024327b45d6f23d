// The run parameters as data sets read them: a run's name, start and stop time and sampling
// mode, by run identifier, and the event that announces a changed value. The repository's
// parameter manager installs itself as the process-wide store.
#pragma once

#include "foundation/events.h"

#include <QUuid>
#include <QVariant>
#include <QtGlobal>

class QDateTime;

namespace ZData {

// A run parameter changed. The table sends run number 0; its owner fills in the run's number
// (the new one when the Number itself changed).
class ZDataParameterValueChangedEventArgs : public ZEventArgs {
public:
    // The table's group id; the run parameter table is group 1, the kind of run data sets.
    qint32 groupId = 0;
    QUuid parameterId;
    QUuid runId;
    quint32 runNumber = 0;
    QVariant oldValue;
    QVariant newValue;
};

// A parameter was defined in the table.
class ZDataGroupParameterEventArgs : public ZEventArgs {
public:
    qint32 groupId = 0;
    QUuid parameterId;
};

} // namespace ZData

// The identifiers of the built-in run parameters; every run has them.
namespace RunParameterIds {
// Unsigned run number; unique among the live runs.
inline const QUuid Number{0x220b6554, 0xb900, 0x48d4, 0xaf, 0x7c, 0xc2,
                          0x6c,       0x71,   0x5b,   0x1d, 0x8a};
// The run's name text.
inline const QUuid Name{0x6146dbbd, 0x4655, 0x4ef2, 0x8e, 0x97, 0x41, 0x07, 0x7f, 0x54, 0x0f, 0xc8};
// Date-times.
inline const QUuid StartTime{0x41d3da07, 0x5078, 0x4629, 0x97, 0x82, 0xff,
                             0x43,       0x02,   0x9a,   0x85, 0xe3};
inline const QUuid StopTime{0xecbdf5bb, 0xeb82, 0x4582, 0x89, 0x11, 0x6c,
                            0x8a,       0x4d,   0xff,   0x66, 0xad};
inline const QUuid RecordingStart{0x149d498d, 0xe8f6, 0x4fb8, 0x87, 0xd9, 0xb7,
                                  0x58,       0xb6,   0x38,   0xfc, 0x99};
// A map from each sensor's identifier text to its sample period in seconds.
inline const QUuid Rates{0xfb92178f, 0xac57, 0x4584, 0x85, 0xf8, 0x68,
                         0x11,       0xbc,   0x7d,   0xde, 0x57};
// The run's sampling mode number.
inline const QUuid Mode{0xd40562c1, 0x14e5, 0x4e12, 0xa0, 0x93, 0xf0, 0xbc, 0x8d, 0xe6, 0x9b, 0x67};
} // namespace RunParameterIds

class IRunParameterStore {
public:
    virtual ~IRunParameterStore() = default;

    // 0 and the value; 1 without a parameter table, 5 when the run is not live, 6 when the
    // parameter is not defined.
    virtual quint32 ReadRunParameter(QVariant& value, const QUuid& runId,
                                     const QUuid& parameterId) const = 0;
    // 0 (also for the value already held); 1 without a parameter table, 4 refused without
    // force, 5 no such run, 6 no such parameter, 7 and 8 a refused run number.
    virtual quint32 WriteParameterValue(const QUuid& runId, const QUuid& parameterId,
                                        const QVariant& value, bool force) = 0;
    // Whether the run's parameters may be changed by the user.
    virtual bool CanChangeParameters(const QUuid& runId) const = 0;

    // Raised after the value is stored.
    ZEvent<IRunParameterStore*, ZData::ZDataParameterValueChangedEventArgs&> ValueChanged;

protected:
    IRunParameterStore() = default;
};

// The store every data set uses; null until one is installed. GUI thread only.
IRunParameterStore* GetRunParameterStore();
// Installs a store (null removes it); data sets made afterwards subscribe to it.
void SetRunParameterStore(IRunParameterStore* store);

// A time run parameter's value as the date-time it stands for: stored as a date-time or as
// seconds since 1970 (UTC). Anything else is an invalid date-time.
QDateTime RunParameterDateTime(const QVariant& value);
