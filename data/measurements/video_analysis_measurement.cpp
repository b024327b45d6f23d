// Video-analysis measurements: run sets under the run's id, names qualified by the tracked
// object, replay stopped before a replayed set goes, and the saved link to the video sensor.
#include "data/measurements/video_analysis_measurement.h"

#include "data/measurements/video_data_source.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/storage_factory.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_video.h"

#include <QDomElement>

namespace {

// Save and Load share these attribute names. Changing one makes Load treat that attribute in
// documents saved earlier as absent, which gives 0 for the numbers, an empty object name, or no
// sensor lookup.
const QString kAnalysisStorageType = QStringLiteral("UserBuffStorageType");
const QString kAnalysisIndVarType = QStringLiteral("MeasurementIndVarType");
const QString kAnalysisObjectName = QStringLiteral("VideoAnalysisObjectName");
const QString kAnalysisSensor = QStringLiteral("VideoAnalysisSensorEUID");
constexpr qint32 kObjectQualified = 0x1;
constexpr double kAnalysisTolerance = 1e-9;

} // namespace

// Starts with a null id and the zero defaults of the header; Load then reads the storage type, the
// independent variable type and the object name.
ZVideoAnalysisMeasurement::ZVideoAnalysisMeasurement() : ZMeasurementWithFace(QUuid()) {}

ZVideoAnalysisMeasurement::ZVideoAnalysisMeasurement(const QUuid& euid, qint32 genericType,
                                                     qint32 indVarType)
    : ZMeasurementWithFace(euid), m_measurementIndVarType(indVarType),
      m_storageType(ZStorageFactory::kNumbers)
{
    SetGenericTypeField(genericType);
    SetDataGroup(DataGroup::Run);
}

ZVideoAnalysisMeasurement::~ZVideoAnalysisMeasurement()
{
    // The sets go here, in the destructor body, because this class's overrides and members are
    // gone once the base destructor runs. The announcement follows when the sets have been dealt
    // with.
    DeleteDataSetsOnDestruction();
    AnnounceDestruction();
}

qint32 ZVideoAnalysisMeasurement::GetSourceType() const
{
    return DataSourceType::VideoAnalysisMeasurement;
}

ZData::IVideo* ZVideoAnalysisMeasurement::GetAnalysedVideo() const
{
    // The cast gives null both for no source and for a source of another class, so callers get
    // null in either case.
    auto* video = dynamic_cast<ZVideoDataSource*>(m_videoSource);
    return video ? video->GetVideo() : nullptr;
}

ZData::IDataEdit* ZVideoAnalysisMeasurement::GetDataSetEdit(const QUuid& id)
{
    ZDataSet* set = GetDataSet(id);
    return set ? static_cast<ZData::IDataEdit*>(set) : nullptr;
}

ZData::IFullReplayDataReadAccess*
ZVideoAnalysisMeasurement::GetFullReplayAccess(const QUuid& id) const
{
    ZDataSet* set = GetDataSet(id);
    return set ? static_cast<ZData::IFullReplayDataReadAccess*>(set) : nullptr;
}

bool ZVideoAnalysisMeasurement::IsEvenlySpaced(const QUuid& id) const
{
    const ZDataSet* set = GetDataSet(id);
    // An unknown id also gives false, so false alone does not prove that x is stored point by
    // point.
    return set && set->HasUniformIndependentInterval();
}

bool ZVideoAnalysisMeasurement::ConfirmsInterval(const ZDataSet& set, double step) const
{
    // A set whose x values are stored point by point is refused here, before the base class
    // compares the step.
    return set.HasUniformIndependentInterval() && ZDataMeasurement::ConfirmsInterval(set, step);
}

// Run sets and replay ---------------------------------------------------------------------------

void ZVideoAnalysisMeasurement::CreateRunDataSet(QUuid& id, qint32 runNumber, double interval)
{
    // Cleared first, so each early return below leaves a null id, which tells the caller that no
    // set was made.
    id = QUuid();
    const ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    // The conversion wraps a negative run number: -1 is looked up as 4294967295.
    if (!parameters || !parameters->HasRunNumber(quint32(runNumber)))
        return;
    const QUuid runId = parameters->GetRunId(quint32(runNumber));
    // A load form that read no storage kind makes numbers, the kind the measurement reports.
    const int kind = m_storageType == ZStorageFactory::kTexts ? ZStorageFactory::kTexts
                                                              : ZStorageFactory::kNumbers;
    auto values = ZStorageFactory::CreateValueCache(kind, 0, kAnalysisTolerance);
    // The comparison with 0.0 is exact: 0.04 makes a cache defined by its interval, while 0 makes
    // a number cache that starts empty and is filled point by point.
    auto independent =
        interval == 0.0
            ? ZStorageFactory::CreateValueCache(ZStorageFactory::kNumbers, 0, kAnalysisTolerance)
            : ZStorageFactory::CreateIntervalCache(interval);
    if (!values || !independent)
        return;
    // Reported only once both caches exist, so a failed cache leaves the id null and adds nothing.
    id = runId;
    AddDataSet(std::make_unique<ZDataSet>(runId, runNumber, DataGroup::Run, false,
                                          m_measurementIndVarType, std::move(independent),
                                          std::move(values), this));
    // When this run is already the chosen replay run and a control is present but nothing is
    // replaying, the new set joins that replay at once.
    if (!IsReplaying() && GetReplayRunId() == runId && GetReplayControl())
        StartReplay(runId, GetReplayControl());
}

void ZVideoAnalysisMeasurement::DeleteDataSet(const QUuid& id, bool keep)
{
    // Replay reads the set, so it ends before the base class takes the set away. The id and
    // control are noted for UndeleteDataSet.
    if (IsReplaying() && GetReplayRunId() == id) {
        m_interruptedReplayId = id;
        m_interruptedReplayControl = GetReplayControl();
        // The base version is called by name because this class's StopReplay would clear the two
        // members just stored.
        ZDataMeasurement::StopReplay();
    }
    ZDataMeasurement::DeleteDataSet(id, keep);
}

void ZVideoAnalysisMeasurement::UndeleteDataSet(const QUuid& id)
{
    ZDataMeasurement::UndeleteDataSet(id);
    // The null test matters: m_interruptedReplayId is null when nothing was interrupted, so a null
    // id would otherwise match. The lookup covers an undelete that brought no set back.
    if (id.isNull() || id != m_interruptedReplayId || !GetDataSet(id))
        return;
    // Copied and cleared before the replay starts, so undeleting the same id again does not start
    // it a second time.
    ZData::IDataReplayControl* control = m_interruptedReplayControl;
    m_interruptedReplayId = QUuid();
    m_interruptedReplayControl = nullptr;
    StartReplay(id, control);
}

void ZVideoAnalysisMeasurement::StopReplay()
{
    // A stop asked for from outside also forgets the interrupted replay; otherwise a later
    // undelete would resume what the user had stopped.
    m_interruptedReplayId = QUuid();
    m_interruptedReplayControl = nullptr;
    ZDataMeasurement::StopReplay();
}

// Names -------------------------------------------------------------------------------------------

QString ZVideoAnalysisMeasurement::Qualified(const QString& name) const
{
    return CombineNameAndDetail(name, m_objectName);
}

QString ZVideoAnalysisMeasurement::GetName(qint32 kind, qint32 flags) const
{
    QString name = GetNameOfKind(kind);
    // The object's name goes in before the symbol, so the symbol is joined to the already
    // qualified name. A symbol name is not joined with itself.
    if (flags & kObjectQualified)
        name = Qualified(name);
    if ((flags & kWithSymbol) && kind != kSymbolName)
        name = JoinSymbolName(name, GetSymbolName(), false);
    return name;
}

// The three display names are qualified without being asked, whereas GetName qualifies only when
// the flag bit is set.
QString ZVideoAnalysisMeasurement::GetDisplayLongName() const
{
    return Qualified(GetLongName());
}

QString ZVideoAnalysisMeasurement::GetDisplayShortName() const
{
    return Qualified(GetShortName());
}

QString ZVideoAnalysisMeasurement::GetDisplaySymbolName() const
{
    return Qualified(GetSymbolName());
}

void ZVideoAnalysisMeasurement::SetQualifierText(const QString& objectName)
{
    if (objectName == m_objectName)
        return;
    // Stored before the notice, so listeners that read a name back get the new one.
    m_objectName = objectName;
    RaiseChanged();
}

// Saved form
// ----------------------------------------------------------------------------------------

void ZVideoAnalysisMeasurement::Save(QDomElement& element) const
{
    ZMeasurementWithFace::Save(element);
    element.setAttribute(kAnalysisStorageType, m_storageType);
    element.setAttribute(kAnalysisIndVarType, m_measurementIndVarType);
    element.setAttribute(kAnalysisObjectName, m_objectName);
    // The sensor is saved as an id, and the attribute is left out when there is none. The video
    // source is not saved here.
    if (m_videoSensor)
        element.setAttribute(kAnalysisSensor, m_videoSensor->GetId().toString());
}

void ZVideoAnalysisMeasurement::Load(const QDomElement& element)
{
    ZMeasurementWithFace::Load(element);
    // A missing or unreadable number becomes 0 without an error. CreateRunDataSet copes by
    // treating any kind other than kTexts as numbers.
    m_storageType = element.attribute(kAnalysisStorageType).toInt(nullptr, 10);
    m_measurementIndVarType = element.attribute(kAnalysisIndVarType).toInt(nullptr, 10);
    m_objectName = element.attribute(kAnalysisObjectName);
    if (!element.hasAttribute(kAnalysisSensor))
        return;
    const QUuid sensorId(element.attribute(kAnalysisSensor));
    ZDataRepository* repository = ZDataRepository::Instance();
    Kestrom::IKestrom* root = repository ? repository->GetHardwareRoot() : nullptr;
    if (!root)
        return;
    for (Kestrom::IVideoSensor* sensor : root->GetVideoSensors()) {
        // The first sensor with the saved id wins and stays owned by the hardware tree. With no
        // match the pointer keeps its former value.
        if (sensor && sensor->GetId() == sensorId) {
            m_videoSensor = sensor;
            return;
        }
    }
}
