// The public face of a measurement: a data source that records values per run. The measurement
// layer adds its data-set operations and events; the data layer below it needs only the source.
#pragma once

#include "data/repository/data_interfaces.h"

namespace ZData {

class IDataMeasurement : public IDataSource {
public:
    ~IDataMeasurement() override = default;

protected:
    IDataMeasurement() = default;
};

} // namespace ZData
