// Data-summary queries: the tree of sensors, measurements, calculations, constants, videos and
// data sets that pickers show, built in the shape the caller's definition asks for.
#include "data/repository/data_repository.h"

#include "data/measurements/data_measurement.h"
#include "data/measurements/index_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/calculation_expression.h"
#include "data/repository/data_set.h"
#include "data/repository/data_summary.h"
#include "data/repository/video_links.h"
#include "foundation/data_source_types.h"
#include "foundation/unit_codes.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDebug>

namespace {

// Sensors that are never listed: the digital adapters and the photogate timer base.
constexpr int kUnlistedSensors[] = {221, 1129, 266, 2055};
// The sensor that a type-4 node stands for.
constexpr int kSpecialChannelSensor = 33002;

const char* const kUnexpectedType =
    "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type %1 in data summary";

void LogUnexpected(qint32 type, bool forDataSet)
{
    QString text = QString::fromLatin1(kUnexpectedType).arg(type);
    if (forDataSet)
        text += QStringLiteral(" for data set.");
    qDebug().noquote() << text;
}

// One query: the filters it was given and the repository it reads.
class SummaryQuery {
public:
    SummaryQuery(const ZDataRepository& repository, int dataSetFilter, qint32 genericType,
                 qint32 unit, const QList<qint32>& excluded)
        : m_repository(repository), m_sources(repository.GetSources()),
          m_dataSetFilter(dataSetFilter), m_genericType(genericType), m_unit(unit),
          m_excluded(excluded)
    {
    }

    void Construct(ZDataSummary& node, const ZDataSummaryDefinition& definition, int visibility);

private:
    void ConstructChild(ZDataSummary& node, const ZDataSummaryDefinition& child, int visibility);
    void AddSensors(ZDataSummary& node, const ZDataSummaryDefinition& child, int visibility,
                    bool specialChannelsToo);
    void AddCalculated(ZDataSummary& node, const ZDataSummaryDefinition& child, int visibility);
    void AddValueGroup(ZDataSummary& node, const ZDataSummaryDefinition& child, int visibility);
    void AddSources(ZDataSummary& node, const ZDataSummaryDefinition& child, int visibility);
    void AddDataSets(ZDataSummary& node);
    void AddVideos(ZDataSummary& node, const ZDataSummaryDefinition& child, int visibility);
    ZDataSummary& AddNode(ZDataSummary& node, qint32 type);
    void AddSourceNode(ZDataSummary& node, ZDataSource* source, const ZDataSummaryDefinition& child,
                       int visibility);

    bool PassesSensorTest(Kestrom::ISensor* sensor) const;
    bool PassesVisibility(const ZDataSource& source, int visibility) const;
    bool PassesTypeAndUnit(const ZDataSource& source) const;
    bool IsExcluded(const ZDataSource& source) const;
    // Visibility, hidden rule, type and unit, exclusion, and not deleted.
    bool PassesAll(const ZDataSource& source, int visibility) const;
    bool IsMaster(const ZDataSource* source) const;
    bool PassesPreCheck(qint32 sourceType, int visibility) const;
    static bool HasCalculation(const ZDataSource& source, bool dataBound);
    static ZData::IVideo* AnalysedVideo(const ZDataSource& source);

    const ZDataRepository& m_repository;
    const QList<ZDataSource*> m_sources;
    const int m_dataSetFilter;
    const qint32 m_genericType;
    const qint32 m_unit;
    const QList<qint32>& m_excluded;
};

bool SummaryQuery::PassesVisibility(const ZDataSource& source, int visibility) const
{
    if (source.IsDeleted())
        return false;
    if (visibility == 0 && !source.IsVisible())
        return false;
    if (visibility == 1 && source.IsVisible())
        return false;
    return !source.IsHidden() || visibility > 2;
}

bool SummaryQuery::PassesTypeAndUnit(const ZDataSource& source) const
{
    if (m_genericType == -1)
        return true;
    if (source.GetGenericType() != m_genericType)
        return false;
    return m_unit == -1 || UnitsInSameGroup(source.GetBaseUnit(), m_unit);
}

bool SummaryQuery::IsExcluded(const ZDataSource& source) const
{
    return m_excluded.contains(source.GetGenericType());
}

bool SummaryQuery::PassesAll(const ZDataSource& source, int visibility) const
{
    return PassesVisibility(source, visibility) && PassesTypeAndUnit(source) && !IsExcluded(source);
}

bool SummaryQuery::IsMaster(const ZDataSource* source) const
{
    return source == static_cast<const ZDataSource*>(m_repository.GetMasterTime()) ||
           source == static_cast<const ZDataSource*>(m_repository.GetMasterDateTime()) ||
           source == static_cast<const ZDataSource*>(m_repository.GetMasterIndex()) ||
           source == static_cast<const ZDataSource*>(m_repository.GetMasterWavelength());
}

bool SummaryQuery::HasCalculation(const ZDataSource& source, bool dataBound)
{
    if (source.GetSourceType() != DataSourceType::ImmediateCalculation)
        return false;
    const ZCalculationSupport::ICalculationExpression* expression =
        static_cast<const ZImmediateCalculation&>(source).GetExpression();
    return expression && expression->IsDataBound() == dataBound;
}

ZData::IVideo* SummaryQuery::AnalysedVideo(const ZDataSource& source)
{
    const auto* links = dynamic_cast<const ZData::IVideoAnalysisLinks*>(&source);
    return links ? links->GetAnalysedVideo() : nullptr;
}

bool SummaryQuery::PassesSensorTest(Kestrom::ISensor* sensor) const
{
    if (!sensor)
        return false;
    for (const int unlisted : kUnlistedSensors) {
        if (sensor->GetId() == unlisted)
            return false;
    }
    bool holdsData = false;
    bool typeMatches = m_genericType == -1;
    for (ZDataSource* source : m_sources) {
        if (source->GetSourceType() != DataSourceType::SensorMeasurement)
            continue;
        auto* measurement = static_cast<ZSensorMeasurement*>(source);
        if (measurement->GetSensor() != sensor)
            continue;
        if (measurement->CountDataSets(ZData::IDataMeasurement::kOrdinarySets) > 0)
            holdsData = true;
        if (measurement->GetGenericType() == m_genericType &&
            (m_unit == -1 || UnitsAreConvertible(measurement->GetUnit(), m_unit)))
            typeMatches = true;
    }
    return (sensor->IsUserTurnedOn() || holdsData) && typeMatches;
}

bool SummaryQuery::PassesPreCheck(qint32 sourceType, int visibility) const
{
    for (ZDataSource* source : m_sources) {
        if (source->GetSourceType() != sourceType || !PassesVisibility(*source, visibility) ||
            !PassesTypeAndUnit(*source))
            continue;
        if (sourceType == DataSourceType::SingleValue || HasCalculation(*source, false))
            return true;
    }
    return false;
}

ZDataSummary& SummaryQuery::AddNode(ZDataSummary& node, qint32 type)
{
    return *static_cast<ZDataSummary*>(node.AddEntry(type));
}

void SummaryQuery::AddSourceNode(ZDataSummary& node, ZDataSource* source,
                                 const ZDataSummaryDefinition& child, int visibility)
{
    ZDataSummary& added = AddNode(node, 11);
    added.SetObject(source->GetDataSourceInterface());
    Construct(added, child, visibility);
}

void SummaryQuery::Construct(ZDataSummary& node, const ZDataSummaryDefinition& definition,
                             int visibility)
{
    if (definition.GetType() == 0)
        return;
    for (int i = 0; i < definition.GetCount(); ++i)
        ConstructChild(node, *definition.GetEntry(i), visibility);
}

void SummaryQuery::ConstructChild(ZDataSummary& node, const ZDataSummaryDefinition& child,
                                  int visibility)
{
    const qint32 type = child.GetType();
    switch (type) {
    case 2:
    case 3:
        AddSensors(node, child, visibility, type == 2);
        return;
    case 4: {
        Kestrom::IKestrom* root = m_repository.GetHardwareRoot();
        Kestrom::ISensor* sensor = root ? root->GetSensorById(kSpecialChannelSensor) : nullptr;
        if (sensor && sensor->GetId() == kSpecialChannelSensor && PassesSensorTest(sensor)) {
            ZDataSummary& added = AddNode(node, 4);
            added.SetSensor(sensor);
            Construct(added, child, visibility);
        }
        return;
    }
    case 5:
        // The hardware root has no video sensors.
        return;
    case 7:
        AddCalculated(node, child, visibility);
        return;
    case 8:
    case 9:
    case 10:
        AddValueGroup(node, child, visibility);
        return;
    case 11:
        AddSources(node, child, visibility);
        return;
    case 12:
        AddDataSets(node);
        return;
    case 21: {
        ZDataSummary& group = AddNode(node, 21);
        for (int i = 0; i < child.GetCount(); ++i) {
            const ZDataSummaryDefinition& inner = *child.GetEntry(i);
            if (inner.GetType() == 6)
                AddVideos(group, inner, visibility);
            else
                ConstructChild(group, inner, visibility);
        }
        return;
    }
    case 23: {
        ZDataSummary& group = AddNode(node, 23);
        auto record = std::make_unique<ZDataSummary::Group>();
        record->name = QStringLiteral("!Hidden Sources!");
        record->parent = &node;
        group.SetGroup(std::move(record));
        Construct(group, child, 1);
        return;
    }
    default:
        break;
    }
    if ((type >= 13 && type <= 20) || type == 22) {
        static const ZDataRepository::DisplayText kHeadings[] = {
            ZDataRepository::IndexText,
            ZDataRepository::ClockText,
            ZDataRepository::FrequencyText,
            ZDataRepository::UserEnteredDataText,
            ZDataRepository::CalculationsText,
            ZDataRepository::CalculationsText,
            ZDataRepository::ExperimentConstantsText,
            ZDataRepository::VideoText};
        ZDataSummary& group = AddNode(node, type);
        auto record = std::make_unique<ZDataSummary::Group>();
        record->name = m_repository.GetDisplayText(type == 22 ? ZDataRepository::HistogramText
                                                              : kHeadings[type - 13]);
        group.SetGroup(std::move(record));
        Construct(group, child, visibility);
        return;
    }
    LogUnexpected(node.GetType(), false);
}

void SummaryQuery::AddSensors(ZDataSummary& node, const ZDataSummaryDefinition& child,
                              int visibility, bool specialChannelsToo)
{
    Kestrom::IKestrom* root = m_repository.GetHardwareRoot();
    if (!root)
        return;
    for (Kestrom::ISensor* sensor : root->GetAllSensors()) {
        if (!PassesSensorTest(sensor) || (!specialChannelsToo && sensor->IsOnDalenExtraChannel()))
            continue;
        // Both kinds of sensor pass give sensor nodes of one kind.
        ZDataSummary& added = AddNode(node, 2);
        added.SetSensor(sensor);
        Construct(added, child, visibility);
    }
}

void SummaryQuery::AddCalculated(ZDataSummary& node, const ZDataSummaryDefinition& child,
                                 int visibility)
{
    ZDataSummary& group = AddNode(node, 7);
    for (ZDataSource* source : m_sources) {
        if ((visibility == 0 && !source->IsVisible()) || (visibility <= 2 && source->IsHidden()) ||
            source->IsDeleted() || IsExcluded(*source))
            continue;
        const qint32 type = source->GetSourceType();
        const bool taken = HasCalculation(*source, true) || type == DataSourceType::ModelRange ||
                           type == DataSourceType::DataCalculation;
        if (taken && (m_genericType == -1 || m_genericType == source->GetGenericType()))
            AddSourceNode(group, source, child, visibility);
    }
}

void SummaryQuery::AddValueGroup(ZDataSummary& node, const ZDataSummaryDefinition& child,
                                 int visibility)
{
    const qint32 type = child.GetType();
    if (!PassesPreCheck(type == 8 ? DataSourceType::ImmediateCalculation
                                  : DataSourceType::SingleValue,
                        visibility))
        return;
    ZDataSummary& group = AddNode(node, type);
    for (ZDataSource* source : m_sources) {
        if (source->IsDeleted())
            continue;
        bool taken = false;
        if (type == 8) {
            taken = (visibility != 0 || source->IsVisible()) &&
                    (visibility > 2 || !source->IsHidden()) && !IsExcluded(*source) &&
                    HasCalculation(*source, false);
        } else {
            const qint32 wanted =
                type == 9 ? DataSourceType::SingleValue : DataSourceType::ImmediateCalculation;
            taken = source->GetSourceType() == wanted && (visibility != 0 || source->IsVisible()) &&
                    (visibility > 2 || !source->IsHidden()) && PassesTypeAndUnit(*source) &&
                    (type == 9 || !IsExcluded(*source));
        }
        if (taken)
            AddSourceNode(group, source, child, visibility);
    }
}

void SummaryQuery::AddSources(ZDataSummary& node, const ZDataSummaryDefinition& child,
                              int visibility)
{
    const qint32 parentType = node.GetType();
    auto wants = [&](const ZDataSource* source) -> bool {
        const qint32 type = source->GetSourceType();
        switch (parentType) {
        case 1:
            return true;
        case 2:
        case 3:
            return type == DataSourceType::SensorMeasurement &&
                   static_cast<const ZSensorMeasurement*>(source)->GetSensor() == node.GetSensor();
        case 4: {
            if (type != DataSourceType::SensorMeasurement)
                return false;
            const Kestrom::ISensor* sensor =
                static_cast<const ZSensorMeasurement*>(source)->GetSensor();
            return sensor && sensor->IsOnDalenExtraChannel();
        }
        case 5:
            return false;
        case 6:
            return type == DataSourceType::VideoAnalysisMeasurement &&
                   AnalysedVideo(*source) == node.GetVideo();
        case 13:
            return type == DataSourceType::IndexMeasurement && !IsMaster(source);
        case 14:
            return type == DataSourceType::TimeMeasurement && !IsMaster(source);
        case 15:
            return type == DataSourceType::FrequencyMeasurement && !IsMaster(source);
        case 16:
            return type == DataSourceType::UserEnteredData;
        case 17:
            return type == DataSourceType::ImmediateCalculation ||
                   type == DataSourceType::ModelRange || type == DataSourceType::DataCalculation;
        case 18:
            return type == DataSourceType::DataCalculation;
        case 19:
            return type == DataSourceType::SingleValue;
        case 20:
            return type == DataSourceType::VideoData;
        case 21:
            return type == DataSourceType::VideoAnalysisMeasurement;
        case 22:
            return type == DataSourceType::SnapshotMeasurement;
        default:
            return false;
        }
    };
    const bool known = parentType == 1 || (parentType >= 2 && parentType <= 6) ||
                       (parentType >= 13 && parentType <= 23);
    if (!known) {
        LogUnexpected(parentType, false);
        return;
    }
    if (parentType == 14) {
        // The run clocks head the clock group whatever their visibility.
        for (ZDataSource* master : {static_cast<ZDataSource*>(m_repository.GetMasterTime()),
                                    static_cast<ZDataSource*>(m_repository.GetMasterDateTime())}) {
            if (master && PassesTypeAndUnit(*master) && !IsExcluded(*master))
                AddSourceNode(node, master, child, visibility);
        }
    }
    if (parentType == 23) {
        const ZDataSummary::Group* record = node.GetGroup();
        const ZDataSummary* owner = record ? record->parent : nullptr;
        ZData::IVideo* video = owner ? owner->GetVideo() : nullptr;
        for (ZDataSource* source : m_sources) {
            if (source->GetSourceType() != DataSourceType::VideoAnalysisMeasurement ||
                !PassesVisibility(*source, visibility) || IsExcluded(*source) ||
                (m_genericType != -1 && source->GetGenericType() != m_genericType) ||
                AnalysedVideo(*source) != video)
                continue;
            AddSourceNode(node, source, child, visibility);
        }
        return;
    }
    for (ZDataSource* source : m_sources) {
        if (wants(source) && PassesAll(*source, visibility))
            AddSourceNode(node, source, child, visibility);
    }
}

void SummaryQuery::AddDataSets(ZDataSummary& node)
{
    const qint32 parentType = node.GetType();
    if (parentType == 11) {
        ZDataMeasurement* measurement = ZDataRepository::ToDataMeasurement(node.GetObject());
        if (!measurement)
            return;
        QList<QUuid> ids;
        measurement->GetDataSetIds(ids, m_dataSetFilter);
        for (const QUuid& id : ids) {
            ZDataSummary& added = AddNode(node, 12);
            added.SetDataSet(measurement->GetDataSet(id));
        }
        return;
    }
    if (parentType == 7 || (parentType >= 16 && parentType <= 18) || parentType == 20)
        return;
    LogUnexpected(parentType, true);
}

void SummaryQuery::AddVideos(ZDataSummary& group, const ZDataSummaryDefinition& child,
                             int visibility)
{
    QList<ZData::IVideo*> listed;
    for (int i = 0; i < m_sources.size(); ++i) {
        const ZDataSource* source = m_sources.at(i);
        if (source->GetSourceType() != DataSourceType::VideoAnalysisMeasurement ||
            source->IsDeleted() || (visibility == 0 && !source->IsVisible()) ||
            (visibility <= 2 && source->IsHidden()) || IsExcluded(*source))
            continue;
        ZData::IVideo* video = AnalysedVideo(*source);
        if (!video || listed.contains(video))
            continue;
        bool wanted = m_genericType == -1 || m_genericType == source->GetGenericType();
        for (int j = i + 1; !wanted && j < m_sources.size(); ++j) {
            const ZDataSource* later = m_sources.at(j);
            wanted = later->GetSourceType() == DataSourceType::VideoAnalysisMeasurement &&
                     AnalysedVideo(*later) == video && later->GetGenericType() == m_genericType;
        }
        if (!wanted)
            continue;
        ZDataSummary& added = AddNode(group, 6);
        added.SetVideo(video);
        Construct(added, child, visibility);
        listed.append(video);
    }
}

} // namespace

void ZDataRepository::ConstructDataSummaryGroup(ZDataSummary& result,
                                                const ZDataSummaryDefinition& definition,
                                                int visibility, int dataSetFilter,
                                                qint32 genericType, qint32 unit,
                                                const QList<qint32>& excludedGenericTypes)
{
    result.Clear();
    SummaryQuery(*this, dataSetFilter, genericType, unit, excludedGenericTypes)
        .Construct(result, definition, visibility);
}

void ZDataRepository::FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition)
{
    definition.Clear();
    definition.AddEntry(3)->AddEntry(11);
    definition.AddEntry(4)->AddEntry(11);
    ZDataSummaryDefinition* videos = definition.AddEntry(21)->AddEntry(6);
    videos->AddEntry(11);
    videos->AddEntry(23)->AddEntry(11);
    definition.AddEntry(16)->AddEntry(11);
    ZDataSummaryDefinition* calculations = definition.AddEntry(17);
    calculations->AddEntry(7);
    calculations->AddEntry(8);
    calculations->AddEntry(9);
    definition.AddEntry(22)->AddEntry(11);
    definition.AddEntry(14)->AddEntry(11);
}

bool ZDataRepository::PassesTypeAndUnitFilter(qint32 genericType, const ZData::IDataSource* source,
                                              qint32 unit) const
{
    if (genericType == -1)
        return true;
    if (!source || source->GetGenericType() != genericType)
        return false;
    return unit == -1 || UnitsInSameGroup(source->GetBaseUnit(), unit);
}
