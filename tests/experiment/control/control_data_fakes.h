// Data-layer stand-ins for the experiment control's tests: the run control that writes every
// call it is given as one line, a repository that answers the control's questions and finds live
// and deleted sources in two tables, and run parameters from two maps.
#pragma once

#include "data/repository/parameter_manager.h"
#include "data/repository/replay_control.h"
#include "data/repository/repository_interface.h"
#include "data/repository/repository_run_control.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <vector>

namespace ControlTest {

// Lines such as "BeginRun(1, 2, Run 2, 4, 0.5, false, max)": numbers in their shortest form,
// the largest double as "max", NaN as "nan".
class RecordingRunControl final : public ZData::IRepositoryRunControl {
public:
    void DeleteRunByNumber(qint32 kind, qint32 runNumber, bool keep, qint32 flags) override;
    void UndeleteRun(const QUuid& runId) override;
    // Leaves no line in calls, unlike DeleteRunByNumber, so an empty list does not prove that this
    // was not called. The same goes for the other overrides here with empty bodies.
    void DeleteRunForGood(const QUuid&, qint32) override {}
    // The kind is ignored: a run number in withSources counts as having a data set for every kind.
    bool HasRunDataSet(qint32, qint32 number) const override
    {
        return withSources.contains(number);
    }
    // Looks in a set of its own, so a test can describe a run that has a data set but no samples
    // by putting its number in withSources alone.
    bool HasRunData(qint32, qint32 number) const override { return withData.contains(number); }
    void DeleteRun(const QUuid&, bool, qint32) override {}
    void ReinstateRun(const QUuid&, qint32, qint32) override {}
    void DeleteSnapshot(qint32, const QUuid&, bool) override {}
    void UndeleteSnapshot(qint32, const QUuid&) override {}
    void DeleteSnapshotForGood(qint32, const QUuid&) override {}
    void BeginRun(qint32 kind, qint32 runNumber, const QString& name, qint32 recordingState,
                  double startTime, bool useStartOffset, double stopTime) override;
    void ContinueRun(qint32 runNumber) override;
    void TriggerRun(double triggerTime, double preDataLength) override;
    // Answers the next of keepResults (0 once they are used up) and records the target's row.
    quint32 KeepManualValue(const ZData::SamplingTarget& target, const ZDataValue&) override;
    void EndRun() override;
    void BeginRunForSensors(const QList<Kestrom::ISensor*>& sensors, qint32 runNumber,
                            const QString& name) override;
    // The ends of sensor runs and synchronized runs are not written down; EndRun is the one end of
    // a run that appears in calls.
    void EndRunForSensors() override {}
    void BeginSynchronizedRun(qint32 kind, qint32 runNumber, const QString& name,
                              qint32 recordingState) override;
    void EndSynchronizedRun() override {}
    void BeginRunForSensorsNoStream(const QList<Kestrom::ISensor*>& sensors, qint32 runNumber,
                                    const QString& name) override;
    void EndRunForSensorsNoStream() override {}
    void RegisterRun(qint32 kind, qint32 runNumber, const QString& name) override;
    // The form for a single target changes nothing: targets is filled by SetManualSamplingTargets,
    // and the getter for a single target returns a default one whatever the list holds.
    void SetManualSamplingTarget(const ZData::SamplingTarget&) override {}
    void SetManualSamplingTargets(const QVector<ZData::SamplingTarget>& targets) override;
    ZData::SamplingTarget GetManualSamplingTarget() const override { return {}; }
    QVector<ZData::SamplingTarget> GetManualSamplingTargets() const override { return targets; }
    void MarkAwaitingSample() override {}
    void SetStopTime(double stopTime) override;
    void RefreshSensorDataSources() override;
    // Null until the test sets replay. The object is borrowed and not deleted here, so it must
    // live as long as anything may ask for it.
    ZData::IDataReplayControl* GetReplayControl() const override { return replay; }
    void BeginPlayback(qint32 kind, qint32 runNumber) override;
    void EndPlayback() override;
    ZData::IDataTimer* GetDataTimer() const override { return timer; }

    // The lines that start with the name.
    QStringList CallsOf(const QString& name) const;

    // Holds the lines in call order. It is public, so a test can clear it after its preparations
    // and look at the calls of one step alone.
    QStringList calls;
    // Run numbers for HasRunDataSet, filled by the test; beginning or deleting a run through this
    // class does not change them.
    QSet<int> withSources;
    // Run numbers for HasRunData, kept apart from withSources; nothing here forces a number in one
    // set to be in the other.
    QSet<int> withData;
    QVector<ZData::SamplingTarget> targets;
    // A queue of answers for KeepManualValue, used from the front. A test that needs a failure at
    // the third value has to put two answers before it.
    QList<quint32> keepResults;
    // Handed out as it is by GetReplayControl; BeginPlayback and EndPlayback do not start or stop
    // it, which is left to the caller or to onBeginPlayback.
    ZData::IDataReplayControl* replay = nullptr;
    ZData::IDataTimer* timer = nullptr;
    // Runs while a playback begins, as the replay's own announcements would.
    std::function<void()> onBeginPlayback;
};

// The interface is abstract, so each function needs a body even when the tests do not care about
// it. Those bodies do nothing or return {}, which means null, false, zero or an empty object. The
// answers that matter come from the public tables, the token and the bundle maker at the end of
// the class, which a test fills directly; no function here adds to or removes from the source
// tables.
class StubRepository final : public ZData::IRepository {
public:
    ZData::ISensorMeasurement* FindSensorMeasurement(const QUuid& id) const override
    {
        // An unknown id gives null rather than a new entry, because value, unlike the non-const
        // operator[], does not insert.
        return sensorMeasurements.value(id, nullptr);
    }
    // Returns the same token for the life of this object. Its source id is random, so a test has
    // to compare with anySource and not with a fixed id.
    ZDataToken GetAnySourceToken() const override { return anySource; }
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}
    void ConstructDataSummaryGroup(ZDataSummary&, const ZDataSummaryDefinition&, int, int, qint32,
                                   qint32, const QList<qint32>&) override
    {
    }
    void FillDefaultSummaryDefinition(ZDataSummaryDefinition&) override {}
    void RaiseReplayTimeUpdated(const ZDataValue&) override {}
    void SetIndexText(const QString&) override {}
    void SetFrequencyText(const QString&) override {}
    void SetClockText(const QString&) override {}
    void SetUserEnteredDataText(const QString&) override {}
    void SetCalculationsText(const QString&) override {}
    void SetExperimentConstantsText(const QString&) override {}
    void SetVideoText(const QString&) override {}
    void SetSpareText(const QString&) override {}
    void SetPreviewDataSetText(const QString&) override {}
    void SetCalibrationRunText(const QString&) override {}
    void SetVideoAnalysisText(const QString&) override {}
    void SetBinsText(const QString&) override {}
    void SetCountsText(const QString&) override {}
    void SetFftText(const QString&) override {}
    void SetFrequencyPatternText(const QString&) override {}
    void SetUserClockTimeText(const QString&) override {}
    void SetPredictionSetText(const QString&) override {}
    void SetTimeAutoText(const QString&) override {}
    void SetRunDataSetText(const QString&) override {}
    void SetTimeText1(const QString&) override {}
    void SetTimeText2(const QString&) override {}
    void SetTimeText3(const QString&) override {}
    void SetTimeText4(const QString&) override {}
    void SetTimeSymbolText(const QString&) override {}
    void SetFrequencyMeasurementText(const QString&) override {}
    void SetModelText(const QString&) override {}
    void SetCalculationSetText(const QString&) override {}
    void SetRangeText(const QString&) override {}
    void SetUnitPreference(int) override {}
    int GetUnitPreference() const override { return {}; }
    // Leaves the tables as they are, so sources put in by a test are still found after a Clear.
    void Clear() override {}
    int CountVisibleSources(qint32) const override { return {}; }
    QString GetSourceDisplayName(const ZData::IDataSource*) const override { return {}; }
    // Searches the live table alone. A source listed only as deleted gives null here, which lets a
    // caller tell the two states apart by asking both functions.
    ZData::IDataSource* FindDataSource(const QUuid& id) const override
    {
        return liveSources.value(id, nullptr);
    }
    // The counterpart for deleted sources. The tables are independent: an id entered in both is
    // found by both functions, so a test that models a deletion must take it out of liveSources
    // itself.
    ZData::IDataSource* FindDeletedDataSource(const QUuid& id) const override
    {
        return deletedSources.value(id, nullptr);
    }
    ZData::IDataSource* FindVideoDataSource(const QUuid&) const override { return {}; }
    ZData::IDataMeasurement* FindMeasurement(const QUuid&) const override { return {}; }
    ZData::ISingleValueDataSource* FindSingleValueSource(const QUuid&) const override { return {}; }
    ZData::IDataMeasurement* FindVideoAnalysisMeasurement(const QUuid&) const override
    {
        return {};
    }
    ZData::IIndependentMeasurement* FindIndependentMeasurement(const QUuid&) const override
    {
        return {};
    }
    void DefinePredefinedConstantWithCustomUnit(qint32, const QString&, const QString&,
                                                const ZDataValue&, const QString&) override
    {
    }
    void DefinePredefinedConstant(qint32, const QString&, const QString&, const ZDataValue&, qint32,
                                  qint32) override
    {
    }
    void CreateExperimentalConstantWithUnit(ZDataToken&, const QString&, const ZDataValue&, qint32,
                                            const QString&) override
    {
    }
    void CreateExperimentalConstant(ZDataToken&, const QString&, const ZDataValue&, qint32) override
    {
    }
    void CreateUserEnteredDataMeasurementWithId(ZDataToken&, const QString&, qint32, qint32,
                                                const QUuid&) override
    {
    }
    void CreateUserEnteredDataMeasurement(ZDataToken&, const QString&, qint32, qint32) override {}
    void CreateUserEnteredDataMeasurementOfKind(ZDataToken&, const QString&, qint32, qint32,
                                                qint32) override
    {
    }
    void CreateClockTimerMeasurement(ZDataToken&, qint32, qint32) override {}
    void CreateConfigurableMeasurement(ZDataToken&, const QString&,
                                       const std::array<qint32, 10>&) override
    {
    }
    void CreateDerivedSensorMeasurement(ZDataToken&, ZData::ISensorMeasurement*,
                                        const QString&) override
    {
    }
    ZData::IDataMeasurement* CreateCalculationMeasurementWithId(const QString&,
                                                                const QUuid&) override
    {
        return {};
    }
    ZData::IDataMeasurement* CreateCalculationMeasurement(const QString&) override { return {}; }
    ZData::IImmediateCalculation* CreateImmediateCalculationWithId(const QString&,
                                                                   const QUuid&) override
    {
        return {};
    }
    ZData::IImmediateCalculation* CreateImmediateCalculation(const QString&) override { return {}; }
    ZData::IDataMeasurement* CreateModelRangeMeasurement(const QString&, double, double,
                                                         qint32) override
    {
        return {};
    }
    ZData::IDataSource* CreateVideoDataSource(const QString&) override { return {}; }
    bool AddDataSource(ZData::IDataSource*) override { return {}; }
    // Reports false and moves nothing from liveSources to deletedSources; the same holds for
    // UndeleteDataSource in the other direction.
    bool DeleteDataSource(const QUuid&, bool) override { return {}; }
    bool UndeleteDataSource(const QUuid&) override { return {}; }
    void ReplaceDataSource(const QUuid&, const QUuid&, bool) override {}
    // The repository reports no collection at any time, even while a control under test is
    // recording, so the state of the control cannot be read from here.
    bool IsCollecting() const override { return {}; }
    qint32 GetRecordingState() const override { return {}; }
    bool IsSwitchingPlayback() const override { return {}; }
    bool HasSensorRunData(const QUuid&) const override { return {}; }
    bool HasDataFromSensorGroup24() const override { return {}; }
    ZData::IDataBundle* CreateDataBundle1D(ZData::IDataBundleOwner* owner) override
    {
        // The maker decides what is built and who owns it, and gets the owner unchanged. Without
        // the check an unset maker would throw when called; with it the caller gets null, which
        // also lets a test try the case of a failed creation.
        return makeBundle1D ? makeBundle1D(owner) : nullptr;
    }
    // Bundles other than the one-input kind cannot be made here: this function and the four after
    // it return null and have no maker to set.
    ZData::IDataBundle* CreateDataBundle2D(ZData::IDataBundleOwner*) override { return {}; }
    ZData::IDataBundle* CreateDataBundlenD(ZData::IDataBundleOwner*) override { return {}; }
    ZData::IDataBundle* CreateDataBundleFFT(ZData::IDataBundleOwner*) override { return {}; }
    ZData::IDataBundle* CreateDataBundleHistogram(ZData::IDataBundleOwner*) override { return {}; }
    ZData::IDataBundle* CreateDataBundleCurveFit(ZData::IDataBundleOwner*) override { return {}; }
    void DeleteDataBundle(ZData::IDataBundle* bundle) override
    {
        // Notes the pointer without deleting the bundle, so whatever made it must still destroy
        // it. Null is left out of the list, and a bundle handed back twice appears twice, which
        // makes a double return visible.
        if (bundle)
            deletedBundles.append(bundle);
    }
    ZDataToken GetDataSetTokenByName(const QUuid&, const QString&, qint32) const override
    {
        return {};
    }
    ZDataToken GetDataTokenWithUnit(const QUuid&, const QUuid&, qint32) const override
    {
        return {};
    }
    // A live source's token; the empty token for any other.
    ZDataToken GetDataToken(const QUuid& sourceId, const QUuid& dataSetId) const override
    {
        // Only the live table is asked, so a source that exists just in deletedSources yields the
        // empty token as well.
        ZData::IDataSource* source = liveSources.value(sourceId, nullptr);
        // The null test must come first because the type is read from the source. The data set id
        // is copied into the token without checking that the source has such a set.
        return source ? ZDataToken(sourceId, dataSetId, source->GetSourceType(), -1) : ZDataToken();
    }
    ZDataToken GetMasterTimeToken(qint32) const override { return {}; }
    ZDataToken GetMasterDateTimeToken(qint32) const override { return {}; }
    ZDataToken GetMasterIndexToken(qint32) const override { return {}; }
    ZDataToken GetMasterWavelengthToken(qint32) const override { return {}; }
    bool CompareTokens(const ZDataToken&, const ZDataToken&, qint32) const override { return {}; }
    QUuid GetDataSetId(const QUuid&, qint32, qint32) const override { return {}; }
    // Both output numbers stay as the caller set them, so the caller has to initialise them before
    // the call.
    void GetDataGroupOfToken(const ZDataToken&, qint32&, qint32&) const override {}
    // The vector is neither filled nor cleared; numbers already in it remain.
    void GetRunNumbersOfSource(const QUuid&, QVector<qint32>&) const override {}
    ZDataSet* GetDataSetOfToken(const ZDataToken&) const override { return {}; }
    QUuid GetReservedRunId() const override { return {}; }
    // Returns false and leaves the name untouched, so a caller must have its own text for a run
    // without a name.
    bool GetRunName(QString&, const ZDataToken&) const override { return {}; }
    void AddUseOfSource(const ZDataToken&) override {}
    void RemoveUseOfSource(const ZDataToken&) override {}
    void SetAllSensorMeasurementsInUse(bool) override {}
    ZData::IDataSource* FindDataSourceByName(const QString&, qint32) const override { return {}; }
    bool IsNameUsed(const QString&, qint32) const override { return {}; }
    bool IsNameUsedByOther(const QString&, qint32, const QUuid&) const override { return {}; }
    void RegisterReplayClient(ZData::IDataTimeSyncAndControl*) override {}
    void UnregisterReplayClient(ZData::IDataTimeSyncAndControl*) override {}
    void SetCalculationServices(ZCalculationSupport::ICalculationServices*) override {}
    void ClearCalculationServices() override {}

    // The pointers in this table and the two below are borrowed: the test keeps the objects alive
    // for as long as they can be looked up.
    QHash<QUuid, ZData::ISensorMeasurement*> sensorMeasurements;
    QHash<QUuid, ZData::IDataSource*> liveSources;
    QHash<QUuid, ZData::IDataSource*> deletedSources;
    // Built anew for each repository, with a fresh source id, a null data set id, type 0 and -1 in
    // last place, the same last value that GetDataToken uses.
    ZDataToken anySource{QUuid::createUuid(), QUuid(), 0, -1};
    // Makes the one-input bundles; none without it. Every bundle handed back is listed.
    std::function<ZData::IDataBundle*(ZData::IDataBundleOwner*)> makeBundle1D;
    // In order of return. The entries serve for comparing and counting; once the maker has
    // destroyed a bundle its pointer here must not be followed.
    QList<ZData::IDataBundle*> deletedBundles;
};

// A replay clock that remembers every position it is moved to and refuses positions outside its
// range; starting, pausing and speed changes are announced as the data timer announces them,
// a new position only when a test tells it.
class TestReplay final : public ZData::IDataReplayControl {
public:
    // Reads the same field as GetPosition, so the replay time and the position cannot differ in
    // this class.
    double GetReplayTime() const override { return position; }
    void Play() override;
    void Pause() override;
    void SetPosition(double seconds) override;
    double GetPosition() const override { return position; }
    void GetRange(double& start, double& end) const override;
    // Keeps the flag and does nothing more: reaching the end of the range does not jump back to
    // the start, as nothing here moves the clock by itself.
    void SetRepeat(bool on) override { repeat = on; }
    bool IsReplayMode() const override { return replayMode; }
    bool IsPlaying() const override { return playing; }
    // The four step commands leave just their name in commands. The position does not change,
    // moves gets no entry and no event is raised; a test that wants the effect calls Tell
    // afterwards.
    void StepForward() override { commands.append(QStringLiteral("StepForward")); }
    void StepBackward() override { commands.append(QStringLiteral("StepBackward")); }
    void Rewind() override { commands.append(QStringLiteral("Rewind")); }
    void GoToEnd() override { commands.append(QStringLiteral("GoToEnd")); }
    void SetSpeedExponent(qint32 exponent) override;
    qint32 GetSpeedExponent() const override { return speed; }
    // Fixed limits of -4 and 4 for callers that ask. SetSpeedExponent does not consult them, so an
    // exponent outside arrives in speeds as it was given and can be checked there.
    void GetSpeedExponentRange(qint32& minimum, qint32& maximum) const override
    {
        minimum = -4;
        maximum = 4;
    }
    // Keeps the flag without an event, unlike a change of speed.
    void SetMuted(bool on) override { muted = on; }
    bool IsMuted() const override { return muted; }
    // Moves the clock and raises TimeUpdated, as a tick of the replay does.
    void Tell(double seconds);

    // Writing the field directly raises no event and skips the range test, which suits preparing a
    // start position; SetPosition and Tell are the two functions that change it.
    double position = 0.0;
    // SetPosition compares with these limits at each call, so narrowing them later does not
    // correct a position already outside.
    double rangeStart = 0.0;
    double rangeEnd = 100.0;
    bool repeat = false;
    // True from the start, so a test for a replay that is not in replay mode has to switch it off
    // itself.
    bool replayMode = true;
    // Play and Pause keep this in step with their events. Set by hand to true, it makes the next
    // Pause raise ReplayStopped without an earlier ReplayStarted.
    bool playing = false;
    bool muted = false;
    qint32 speed = 0;
    // Every request to SetPosition in order, the refused ones included, so the last entry may
    // differ from position.
    std::vector<double> moves;
    // The full history of requested exponents, while speed holds the last one. Setting 1, 2, 2
    // leaves three entries and a speed of 2.
    std::vector<int> speeds;
    // Kept apart from moves, so the order between a step command and a move to a position cannot
    // be read from the two lists.
    QStringList commands;
};

// Reading works for names and run ids, each from its own map; the other overrides do nothing or
// return zero, false or empty values. A test changes a name either by writing to names, which is
// silent, or through ChangeValue, which also raises ValueChanged for the listeners.
class TestParameters final : public ZData::IDataParameterControl {
public:
    quint32 GetValueByRunNumber(QVariant& value, quint32 runNumber,
                                const QUuid& parameterId) const override;
    // An unknown run gives the null id, the default of value, and there is no separate sign of
    // failure.
    QUuid GetRunId(quint32 runNumber) const override { return runIds.value(runNumber); }
    void SetParameterDisplayName(const QUuid&, const QString&) override {}
    QString GetParameterDisplayName(const QUuid&) const override { return {}; }
    quint32 AddParameter(const QUuid&, const QString&, quint32) override { return {}; }
    // Returns 0, the same answer GetValueByRunNumber gives on success, but stores nothing and
    // raises nothing; a name written this way does not show up in names.
    quint32 SetValueByRunNumber(quint32, const QUuid&, const QVariant&) override { return {}; }
    quint32 GetRunNumber(const QUuid&) const override { return {}; }
    // Zero whatever the maps hold. The count, HasRunNumber and GetRunNumbers are not derived from
    // names or runIds.
    int GetRunCount() const override { return {}; }
    bool HasRunNumber(quint32) const override { return {}; }
    std::vector<quint32> GetRunNumbers() const override { return {}; }
    QList<quint32> FindRunNumbers(const QList<QPair<QUuid, QVariant>>&) const override
    {
        return {};
    }
    quint32 ReadRunParameter(QVariant&, const QUuid&, const QUuid&) const override { return {}; }
    quint32 WriteParameterValue(const QUuid&, const QUuid&, const QVariant&, bool) override
    {
        return {};
    }
    // Always false, so code that asks first is told that the parameters of a run are locked.
    bool CanChangeParameters(const QUuid&) const override { return {}; }

    // Announces a new value of a run's parameter, as the parameter table does.
    void ChangeValue(qint32 runNumber, const QUuid& parameterId, const QVariant& value);

    // Filled by the test alone; ChangeValue does not add an id for a run it names.
    QMap<quint32, QUuid> runIds;
    // Keyed by the unsigned run number, which is why ChangeValue casts its signed number both for
    // the map and for the event.
    QMap<quint32, QString> names;
};

} // namespace ControlTest
