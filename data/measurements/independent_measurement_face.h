// The face of every x-axis measurement (time, date-time, index, frequency, wavelength): the
// dependent sources it serves, given by their data tokens, rebuilds held back while many sources
// change at once, and a switch that suspends it.
#pragma once

#include "data/repository/data_measurement_face.h"

namespace ZData {

class IIndependentMeasurement : public IDataMeasurement {
public:
    // 1 time, 2 date-time, 3 index, 4 wavelength.
    virtual qint32 GetIndependentKind() const = 0;
    // Links a dependent source (its data set, when the token names one); a source the axis
    // cannot serve is left out.
    virtual void AddAssociation(const ZDataToken& token) = 0;
    // The first association with the token's source and data set goes.
    virtual void RemoveAssociation(const ZDataToken& token) = 0;
    // The association with the token's source and data set follows data set id instead.
    virtual void SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id) = 0;
    // Rebuilds wait from BeginBulkChange until EndBulkChange.
    virtual void BeginBulkChange() = 0;
    virtual void EndBulkChange() = 0;
    // A suspended axis keeps no data sets of its own and ignores changes until resumed.
    virtual void SetSuspended(bool suspended) = 0;
    virtual bool IsSuspended() const = 0;
    // The repository's own axis of its kind, which follows no other axis.
    virtual bool IsMaster() const = 0;

protected:
    IIndependentMeasurement() = default;
};

} // namespace ZData
