// The process-wide owner of every data source and bundle: it creates, finds, names, deletes,
// restores and replaces sources, keeps the built-in axes, the data timer and the predefined
// constants, turns data tokens into sources, data sets and run names, and reports storage
// failures. Everything but NotifyStorageError runs on the GUI thread.
#pragma once

#include "data/repository/repository_interface.h"
#include "data/repository/repository_run_control.h"
#include "data/repository/repository_services.h"
#include "data/repository/source_list.h"
#include "foundation/data_value.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IBundleDetail;
struct KeptElement;
class QObject;
class ZDataMeasurement;
class ZDataSource;
class ZDataTimer;
class ZExperimentalConstant;
class ZIndexMeasurement;
class ZRepositoryHardwareBinding;
class ZRepositoryRunControl;
class ZSensorMeasurement;
class ZSingleValueDataSource;
class ZTimeMeasurement;
class ZTimer;
class ZTimerElapsedEventArgs;
class ZWavelengthMeasurement;
struct ZSourceRecipe;

namespace Kestrom {
class IKestrom;
class IVideoSensor;
} // namespace Kestrom

namespace ZData {
class IDataParameterControl;
class IMultiMeasurementDataTransport;
class IVideoDataSource;
} // namespace ZData

class QDomElement;

// The selection manager lives above the repository; it hands the repository these operations
// when it is built into the program.
struct ZSelectionManagerHooks {
    std::function<void()> create;
    std::function<void()> clear;
    std::function<void()> destroy;
    // Its "SelectionManager" element of the document.
    std::function<void(QDomElement&)> save;
    std::function<void(const QDomElement&)> load;
};

class ZDataRepository : public ZData::IRepository,
                        public IRepositoryServices,
                        public ZEventHandlerHost {
public:
    static const QUuid kMasterWavelengthId;
    static const QUuid kMasterIndexId;
    // A token with this source id names a run's parameters instead of a data source.
    static const QUuid kRunParametersSourceId;
    static constexpr quint32 kReservedRunNumber = 0xFFFFFFFCu;
    // The unit code that stands for a constant's custom unit text.
    static constexpr qint32 kCustomUnitCode = 0x8000;

    // Texts the repository hands to the data it makes.
    enum DisplayText {
        IndexText,
        FrequencyText,
        ClockText,
        UserEnteredDataText,
        CalculationsText,
        ExperimentConstantsText,
        VideoText,
        SpareText,
        PreviewDataSetText,
        CalibrationRunText,
        VideoAnalysisText,
        HistogramText,
        BinsText,
        CountsText,
        FftText,
        FrequencyPatternText,
        UserClockTimeText,
        PredictionSetText,
        DisplayTextCount
    };

    // A constant that every experiment holds; the definitions survive every clear.
    struct PredefinedConstant {
        qint32 number = 0;
        QString longName;
        QString symbolName;
        ZDataValue value;
        // kCustomUnitCode: the unit is customUnit.
        qint32 unit = -1;
        qint32 genericType = 0;
        QString customUnit;
    };

    // The state of the current run; the run control keeps it, everything here only resets it.
    struct RunState {
        qint32 recordingState = 0;
        qint32 previousRecordingState = 0;
        QUuid runId;
        qint32 runKind = 0;
        double startTime = 0.0;
        double stopTime = 0.0;
        bool useStartOffset = false;
        // 0 none, 1 run, 2 synchronized run, 3 run for sensors, 4 playback.
        qint32 mode = 0;
        QVector<ZData::SamplingTarget> manualSamplingTargets;
        bool suspended = false;
        bool switchingPlayback = false;
    };

    // Creates the repository with the run-parameter and selection managers; a second call on
    // an initialised repository does nothing.
    static void Initialize();
    // Destroys the repository, then the run-parameter manager.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static ZDataRepository* Instance();
    static ZDataRepository* GetInstance() { return Instance(); }
    static ZData::IDataParameterControl* ParameterControl();
    // The repository's run control; null before Initialize and after Shutdown.
    static ZData::IRepositoryRunControl* RunControl();
    static void SetSelectionManagerHooks(ZSelectionManagerHooks hooks);
    static const ZSelectionManagerHooks& GetSelectionManagerHooks();

    ~ZDataRepository() override;
    ZDataRepository(const ZDataRepository&) = delete;
    ZDataRepository& operator=(const ZDataRepository&) = delete;

    // The source list, deleted sources included, in order.
    QList<ZDataSource*> GetSources() const;
    ZWavelengthMeasurement* GetMasterWavelength() const { return m_masterWavelength; }
    ZIndexMeasurement* GetMasterIndex() const { return m_masterIndex; }
    ZTimeMeasurement* GetMasterTime() const { return m_masterTime; }
    ZTimeMeasurement* GetMasterDateTime() const { return m_masterDateTime; }
    ZDataTimer* GetDataTimer() const { return m_dataTimer; }
    QString GetDisplayText(DisplayText which) const;
    const RunState& GetRunState() const { return m_run; }
    ZRepositoryRunControl& GetRunControl() const { return *m_runControl; }
    // The hardware root whose measurements the repository follows: the process's root from
    // Initialize on, or the one given here (null follows none).
    void BindHardwareRoot(Kestrom::IKestrom* root);
    Kestrom::IKestrom* GetHardwareRoot() const;
    ZRepositoryHardwareBinding* GetHardwareBinding() const { return m_hardwareBinding.get(); }
    // Whether the source passes a summary query's generic type (-1 any) and unit (-1 any).
    bool PassesTypeAndUnitFilter(qint32 genericType, const ZData::IDataSource* source,
                                 qint32 unit) const;
    const QList<PredefinedConstant>& GetPredefinedConstants() const { return m_definitions; }
    ZCalculationSupport::ICalculationServices* GetCalculationServices() const
    {
        return m_calculationServices;
    }

    // ZData::IRepository -----------------------------------------------------------------------
    // The "DataRepository" element: the selection manager, the three clocks, the saved sources
    // in list order and the run parameters last.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // The same with the element's "DataSource" children kept apart as their text (see
    // ReadKeepingApart), in document order: each is read into a tree of its own as it is
    // loaded, so that a document of many sources never holds all their trees at once.
    void Load(const QDomElement& element, const QVector<KeptElement>& keptSources);
    // Claims the files the sources of such an element give to parts other than value sets (a
    // video's clips), before any part of the document loads (DocumentFiles::Claims).
    static void ClaimFiles(const QDomElement& element, const QVector<KeptElement>& keptSources);
    void SetIndexText(const QString& text) override { SetDisplayText(IndexText, text); }
    void SetFrequencyText(const QString& text) override { SetDisplayText(FrequencyText, text); }
    void SetClockText(const QString& text) override { SetDisplayText(ClockText, text); }
    void SetUserEnteredDataText(const QString& text) override
    {
        SetDisplayText(UserEnteredDataText, text);
    }
    void SetCalculationsText(const QString& text) override
    {
        SetDisplayText(CalculationsText, text);
    }
    void SetExperimentConstantsText(const QString& text) override
    {
        SetDisplayText(ExperimentConstantsText, text);
    }
    void SetVideoText(const QString& text) override { SetDisplayText(VideoText, text); }
    void SetSpareText(const QString& text) override { SetDisplayText(SpareText, text); }
    void SetPreviewDataSetText(const QString& text) override
    {
        SetDisplayText(PreviewDataSetText, text);
    }
    void SetCalibrationRunText(const QString& text) override
    {
        SetDisplayText(CalibrationRunText, text);
    }
    void SetVideoAnalysisText(const QString& text) override
    {
        SetDisplayText(VideoAnalysisText, text);
    }
    void SetBinsText(const QString& text) override { SetDisplayText(BinsText, text); }
    void SetCountsText(const QString& text) override { SetDisplayText(CountsText, text); }
    void SetFftText(const QString& text) override { SetDisplayText(FftText, text); }
    void SetFrequencyPatternText(const QString& text) override
    {
        SetDisplayText(FrequencyPatternText, text);
    }
    void SetUserClockTimeText(const QString& text) override
    {
        SetDisplayText(UserClockTimeText, text);
    }
    void SetPredictionSetText(const QString& text) override
    {
        SetDisplayText(PredictionSetText, text);
    }
    void SetTimeAutoText(const QString& text) override;
    void SetRunDataSetText(const QString& text) override;
    void SetTimeText1(const QString& text) override;
    void SetTimeText2(const QString& text) override;
    void SetTimeText3(const QString& text) override;
    void SetTimeText4(const QString& text) override;
    void SetTimeSymbolText(const QString& text) override;
    void SetFrequencyMeasurementText(const QString& text) override;
    void SetModelText(const QString& text) override;
    void SetCalculationSetText(const QString& text) override;
    void SetRangeText(const QString& text) override;

    void SetUnitPreference(int preference) override { m_unitPreference = preference; }
    int GetUnitPreference() const override { return m_unitPreference; }
    void Clear() override;
    int CountVisibleSources(qint32 sourceType) const override;
    QString GetSourceDisplayName(const ZData::IDataSource* source) const override;
    void ConstructDataSummaryGroup(ZDataSummary& result, const ZDataSummaryDefinition& definition,
                                   int visibility, int dataSetFilter, qint32 genericType,
                                   qint32 unit, const QList<qint32>& excludedGenericTypes) override;
    void FillDefaultSummaryDefinition(ZDataSummaryDefinition& definition) override;
    void RaiseReplayTimeUpdated(const ZDataValue& time) override;

    ZData::IDataSource* FindDataSource(const QUuid& id) const override;
    ZData::IDataSource* FindDeletedDataSource(const QUuid& id) const override;
    ZData::IDataSource* FindVideoDataSource(const QUuid& id) const override;
    ZData::IDataMeasurement* FindMeasurement(const QUuid& id) const override;
    ZData::ISensorMeasurement* FindSensorMeasurement(const QUuid& id) const override;
    ZData::ISingleValueDataSource* FindSingleValueSource(const QUuid& id) const override;
    ZData::IDataMeasurement* FindVideoAnalysisMeasurement(const QUuid& id) const override;
    ZData::IIndependentMeasurement* FindIndependentMeasurement(const QUuid& id) const override;

    void DefinePredefinedConstantWithCustomUnit(qint32 number, const QString& name,
                                                const QString& symbol, const ZDataValue& value,
                                                const QString& unitText) override;
    void DefinePredefinedConstant(qint32 number, const QString& name, const QString& symbol,
                                  const ZDataValue& value, qint32 unit,
                                  qint32 genericType) override;
    void CreateExperimentalConstantWithUnit(ZDataToken& token, const QString& name,
                                            const ZDataValue& value, qint32 kind,
                                            const QString& unitText) override;
    void CreateExperimentalConstant(ZDataToken& token, const QString& name, const ZDataValue& value,
                                    qint32 kind) override;
    void CreateUserEnteredDataMeasurementWithId(ZDataToken& token, const QString& name, qint32 a,
                                                qint32 b, const QUuid& id) override;
    void CreateUserEnteredDataMeasurement(ZDataToken& token, const QString& name, qint32 a,
                                          qint32 b) override;
    void CreateUserEnteredDataMeasurementOfKind(ZDataToken& token, const QString& name, qint32 a,
                                                qint32 b, qint32 c) override;
    void CreateClockTimerMeasurement(ZDataToken& token, qint32 a, qint32 b) override;
    void CreateConfigurableMeasurement(ZDataToken& token, const QString& name,
                                       const std::array<qint32, 10>& values) override;
    void CreateDerivedSensorMeasurement(ZDataToken& token, ZData::ISensorMeasurement* parent,
                                        const QString& name) override;
    ZData::IDataMeasurement* CreateCalculationMeasurementWithId(const QString& name,
                                                                const QUuid& id) override;
    ZData::IDataMeasurement* CreateCalculationMeasurement(const QString& name) override;
    ZData::IImmediateCalculation* CreateImmediateCalculationWithId(const QString& name,
                                                                   const QUuid& id) override;
    ZData::IImmediateCalculation* CreateImmediateCalculation(const QString& name) override;
    ZData::IDataMeasurement* CreateModelRangeMeasurement(const QString& name, double begin,
                                                         double end, qint32 count) override;
    ZData::IDataSource* CreateVideoDataSource(const QString& name) override;

    // A video-analysis measurement of the object in the source's video, joining the run being
    // played back; the empty token when its class is not available.
    void CreateVideoAnalysisMeasurement(ZDataToken& token, const QString& name, qint32 genericType,
                                        const QString& objectName, qint32 indVarType,
                                        Kestrom::IVideoSensor* sensor,
                                        ZData::IVideoDataSource* source);

    // Run transports: windows of the sensor measurements' sets of a run, from index 0 with
    // requestedCount points beyond the committed ones (noLimit: windows are not held to 512
    // points), or from the start the map gives each measurement (0 when absent); an empty list
    // to fill with windows given as text. The caller owns what it gets.
    ZData::IMultiMeasurementDataTransport* CreateRunDataTransport(quint32 runNumber, bool noLimit,
                                                                  qint32 requestedCount) const;
    ZData::IMultiMeasurementDataTransport*
    CreateRunDataTransportFor(quint32 runNumber, bool noLimit,
                              const QMap<QUuid, qint32>& starts) const;
    ZData::IMultiMeasurementDataTransport* CreateEmptyDataTransport() const;
    // Every window writes itself back into its set; false, as there is nothing to report.
    bool ApplyDataTransport(ZData::IMultiMeasurementDataTransport* transport) const;
    bool AddDataSource(ZData::IDataSource* source) override;
    bool DeleteDataSource(const QUuid& id, bool undoable) override;
    bool UndeleteDataSource(const QUuid& id) override;
    void ReplaceDataSource(const QUuid& oldId, const QUuid& newId, bool flag) override;

    bool IsCollecting() const override { return m_run.recordingState != 0; }
    qint32 GetRecordingState() const override { return m_run.recordingState; }
    bool IsSwitchingPlayback() const override { return m_run.switchingPlayback; }
    bool HasSensorRunData(const QUuid& runId) const override;
    bool HasDataFromSensorGroup24() const override;

    ZData::IDataBundle* CreateDataBundle1D(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundle* CreateDataBundle2D(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundle* CreateDataBundlenD(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundle* CreateDataBundleFFT(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundle* CreateDataBundleHistogram(ZData::IDataBundleOwner* owner) override;
    ZData::IDataBundle* CreateDataBundleCurveFit(ZData::IDataBundleOwner* owner) override;
    void DeleteDataBundle(ZData::IDataBundle* bundle) override;

    ZDataToken GetDataSetTokenByName(const QUuid& sourceId, const QString& name,
                                     qint32 unit) const override;
    ZDataToken GetDataTokenWithUnit(const QUuid& sourceId, const QUuid& dataSetId,
                                    qint32 unit) const override;
    ZDataToken GetDataToken(const QUuid& sourceId, const QUuid& dataSetId) const override;
    ZDataToken GetMasterTimeToken(qint32 argument) const override;
    ZDataToken GetMasterDateTimeToken(qint32 argument) const override;
    ZDataToken GetMasterIndexToken(qint32 argument) const override;
    ZDataToken GetMasterWavelengthToken(qint32 argument) const override;
    ZDataToken GetAnySourceToken() const override;
    bool CompareTokens(const ZDataToken& lhs, const ZDataToken& rhs, qint32 flags) const override;
    QUuid GetDataSetId(const QUuid& sourceId, qint32 groupKind, qint32 groupNumber) const override;
    void GetDataGroupOfToken(const ZDataToken& token, qint32& kind, qint32& number) const override;
    void GetRunNumbersOfSource(const QUuid& id, QVector<qint32>& numbers) const override;
    ZDataSet* GetDataSetOfToken(const ZDataToken& token) const override;
    QUuid GetReservedRunId() const override;
    bool GetRunName(QString& text, const ZDataToken& token) const override;

    void AddUseOfSource(const ZDataToken& token) override;
    void RemoveUseOfSource(const ZDataToken& token) override;
    void SetAllSensorMeasurementsInUse(bool inUse) override;
    ZData::IDataSource* FindDataSourceByName(const QString& name, qint32 kind) const override;
    bool IsNameUsed(const QString& name, qint32 kind) const override;
    bool IsNameUsedByOther(const QString& name, qint32 kind, const QUuid& id) const override;
    void RegisterReplayClient(ZData::IDataTimeSyncAndControl* client) override;
    void UnregisterReplayClient(ZData::IDataTimeSyncAndControl* client) override;
    void SetCalculationServices(ZCalculationSupport::ICalculationServices* services) override
    {
        m_calculationServices = services;
    }
    void ClearCalculationServices() override { m_calculationServices = nullptr; }

    // IRepositoryServices ----------------------------------------------------------------------
    ZData::IDataSource* FindSource(const QUuid& euid) const override
    {
        return FindDataSource(euid);
    }
    void OnSourceLongNameChanged(ZData::IDataSource* source, const QString& oldName,
                                 const QString& newName) override;
    void OnSourceSymbolNameChanged() override;
    // Room for 120 s of samples at periods of 20 ms and more, 60 s down to 4 ms, 30 s down to
    // 0.5 ms and 15 s (at most a million values) below; 1500 for a triggered frame and 10 while
    // samples are kept by hand. A period of 0 (or no number) reserves nothing.
    quint32 EstimateInitialCapacity(double period, bool frameMode) const;
    // With the frame flag of the hardware's trigger state.
    quint32 EstimateInitialCapacity(double period) const override;
    // May be called from any thread: the report reaches the subscribers of
    // RepositoryErrorEvent on a later turn of the GUI thread's event loop, once per run.
    void NotifyStorageError() override;
    // Tells the data timer, once per run, when every source with an end limit has reached it.
    void CheckStopLimits(ZData::IDataSource* source) override;

    // Further operations on sources --------------------------------------------------------
    // An axis for one bundle: 1 time, 2 date-time, 3 index, 4 wavelength; in the source list
    // without an event. Null for any other kind.
    ZData::IIndependentMeasurement* CreateIndependentMeasurement(int kind, IBundleDetail* bundle);
    // Takes the source out of the list and destroys it on the next flush.
    void RemoveDataSourceDeferred(ZDataSource* source);
    // 12 when the measurement or the data set is missing.
    quint32 SetIndependentOffset(const QUuid& sourceId, const ZDataToken& token, double offset);
    quint32 SetDependentOffset(const QUuid& sourceId, const ZDataToken& token, double offset);
    void CollectSensorRunNumbers(QVector<qint32>& numbers) const;
    void CreateSnapshotMeasurement(ZDataToken& token, qint32 a, const QString& name,
                                   const QUuid& id, qint32 b);
    IBundleDetail* FindDataBundleDetail(const ZData::IDataBundle* bundle) const;
    // Sets the run up in the run parameters; an empty name becomes the run data-set text.
    void RegisterRunForDataSet(const QUuid& runId, quint32 runNumber, const QString& name);
    // Called when a source becomes ready for playback.
    void ResumeReplayWhenReady();
    // Keeps sensor measurement names unambiguous after a rename.
    void OnSourceRenamed(ZData::IDataSource* source, const QString& oldName,
                         const QString& newName);
    // Runs the names and symbols passes, as after a sensor label changed.
    void UpdateSensorQualifiers();
    // The deletion steps of DeleteDataSource without its type checks: an undoable deletion
    // marks the live source deleted, any other removes it for good. False when nothing changed.
    bool MarkDeleted(const QUuid& id, bool undoable);
    bool RemoveForGood(const QUuid& id);

    // Tokens ----------------------------------------------------------------------------------
    // 1 master time, 2 master date-time, 3 master index, 4 master wavelength; else empty.
    ZDataToken GetMasterToken(int kind) const;
    // Sets the unit whatever the token's current one.
    static void SetTokenUnit(ZDataToken& token, qint32 unit);

    // Built-in sources and predefined constants -----------------------------------------------
    void ResetBuiltInSources();
    // Removes every source in an order that lets none outlive what it reads or drives.
    void RemoveAllSources();
    void CreatePredefinedConstants();
    void RemovePredefinedConstants();
    ZDataToken CreatePredefinedConstant(const PredefinedConstant& definition);
    void UpdatePredefinedConstant(ZExperimentalConstant& constant) const;
    // Deletes the queued bundles, then the queued sources.
    void FlushDeferredDeletions();

    // Typed access, decided by the source type code --------------------------------------------
    static ZDataSource* ToDataSource(ZData::IDataSource* source);
    ZDataMeasurement* FindDataMeasurement(const QUuid& id) const;
    static ZDataMeasurement* ToDataMeasurement(ZData::IDataSource* source);
    static ZDataMeasurement* AsDataMeasurement(ZDataSource* source);
    ZSingleValueDataSource* FindSingleValueDataSource(const QUuid& id) const;
    static ZSingleValueDataSource* ToSingleValueDataSource(ZData::IDataSource* source);
    static ZSingleValueDataSource* AsSingleValueDataSource(ZDataSource* source);

private:
    void DestroyDoomedBundles();
    friend class ZRepositoryHardwareBinding;
    friend class ZRepositoryRunControl;

    ZDataRepository();

    static QUuid CreateSourceId();
    // The axis face of a time, index, frequency or wavelength measurement; null for others.
    static ZData::IIndependentMeasurement* IndependentFaceOf(ZDataSource* source);

    void SetDisplayText(DisplayText which, const QString& text);
    void Subscribe();
    void Teardown();
    void ReportStorageError();
    void OnFlushTimer(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void RaiseSourceDeleted(ZDataSource& source, bool undoable);
    // Sensor measurements held back while the "DataSource" elements are read.
    struct HeldSensorMeasurements;
    // One "DataSource" element; run numbers of loaded sensor measurements are appended.
    void LoadDataSource(const QDomElement& element, QVector<qint32>& runNumbers,
                        HeldSensorMeasurements& held);
    void LoadSensorMeasurement(const QDomElement& element, QVector<qint32>& runNumbers,
                               HeldSensorMeasurements& held);
    // The live parent of a derived measurement, or the held parent made live when the derived
    // measurement holds runs; null when there is none (yet).
    ZSensorMeasurement* ParentOf(const ZSensorMeasurement& derived, HeldSensorMeasurements& held);
    void AddDerived(std::unique_ptr<ZSensorMeasurement> derived, ZSensorMeasurement& parent);
    // After the last "DataSource": derived measurements that waited meet their parents; what
    // is still held is dropped with its log line.
    void AddHeldSensorMeasurements(HeldSensorMeasurements& held);

    // Lookups by identifier: the first entry of the id, live or deleted as asked.
    ZDataSource* FindLive(const QUuid& id) const;
    ZDataSource* FindDeleted(const QUuid& id) const;
    ZDataSource* FindByToken(const ZDataToken& token) const;
    // Appends and announces the source, and registers it with the axes when asked; false when
    // its id is already live, and the source is then destroyed.
    bool AddSource(std::unique_ptr<ZDataSource> source, bool registerWithAxes);
    ZDataToken AddNamedMeasurement(std::unique_ptr<ZDataSource> measurement, const QString& name);
    ZDataToken AddNamedSingleValue(std::unique_ptr<ZSingleValueDataSource> source,
                                   const QString& name, const ZDataValue& value);
    void RegisterWithAxes(ZDataSource& source);
    // A maker's source of that type, with the recipe's id.
    std::unique_ptr<ZDataSource> MakeSource(qint32 sourceType, ZSourceRecipe recipe) const;
    ZData::IDataBundle* CreateBundle(int kind, ZData::IDataBundleOwner* owner);
    void JoinPlayback(ZDataSource& source);
    void EndRunOfSource(ZDataSource& source);
    std::unique_ptr<ZDataSource> TakeFromList(ZDataSource* source);
    // Appends the source to the list, and to the index of live sources.
    void AppendToList(std::unique_ptr<ZDataSource> source);
    // The index follows a source's deleted mark, set or cleared.
    void SetSourceDeleted(ZDataSource& source, bool deleted);
    void IndexLive(ZDataSource& source);
    void UnindexLive(const ZDataSource& source);
    // The first live source of the id in the list put back in the index, or the id taken out.
    void ReindexLive(const QUuid& id);
    // A listed source that read another id from a document (the clocks do) is found by it.
    void RekeyLive(ZDataSource& source, const QUuid& previous);
    quint32 SetOffset(const QUuid& sourceId, const ZDataToken& token, double offset,
                      bool independent);

    // Name qualification; nothing happens during a bulk change.
    QList<ZSensorMeasurement*> LiveSensorMeasurements() const;
    void QualifyNames();
    void QualifySymbols();
    void QualifyAfterChange(ZDataSource& source, bool removed);
    void QualifyMatchesOf(const QString& name, bool onlyWhenAmbiguous);

    bool m_initialized = false;
    bool m_bulkChange = false;
    ZSourceList m_sources;
    // The first live source of each id in the list, as a walk over the list finds it, and the
    // live sensor measurements in the order of the list: asked for at every source a document
    // brings, a walk over the list makes a document of thousands of columns open in the square
    // of their number. Ids that more than one live source ever had are looked up in the list.
    QHash<QUuid, ZDataSource*> m_liveById;
    QSet<QUuid> m_sharedIds;
    mutable QList<ZSensorMeasurement*> m_liveSensors;
    mutable bool m_liveSensorsKnown = false;
    RunState m_run;
    std::unique_ptr<ZRepositoryRunControl> m_runControl;
    std::unique_ptr<ZRepositoryHardwareBinding> m_hardwareBinding;
    QList<PredefinedConstant> m_definitions;
    std::array<QString, DisplayTextCount> m_texts;
    int m_unitPreference = -1;
    std::map<QUuid, std::unique_ptr<IBundleDetail>> m_bundles;
    std::deque<std::unique_ptr<IBundleDetail>> m_doomedBundles;
    std::deque<std::unique_ptr<ZDataSource>> m_doomedSources;
    ZWavelengthMeasurement* m_masterWavelength = nullptr;
    ZIndexMeasurement* m_masterIndex = nullptr;
    ZTimeMeasurement* m_masterTime = nullptr;
    ZTimeMeasurement* m_masterDateTime = nullptr;
    ZDataTimer* m_dataTimer = nullptr;
    // Set once a storage failure was reported in this run; read by writing threads.
    std::atomic<bool> m_storageErrorReported{false};
    std::atomic<bool> m_storageErrorPending{false};
    // Lives on the GUI thread; storage-failure notices are posted to it.
    std::unique_ptr<QObject> m_guiThreadContext;
    std::unique_ptr<ZTimer> m_flushTimer;
    ZCalculationSupport::ICalculationServices* m_calculationServices = nullptr;
    bool m_allSensorMeasurementsInUse = false;
};
