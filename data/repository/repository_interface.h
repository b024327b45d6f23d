// How the rest of the program reaches the data repository: creating, finding, naming,
// deleting, restoring and replacing data sources, creating and disposing of bundles, data
// tokens and run queries, and the events that announce changes of the source list.
#pragma once

#include "data/repository/data_interfaces.h"
#include "data/repository/sampling_target.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QVector>
#include <QtGlobal>

#include <array>

class ZDataSet;
class ZDataSummary;
class ZDataSummaryDefinition;
class ZDataValue;

namespace ZCalculationSupport {
class ICalculationServices;
}

namespace ZData {

class IDataBundle;
class IDataBundleOwner;
class IDataMeasurement;
class IDataTimeSyncAndControl;
class IImmediateCalculation;
class IIndependentMeasurement;
class ISensorMeasurement;
class ISingleValueDataSource;

class ZDataSourceEventArgs : public ZEventArgs {
public:
    IDataSource* source = nullptr;
};

// A run began, changed state, or ended.
class DataCollectionEventArgs : public ZEventArgs {
public:
    qint32 recordingState = 0;
    qint32 previousRecordingState = 0;
    double startTime = 0.0;
    bool useStartOffset = false;
    QUuid runId;
    // 1 only when a run was continued.
    qint32 continued = 0;
};

class ManualSamplingTargetsChangedEventArgs : public ZEventArgs {
public:
    QVector<SamplingTarget> oldTargets;
    QVector<SamplingTarget> newTargets;
};

class RepositoryErrorEventArgs : public ZEventArgs {
public:
    // 1: a storage could not grow.
    qint32 errorCode = 0;
};

class ZDataSourceReplacedEventArgs : public ZEventArgs {
public:
    QUuid oldId;
    QUuid newId;
    bool flag = false;
};

// Saves itself as the experiment document's "DataRepository" element.
class IRepository : public ISavable {
public:
    ~IRepository() override = default;

    // Display texts the repository hands to the data it makes; each replaces a default.
    virtual void SetIndexText(const QString& text) = 0;
    virtual void SetFrequencyText(const QString& text) = 0;
    virtual void SetClockText(const QString& text) = 0;
    virtual void SetUserEnteredDataText(const QString& text) = 0;
    virtual void SetCalculationsText(const QString& text) = 0;
    virtual void SetExperimentConstantsText(const QString& text) = 0;
    virtual void SetVideoText(const QString& text) = 0;
    virtual void SetSpareText(const QString& text) = 0;
    virtual void SetPreviewDataSetText(const QString& text) = 0;
    virtual void SetCalibrationRunText(const QString& text) = 0;
    virtual void SetVideoAnalysisText(const QString& text) = 0;
    virtual void SetBinsText(const QString& text) = 0;
    virtual void SetCountsText(const QString& text) = 0;
    virtual void SetFftText(const QString& text) = 0;
    virtual void SetFrequencyPatternText(const QString& text) = 0;
    virtual void SetUserClockTimeText(const QString& text) = 0;
    virtual void SetPredictionSetText(const QString& text) = 0;
    // Default texts the measurement classes keep.
    virtual void SetTimeAutoText(const QString& text) = 0;
    virtual void SetRunDataSetText(const QString& text) = 0;
    virtual void SetTimeText1(const QString& text) = 0;
    virtual void SetTimeText2(const QString& text) = 0;
    virtual void SetTimeText3(const QString& text) = 0;
    virtual void SetTimeText4(const QString& text) = 0;
    virtual void SetTimeSymbolText(const QString& text) = 0;
    virtual void SetFrequencyMeasurementText(const QString& text) = 0;
    virtual void SetModelText(const QString& text) = 0;
    virtual void SetCalculationSetText(const QString& text) = 0;
    virtual void SetRangeText(const QString& text) = 0;

    // -1 keeps a measurement's own default unit, 0 the datasheet default, 1 its US default.
    virtual void SetUnitPreference(int preference) = 0;
    virtual int GetUnitPreference() const = 0;
    // Empties the repository for a new experiment: only the built-in sources and the
    // predefined constants remain.
    virtual void Clear() = 0;
    virtual int CountVisibleSources(qint32 sourceType) const = 0;
    // The name of the kind the source's naming convention asks for.
    virtual QString GetSourceDisplayName(const IDataSource* source) const = 0;
    // Fills result, emptied first, in the shape of definition. Visibility 0 takes visible
    // sources, 1 invisible ones, 2 both and 3 hidden ones too; a generic type or unit of -1
    // takes any.
    virtual void ConstructDataSummaryGroup(ZDataSummary& result,
                                           const ZDataSummaryDefinition& definition, int visibility,
                                           int dataSetFilter, qint32 genericType, qint32 unit,
                                           const QList<qint32>& excludedGenericTypes) = 0;
    // Replaces the definition by the standard tree of sensors, videos, user data,
    // calculations, snapshots and clocks.
    virtual void FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition) = 0;
    // The time of a synchronized run's data; nothing outside a synchronized run.
    virtual void RaiseReplayTimeUpdated(const ZDataValue& time) = 0;

    // Lookups of live sources; null when there is none, it is deleted, or of another type.
    virtual IDataSource* FindDataSource(const QUuid& id) const = 0;
    virtual IDataSource* FindDeletedDataSource(const QUuid& id) const = 0;
    virtual IDataSource* FindVideoDataSource(const QUuid& id) const = 0;
    virtual IDataMeasurement* FindMeasurement(const QUuid& id) const = 0;
    virtual ISensorMeasurement* FindSensorMeasurement(const QUuid& id) const = 0;
    virtual ISingleValueDataSource* FindSingleValueSource(const QUuid& id) const = 0;
    virtual IDataMeasurement* FindVideoAnalysisMeasurement(const QUuid& id) const = 0;
    virtual IIndependentMeasurement* FindIndependentMeasurement(const QUuid& id) const = 0;

    // Each definition keeps one experiment constant of its number alive across clears.
    virtual void DefinePredefinedConstantWithCustomUnit(qint32 number, const QString& name,
                                                        const QString& symbol,
                                                        const ZDataValue& value,
                                                        const QString& unitText) = 0;
    virtual void DefinePredefinedConstant(qint32 number, const QString& name, const QString& symbol,
                                          const ZDataValue& value, qint32 unit,
                                          qint32 genericType) = 0;

    // Creation slots that add the new source at once and give back its token; the empty token
    // when the source's class is not available or its identifier is already live.
    virtual void CreateExperimentalConstantWithUnit(ZDataToken& token, const QString& name,
                                                    const ZDataValue& value, qint32 kind,
                                                    const QString& unitText) = 0;
    virtual void CreateExperimentalConstant(ZDataToken& token, const QString& name,
                                            const ZDataValue& value, qint32 kind) = 0;
    virtual void CreateUserEnteredDataMeasurementWithId(ZDataToken& token, const QString& name,
                                                        qint32 a, qint32 b, const QUuid& id) = 0;
    virtual void CreateUserEnteredDataMeasurement(ZDataToken& token, const QString& name, qint32 a,
                                                  qint32 b) = 0;
    virtual void CreateUserEnteredDataMeasurementOfKind(ZDataToken& token, const QString& name,
                                                        qint32 a, qint32 b, qint32 c) = 0;
    virtual void CreateClockTimerMeasurement(ZDataToken& token, qint32 a, qint32 b) = 0;
    virtual void CreateConfigurableMeasurement(ZDataToken& token, const QString& name,
                                               const std::array<qint32, 10>& values) = 0;
    virtual void CreateDerivedSensorMeasurement(ZDataToken& token, ISensorMeasurement* parent,
                                                const QString& name) = 0;

    // Creation slots whose source waits for AddDataSource; until then the caller holds it.
    virtual IDataMeasurement* CreateCalculationMeasurementWithId(const QString& name,
                                                                 const QUuid& id) = 0;
    virtual IDataMeasurement* CreateCalculationMeasurement(const QString& name) = 0;
    virtual IImmediateCalculation* CreateImmediateCalculationWithId(const QString& name,
                                                                    const QUuid& id) = 0;
    virtual IImmediateCalculation* CreateImmediateCalculation(const QString& name) = 0;
    virtual IDataMeasurement* CreateModelRangeMeasurement(const QString& name, double begin,
                                                          double end, qint32 count) = 0;
    virtual IDataSource* CreateVideoDataSource(const QString& name) = 0;
    // Takes the source over. False when its identifier is already live: the source is then
    // destroyed, because nobody else owns it.
    virtual bool AddDataSource(IDataSource* source) = 0;

    // Undoable deletion marks the source deleted; otherwise (or for a deleted source) it is
    // removed for good. Built-in and hardware-bound sources are refused.
    virtual bool DeleteDataSource(const QUuid& id, bool undoable) = 0;
    virtual bool UndeleteDataSource(const QUuid& id) = 0;
    virtual void ReplaceDataSource(const QUuid& oldId, const QUuid& newId, bool flag) = 0;

    virtual bool IsCollecting() const = 0;
    virtual qint32 GetRecordingState() const = 0;
    virtual bool IsSwitchingPlayback() const = 0;
    virtual bool HasSensorRunData(const QUuid& runId) const = 0;
    virtual bool HasDataFromSensorGroup24() const = 0;

    // The repository owns every bundle it makes until DeleteDataBundle; null when the bundle
    // class is not available.
    virtual IDataBundle* CreateDataBundle1D(IDataBundleOwner* owner) = 0;
    virtual IDataBundle* CreateDataBundle2D(IDataBundleOwner* owner) = 0;
    virtual IDataBundle* CreateDataBundlenD(IDataBundleOwner* owner) = 0;
    virtual IDataBundle* CreateDataBundleFFT(IDataBundleOwner* owner) = 0;
    virtual IDataBundle* CreateDataBundleHistogram(IDataBundleOwner* owner) = 0;
    virtual IDataBundle* CreateDataBundleCurveFit(IDataBundleOwner* owner) = 0;
    virtual void DeleteDataBundle(IDataBundle* bundle) = 0;

    // Data tokens, data sets and runs.
    virtual ZDataToken GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                             qint32 unit) const = 0;
    virtual ZDataToken GetDataTokenWithUnit(const QUuid& sourceId, const QUuid& dataSetId,
                                            qint32 unit) const = 0;
    virtual ZDataToken GetDataToken(const QUuid& sourceId, const QUuid& dataSetId) const = 0;
    virtual ZDataToken GetMasterTimeToken(qint32 argument) const = 0;
    virtual ZDataToken GetMasterDateTimeToken(qint32 argument) const = 0;
    virtual ZDataToken GetMasterIndexToken(qint32 argument) const = 0;
    virtual ZDataToken GetMasterWavelengthToken(qint32 argument) const = 0;
    virtual ZDataToken GetAnySourceToken() const = 0;
    // Flags: 0x01 same generic type, 0x02 same run number, 0x10 same independent kind,
    // 0x20 same data set, 0x40 same unit.
    virtual bool CompareTokens(const ZDataToken& lhs, const ZDataToken& rhs,
                               qint32 flags) const = 0;
    virtual QUuid GetDataSetId(const QUuid& sourceId, qint32 groupKind,
                               qint32 groupNumber) const = 0;
    virtual void GetDataGroupOfToken(const ZDataToken& token, qint32& kind,
                                     qint32& number) const = 0;
    virtual void GetRunNumbersOfSource(const QUuid& id, QVector<qint32>& numbers) const = 0;
    virtual ZDataSet* GetDataSetOfToken(const ZDataToken& token) const = 0;
    virtual QUuid GetReservedRunId() const = 0;
    virtual bool GetRunName(QString& text, const ZDataToken& token) const = 0;

    virtual void AddUseOfSource(const ZDataToken& token) = 0;
    virtual void RemoveUseOfSource(const ZDataToken& token) = 0;
    virtual void SetAllSensorMeasurementsInUse(bool inUse) = 0;
    // Kind 0 generic type name, 1 short name, 3 symbol name, any other the long name.
    virtual IDataSource* FindDataSourceByName(const QString& name, qint32 kind) const = 0;
    virtual bool IsNameUsed(const QString& name, qint32 kind) const = 0;
    virtual bool IsNameUsedByOther(const QString& name, qint32 kind, const QUuid& id) const = 0;
    virtual void RegisterReplayClient(IDataTimeSyncAndControl* client) = 0;
    virtual void UnregisterReplayClient(IDataTimeSyncAndControl* client) = 0;
    virtual void SetCalculationServices(ZCalculationSupport::ICalculationServices* services) = 0;
    virtual void ClearCalculationServices() = 0;

    ZEvent<IRepository&, ZDataSourceEventArgs&> SourceAddedEvent;
    ZEvent<IRepository&, ZDataSourceDeletedEventArgs&> SourceDeletedEvent;
    ZEvent<IRepository&, ZDataSourceUndeletedEventArgs&> SourceUndeletedEvent;
    ZEvent<IRepository&, DataCollectionEventArgs&> DataCollectionEvent;
    ZEvent<IRepository&, DataCollectionEventArgs&> SecondDataCollectionEvent;
    ZEvent<IRepository&, const ManualSamplingTargetsChangedEventArgs&>
        ManualSamplingTargetsChangedEvent;
    ZEvent<IRepository&, RepositoryErrorEventArgs&> RepositoryErrorEvent;
    ZEvent<IRepository&, ZDataSourceReplacedEventArgs&> SourceReplacedEvent;

protected:
    IRepository() = default;
};

} // namespace ZData
