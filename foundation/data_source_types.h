// The numeric vocabulary of data sources and data sets: the type code each kind of data source
// reports, what its values are, the kinds of data groups, and the predicates over them.
#pragma once

#include <QString>

#include <cstdint>

namespace DataSourceType {
constexpr std::int32_t NotSet = 0;
constexpr std::int32_t SingleValue = 100;
constexpr std::int32_t ImmediateCalculation = 101;
constexpr std::int32_t VideoData = 200;
constexpr std::int32_t AudioData = 201;
constexpr std::int32_t SnapshotData = 202;
constexpr std::int32_t SensorMeasurement = 1000;
constexpr std::int32_t UserEnteredData = 1001;
// Its text name is "TimeMeasurment", with the second e missing.
constexpr std::int32_t TimeMeasurement = 1002;
constexpr std::int32_t ClockTimerMeasurement = 1003;
constexpr std::int32_t DataTimer = 1004;
constexpr std::int32_t ModelRange = 1005;
constexpr std::int32_t IndexMeasurement = 1006;
constexpr std::int32_t DataCalculation = 1007;
constexpr std::int32_t FrequencyMeasurement = 1008;
constexpr std::int32_t VideoAnalysisMeasurement = 1009;
constexpr std::int32_t SnapshotMeasurement = 1010;
constexpr std::int32_t ConfigurableMeasurement = 1011;
constexpr std::int32_t WavelengthMeasurement = 1012;
} // namespace DataSourceType

// What a data source's values are: its GetDataType answer, by which tables align a column and
// bundle inputs read values or texts. Not the storage kinds of a measurement's GetValueKind
// (1 numbers, -1 texts).
namespace SourceValues {
constexpr std::int32_t NotSet = 0;
constexpr std::int32_t Numbers = 1;
constexpr std::int32_t Texts = 2;
// A user-entered column that decides between numbers and texts from its entries.
constexpr std::int32_t Automatic = 3;
constexpr std::int32_t Video = 4;
} // namespace SourceValues

namespace DataGroup {
constexpr std::int32_t InvalidDataGroupEnum = 0;
constexpr std::int32_t Run = 1;
constexpr std::int32_t UserEnteredData = 2;
constexpr std::int32_t Model = 3;
constexpr std::int32_t ImmediateCalculation = 4;
constexpr std::int32_t ExperimentalConstants = 5;
constexpr std::int32_t CurveFitGroup = 6;
constexpr std::int32_t NaturalIndependent = 7;
constexpr std::int32_t FFTSnapshot = 8;
constexpr std::int32_t ScopeSnapshot = 9;
constexpr std::int32_t MixedDataCalculation = 10;
constexpr std::int32_t HistogramSnapshot = 11;
constexpr std::int32_t ExplanatoryVideo = 0x700;
constexpr std::int32_t VideoSnapshot = 0x701;
constexpr std::int32_t Trial = 0x800;
constexpr std::int32_t RunControlParameter = 0x801;
constexpr std::int32_t Other = 0xFFE;
constexpr std::int32_t None = 0xFFF;
constexpr std::int32_t UserDefined = 0x1000;
} // namespace DataGroup

// The text name of a data-group kind; "InvalidDataGroupEnum" for every kind without one.
QString DataGroupName(std::int32_t kind);

constexpr bool IsUserEnteredOrModelGroup(std::int32_t kind)
{
    return kind == DataGroup::UserEnteredData || kind == DataGroup::Model;
}

constexpr bool IsConstantsOrModelGroup(std::int32_t kind)
{
    return kind == DataGroup::ExperimentalConstants || kind == DataGroup::CurveFitGroup ||
           kind == DataGroup::NaturalIndependent;
}

constexpr bool IsInvalidOrNaturalIndependentGroup(std::int32_t kind)
{
    return kind == DataGroup::InvalidDataGroupEnum || kind == DataGroup::NaturalIndependent;
}

constexpr bool IsSnapshotGroup(std::int32_t kind)
{
    return kind == DataGroup::FFTSnapshot || kind == DataGroup::ScopeSnapshot ||
           kind == DataGroup::HistogramSnapshot;
}

// Also counts kind 12, a snapshot kind without a name.
constexpr bool IsSnapshotLikeGroup(std::int32_t kind)
{
    return IsSnapshotGroup(kind) || kind == 12;
}

constexpr bool IsMeasurementSourceType(std::int32_t type)
{
    return type >= DataSourceType::SensorMeasurement &&
           type <= DataSourceType::WavelengthMeasurement;
}

// Measurements that keep data sets of their own: all but the index and frequency axes.
constexpr bool IsDataSetMeasurementType(std::int32_t type)
{
    return IsMeasurementSourceType(type) && type != DataSourceType::IndexMeasurement &&
           type != DataSourceType::FrequencyMeasurement;
}

constexpr bool IsSensorMeasurementType(std::int32_t type)
{
    return type == DataSourceType::SensorMeasurement;
}

constexpr bool IsUserEnteredSourceType(std::int32_t type)
{
    return type == DataSourceType::UserEnteredData;
}

constexpr bool IsTimeSourceType(std::int32_t type)
{
    return type == DataSourceType::TimeMeasurement;
}

constexpr bool IsWavelengthSourceType(std::int32_t type)
{
    return type == DataSourceType::WavelengthMeasurement;
}

// Time, index, frequency and wavelength measurements.
constexpr bool IsIndependentSourceType(std::int32_t type)
{
    return type == DataSourceType::TimeMeasurement || type == DataSourceType::IndexMeasurement ||
           type == DataSourceType::FrequencyMeasurement ||
           type == DataSourceType::WavelengthMeasurement;
}

constexpr bool IsCalculationSourceType(std::int32_t type)
{
    return type == DataSourceType::ImmediateCalculation || type == DataSourceType::DataCalculation;
}

constexpr bool IsCalculatedOrModelSourceType(std::int32_t type)
{
    return IsCalculationSourceType(type) || type == DataSourceType::ModelRange;
}

constexpr bool IsSingleValueSourceType(std::int32_t type)
{
    return type == DataSourceType::SingleValue || type == DataSourceType::ImmediateCalculation;
}

constexpr bool IsMediaSourceType(std::int32_t type)
{
    return type == DataSourceType::VideoData || type == DataSourceType::AudioData ||
           type == DataSourceType::SnapshotData;
}
