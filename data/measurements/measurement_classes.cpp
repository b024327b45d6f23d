// The measurement classes in the repository's table of makers, built from the recipes that the
// repository's creation slots fill.
#include "data/measurements/measurement_classes.h"

#include "data/measurements/calculation_measurement.h"
#include "data/measurements/clock_timer_measurement.h"
#include "data/measurements/configurable_measurement.h"
#include "data/measurements/model_range_measurement.h"
#include "data/measurements/snapshot_measurement.h"
#include "data/measurements/user_entered_measurement.h"
#include "data/measurements/video_analysis_measurement.h"
#include "data/measurements/video_data_source.h"
#include "data/repository/data_makers.h"
#include "foundation/data_source_types.h"

#include <algorithm>
#include <array>

void RegisterMeasurementClasses()
{
    // Four numbers: buffer type, independent-variable type, follows runs, saved with the
    // document. Three: declared type, independent-variable type, follows runs. No identifier:
    // the form that Load fills.
    ZDataMakers::RegisterSourceClass<ZUserEnteredDataMeasurement>(
        DataSourceType::UserEnteredData,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            if (recipe.id.isNull())
                return std::make_unique<ZUserEnteredDataMeasurement>();
            const QVector<qint32>& v = recipe.values;
            if (v.size() >= 4)
                return std::make_unique<ZUserEnteredDataMeasurement>(recipe.id, v[0], v[1],
                                                                     v[2] != 0, v[3] != 0);
            return std::make_unique<ZUserEnteredDataMeasurement>(recipe.id, v.value(0), v.value(1),
                                                                 v.value(2) != 0);
        });
    // The creation slot's two numbers: follows runs, fixed-length sets. No identifier: the
    // form that Load fills.
    ZDataMakers::RegisterSourceClass<ZClockTimerMeasurement>(
        DataSourceType::ClockTimerMeasurement,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            if (recipe.id.isNull())
                return std::make_unique<ZClockTimerMeasurement>();
            const bool tracksRuns = recipe.values.value(0) != 0;
            const bool fixedLength = recipe.values.value(1) != 0;
            return std::make_unique<ZClockTimerMeasurement>(recipe.id, tracksRuns, fixedLength);
        });
    // No identifier: the form that Load fills.
    ZDataMakers::RegisterSourceClass<ZCalculationMeasurement>(
        DataSourceType::DataCalculation,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            return std::make_unique<ZCalculationMeasurement>(recipe.id);
        });
    ZDataMakers::RegisterSourceClass<ZModelRangeMeasurement>(
        DataSourceType::ModelRange,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            auto model = std::make_unique<ZModelRangeMeasurement>(recipe.id);
            const qint32 steps = recipe.values.isEmpty() ? 0 : recipe.values.first();
            if (steps > 0)
                model->SetRangeBySteps(recipe.begin, recipe.end, quint32(steps));
            return model;
        });
    // The slot's ten configuration values; no identifier: the form that Load fills.
    ZDataMakers::RegisterSourceClass<ZConfigurableMeasurement>(
        DataSourceType::ConfigurableMeasurement,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            if (recipe.id.isNull())
                return std::make_unique<ZConfigurableMeasurement>();
            std::array<qint32, 10> values{};
            std::copy_n(recipe.values.constBegin(), std::min<int>(recipe.values.size(), 10),
                        values.begin());
            return std::make_unique<ZConfigurableMeasurement>(
                recipe.id, ZConfigurableMeasurement::Configuration::FromValues(values));
        });
    // The slot's generic type and snapshot type, the base's id as the related id.
    ZDataMakers::RegisterSourceClass<ZSnapshotMeasurement>(
        DataSourceType::SnapshotMeasurement,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            if (recipe.id.isNull())
                return std::make_unique<ZSnapshotMeasurement>();
            return std::make_unique<ZSnapshotMeasurement>(recipe.id, recipe.values.value(0),
                                                          recipe.relatedId, recipe.values.value(1));
        });
    ZDataMakers::RegisterSourceClass<ZVideoDataSource>(
        DataSourceType::VideoData, [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            return std::make_unique<ZVideoDataSource>(recipe.id);
        });
    // The slot's generic type and independent-variable type, its video sensor and source.
    ZDataMakers::RegisterSourceClass<ZVideoAnalysisMeasurement>(
        DataSourceType::VideoAnalysisMeasurement,
        [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            if (recipe.id.isNull())
                return std::make_unique<ZVideoAnalysisMeasurement>();
            auto analysis = std::make_unique<ZVideoAnalysisMeasurement>(
                recipe.id, recipe.values.value(0), recipe.values.value(1));
            analysis->SetVideoSensor(recipe.videoSensor);
            analysis->SetVideoSource(recipe.videoSource);
            return analysis;
        });
}

void UnregisterMeasurementClasses()
{
    ZDataMakers::UnregisterSource(DataSourceType::UserEnteredData);
    ZDataMakers::UnregisterSource(DataSourceType::ClockTimerMeasurement);
    ZDataMakers::UnregisterSource(DataSourceType::ModelRange);
    ZDataMakers::UnregisterSource(DataSourceType::DataCalculation);
    ZDataMakers::UnregisterSource(DataSourceType::VideoAnalysisMeasurement);
    ZDataMakers::UnregisterSource(DataSourceType::VideoData);
    ZDataMakers::UnregisterSource(DataSourceType::SnapshotMeasurement);
    ZDataMakers::UnregisterSource(DataSourceType::ConfigurableMeasurement);
}
