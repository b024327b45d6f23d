// The repository's video-analysis measurements, made through the makers table.
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_source.h"
#include "foundation/data_source_types.h"

// Makes the measurement from a recipe, labels it and adds it to the repository under the given
// name. The token is emptied first, so a caller recognises a failed creation by an empty token.
void ZDataRepository::CreateVideoAnalysisMeasurement(ZDataToken& token, const QString& name,
                                                     qint32 genericType, const QString& objectName,
                                                     qint32 indVarType,
                                                     Kestrom::IVideoSensor* sensor,
                                                     ZData::IVideoDataSource* source)
{
    token = ZDataToken();
    ZSourceRecipe recipe{QUuid(), {}, {genericType, indVarType}};
    recipe.videoSensor = sensor;
    recipe.videoSource = source;
    std::unique_ptr<ZDataSource> made =
        MakeSource(DataSourceType::VideoAnalysisMeasurement, recipe);
    if (!made)
        return;
    made->SetQualifierText(objectName);
    // Must come before the measurement is added, because the move there leaves made empty and it
    // could no longer be dereferenced.
    if (m_run.mode == 4)
        JoinPlayback(*made);
    token = AddNamedMeasurement(std::move(made), name);
}
