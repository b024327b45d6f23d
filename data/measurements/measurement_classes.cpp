// The measurement classes in the repository's table of makers, built from the recipes that the
// repository's creation slots fill.
#include "data/measurements/measurement_classes.h"

#include "data/measurements/configurable_measurement.h"
#include "data/repository/data_makers.h"
#include "foundation/data_source_types.h"

#include <algorithm>

void RegisterMeasurementClasses()
{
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
}

void UnregisterMeasurementClasses()
{
    ZDataMakers::UnregisterSource(DataSourceType::ConfigurableMeasurement);
}
