// The measurement classes in the repository's table of makers, built from the recipes that the
// repository's creation slots fill.
#include "data/measurements/measurement_classes.h"

#include "data/measurements/model_range_measurement.h"
#include "data/repository/data_makers.h"
#include "foundation/data_source_types.h"

void RegisterMeasurementClasses()
{
    ZDataMakers::RegisterSourceClass<ZModelRangeMeasurement>(
        DataSourceType::ModelRange, [](const ZSourceRecipe& recipe) -> std::unique_ptr<ZDataSource> {
            auto model = std::make_unique<ZModelRangeMeasurement>(recipe.id);
            const qint32 steps = recipe.values.isEmpty() ? 0 : recipe.values.first();
            if (steps > 0)
                model->SetRangeBySteps(recipe.begin, recipe.end, quint32(steps));
            return model;
        });
}

void UnregisterMeasurementClasses()
{
    ZDataMakers::UnregisterSource(DataSourceType::ModelRange);
}
