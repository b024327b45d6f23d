// The index axis: numbers the points of other data 1, 2, 3, ... It holds no data sets of its
// own; the repository keeps one master index measurement under a fixed identifier.
#pragma once

#include "data/measurements/independent_measurement.h"
#include "data/measurements/no_data_sets_face.h"
#include "data/repository/data_source_face.h"
#include "foundation/data_source_types.h"

class ZIndexMeasurement
    : public ZIndependentAxis<
          ZWithoutDataSets<ZDataSourceWithFace<ZData::IIndependentMeasurement, ZDataSource>>> {
public:
    // Not the master until its master flag is set.
    explicit ZIndexMeasurement(const QUuid& euid);
    ~ZIndexMeasurement() override;

    qint32 GetSourceType() const override { return DataSourceType::IndexMeasurement; }
    qint32 GetSourceCategory() const override { return 3; }
    qint32 GetDataType() const override { return 1; }
    qint32 GetDataGroupKind() const override { return DataGroup::NaturalIndependent; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return false; }
    bool IsDerived() const override { return false; }
    bool HasDataSets() const override { return true; }
    bool HasRuns() const override { return false; }
    double GetResolution() const override { return 1.0; }

    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 3; }
};
