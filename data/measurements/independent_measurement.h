// The base of the time and wavelength axes: a measurement linked by data associations to the
// measurements plotted against it, keeping for every data group of theirs (a run, a snapshot)
// one data set of its own that holds the merged x values of their sets of that group, sorted,
// each value once within a tolerance, as explicit values or evenly spaced when every
// contributing set is. An axis made for a bundle follows a master axis of its kind and also
// keeps one merged set of the data sets its associations track.
#pragma once

#include "data/measurements/data_association.h"
#include "data/measurements/independent_measurement_face.h"
#include "data/measurements/measurement_face.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <map>
#include <memory>
#include <vector>

class DataSetCache;
class IBundleDetail;

class ZIndependentMeasurement : public ZMeasurementWithFace<ZData::IIndependentMeasurement>,
                                public ZDataAssociationContainer {
public:
    // The smallest interval the merge tells apart, and the step of its insert search.
    static constexpr double kSmallestInterval = 1e-8;
    static constexpr quint32 kBlockLength = 100000;
    static constexpr int kLinearProbe = 100;

    // master and bundle are not owned; a measurement with a master answers names, units, number
    // format and accuracy from it.
    ZIndependentMeasurement(const QUuid& euid, qint32 independentKind,
                            bool defaultForwardAllChanges, ZIndependentMeasurement* master,
                            IBundleDetail* bundle);
    // The derived class calls Reset first.
    ~ZIndependentMeasurement() override;

    // ZData::IIndependentMeasurement ------------------------------------------------------------
    qint32 GetIndependentKind() const override { return m_independentKind; }
    // Sensor, calculated, video-analysis and configurable measurements always; time and snapshot
    // measurements only for an axis with a master; never itself, the other time variant, or a
    // source (or named set) of another independent-variable type.
    void AddAssociation(const ZDataToken& token) override;
    void RemoveAssociation(const ZDataToken& token) override;
    void SetAssociationTrackedDataSet(const ZDataToken& token, const QUuid& id) override;
    void BeginBulkChange() override { m_bulkChange = true; }
    void EndBulkChange() override;
    bool IsInBulkChange() const { return m_bulkChange; }
    void SetSuspended(bool suspended) override;
    bool IsSuspended() const override { return m_suspended; }
    bool IsMaster() const override { return m_master == nullptr; }

    // Associations --------------------------------------------------------------------------
    // Detaches and destroys one association, tells OnAssociationRemoved and rebuilds.
    virtual void RemoveAssociationAt(int index, bool keepEmpty);
    int CountAssociations() const { return int(m_associations.size()); }
    ZDataAssociation* GetAssociation(int index) const;
    // The first association with the token's source and tracked set; -1 when none.
    int IndexOfAssociation(const ZDataToken& token) const;
    bool IsAssociatedWith(const ZDataToken& token) const { return IndexOfAssociation(token) >= 0; }
    bool IsStandalone() const { return m_master == nullptr; }
    ZIndependentMeasurement* GetMaster() const { return m_master; }
    IBundleDetail* GetBundle() const { return m_bundle; }
    // From here on the measurement answers from its own copies.
    virtual void DetachFromMaster();
    bool AllAssociationsIdle() const;
    // Some association follows every set or tracks this one.
    bool IsDataSetFollowed(const QUuid& id) const;

    // The merged set, its tolerance and storage ------------------------------------------------
    QUuid GetMergedDataSetId() const { return m_mergedDataSetId; }
    qint32 GetMergedGroupNumber() const { return m_mergedGroupNumber; }
    double GetTolerance() const { return m_tolerance; }
    // The step of the last evenly spaced fill; 0 after an explicit one.
    double GetInterval() const { return m_interval; }
    bool NeedsRefill() const { return m_needsRefill; }
    bool IsUsingGlobalDefaultAccuracy() const { return m_usingGlobalDefaultAccuracy; }
    virtual double GetMinimumInterval() const { return GetSmallestInterval(); }
    // 1e-8, or the smallest step of the own sets when every one is evenly spaced.
    virtual double GetSmallestInterval() const;
    // Rebuilds the own sets from the associations: the wanted groups are filled, the rest go.
    void Rebuild();

    // The merge ------------------------------------------------------------------------------
    // Chooses the storage of the group's own set (explicit, or evenly spaced when every
    // contributing set shares a step) and creates it or primes it again. keep: an explicit set
    // keeps its values.
    virtual void FillDataSet(const QUuid& id, qint32 groupKind, qint32 groupNumber,
                             const QString& name, bool keep);
    virtual void RefreshDataSet(const QUuid& id);
    // Recomputes the own set's values from start on (an empty start: from the merge's own
    // starting point).
    virtual void UpdateDataSet(ZDataSet* set, const ZDataValue& start);
    // Adds the source's points first .. last to the own set.
    virtual void AddSourcePoints(ZDataSet* own, ZDataSet* source, quint32 first, quint32 last);
    // Where value lies in the buffer's values: the index of an equal one (found), the insert
    // point, or beyond the last; -1 for an empty buffer. Searches from hint.
    qint32 FindInsertPosition(DataSetCache& buffer, const ZDataValue& value, qint32 hint,
                              bool& found, bool& beyond);
    // b divides a (or a divides b) within 1e-9.
    static bool IsIntervalMultiple(double a, double b);
    // Every segment of the set keeps its independent values evenly spaced, all with one step.
    static bool IndependentStep(const ZDataSet& set, double& step);
    // The independent-variable type of the sets the axis makes.
    qint32 GetOwnSetKind() const;

    // Work buffers: one read-ahead window per own set, made on first use.
    DataSetCache* GetWorkBuffer(const QUuid& id);
    void ClearWorkBuffers();
    void RemoveWorkBuffer(const QUuid& id);

    // Accuracy ---------------------------------------------------------------------------------
    // The largest default accuracy of the associated sources, unless set explicitly.
    void ResetDefaultAccuracy();
    void SetAutomaticDefaultAccuracy(double accuracy);

    // Loading: run changes that arrive meanwhile wait and run in order at its end.
    void BeginLoading() { m_loading = true; }
    void EndLoading();
    bool IsLoading() const { return m_loading; }

    // ZDataSource and ZDataMeasurement -----------------------------------------------------------
    QString GetName(qint32 kind, qint32 flags) const override;
    QString GetGenericTypeName() const override;
    QString GetMeasurementName() const override;
    QString GetLongName() const override;
    QString GetDisplayLongName() const override;
    QString GetShortName() const override;
    QString GetDisplayShortName() const override;
    QString GetSymbolName() const override;
    void SetLongName(const QString& name) override;
    void SetShortName(const QString& name) override;
    void SetSymbolName(const QString& name) override;
    void SetShowMeasurementSymbol(bool show) override;
    bool GetShowMeasurementSymbol() const override;
    double GetDefaultAccuracy() const override;
    void SetDefaultAccuracy(double accuracy) override;
    void ResetAccuracyAndRange() override;
    QString GetUnitName() const override;
    qint32 GetBaseUnit() const override;
    qint32 GetUnit() const override;
    void GetUnitChoices(QList<QPair<qint32, QString>>& choices) const override;
    void SetUnit(qint32 unit) override;
    void SetNumberFormatter(const ZNumberFormatter& formatter) override;
    ZNumberFormatter GetNumberFormatter() const override;
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    double GetResolution() const override { return 0.0; }
    qint32 GetValueKind() const override { return 1; }
    // Whether the current run set, else the merged set, is evenly spaced.
    bool IsFixedRate() const override;
    // A run whose sets the followed sources have not made yet (they may begin after this axis)
    // gets its own set once the run's data-set events are delivered.
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void DeliverDeferredEvents() override;
    void ContinueRun(const QUuid& runId, qint32 recordingMode) override;
    void EndRun(double stopTime) override;
    void StartReplay(const QUuid& runId, ZData::IDataReplayControl* control) override;
    void StopReplay() override;
    using ZDataMeasurement::DeleteDataSet;
    void DeleteDataSet(const QUuid& id, bool keep) override;
    void UndeleteDataSet(const QUuid& id) override;
    // The source's attributes and the explicit-accuracy setting; nothing with a master. The own
    // sets are rebuilt from the associations, so they are not written.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ZDataAssociationContainer ------------------------------------------------------------------
    void OnAssociatedDataSetAdded(ZDataAssociation& association, ZData::IDataMeasurement* source,
                                  ZData::ZDataSetAddedEventArgs& args) override;
    void OnAssociatedDataSetDeleted(ZDataAssociation& association, ZData::IDataMeasurement* source,
                                    ZData::ZDataSetDeletedEventArgs& args) override;
    void OnAssociatedSourceDeleted(ZDataAssociation& association, ZData::IDataSource* source,
                                   ZData::ZDataSourceDeletedEventArgs& args) override;
    void OnAssociatedDataChanged(ZDataAssociation& association, ZDataSet* source,
                                 ZData::ZDataChangedEventArgs& args) override;
    void OnAssociatedDataSetChanged(ZDataAssociation& association, ZDataSet* source,
                                    ZData::ZDataChangedEventArgs& args) override;
    void OnAssociatedCollectionStarted(ZDataAssociation& association, ZDataSet* source) override;
    void OnAssociatedCollectionStopped(ZDataAssociation& association, ZDataSet* source) override;

protected:
    // Called before a new association joins the list, after one left it (still attached, about
    // to be destroyed), and right after a group's own set was created.
    virtual void OnAssociationAdded(ZDataAssociation&) {}
    virtual void OnAssociationRemoved(ZDataAssociation&, bool /*keepEmpty*/) {}
    virtual void OnDataSetCreated(ZDataSet&, qint32 /*groupNumber*/) {}
    void SetMergedDataSet(const QUuid& id, qint32 groupNumber);
    // Work buffers go, the own sets go, the associations go; for the destructors.
    void Reset();
    // The own sets of a change to the source set: the one of its id, and the merged set when
    // the association tracks it and there is a master.
    std::vector<ZDataSet*> TargetsOf(const ZDataAssociation& association, const ZDataSet& source);
    // Every evenly spaced storage of the set becomes explicit values.
    void ConvertToExplicit(ZDataSet& set);

private:
    struct Group {
        qint32 kind = 0;
        quint32 number = 0;
        bool operator<(const Group& other) const
        {
            return kind != other.kind ? kind < other.kind : number < other.number;
        }
    };
    // A begun run, also one that waits for its sources' sets.
    struct BegunRun {
        QUuid id;
        qint32 groupKind = 0;
        qint32 groupNumber = 0;
        bool live = false;
    };
    // A run change that arrived while loading.
    struct PendingAction {
        enum Kind { Undelete = 3, BeginRun = 4 };
        Kind kind = BeginRun;
        QUuid id;
        qint32 groupKind = 0;
        qint32 groupNumber = 0;
        bool undelete = false;
        bool live = false;
        // The set's return was announced already.
        bool announced = false;
    };

    // The sets of the group that the association contributes to the own set of that id.
    ZDataSet* ContributingSet(const ZDataAssociation& association, const QUuid& id) const;
    void QueuePendingAction(const PendingAction& action);
    void RaiseUndeleted(const QUuid& id);
    void MakeRunSetCurrent(const QUuid& id, bool live);
    // Fills the run's own set and makes it current; false when no source has a set of it yet.
    bool StartRunSet(const BegunRun& run);
    void WriteMergedMode(qint32 mode);
    void RemoveAssociationsOf(const ZDataAssociation& association);
    void HandleChange(ZDataSet& target, ZDataSet& source, const ZData::ZDataChangedEventArgs& args);
    void Refill(ZDataSet& target);
    // The merge of the target rebuilt from its sources as they are now.
    void MergeAfresh(ZDataSet& target);
    // Notes the ends of the frame a framed source just finished; true when they differ from its
    // previous frame's, its x values being replaced (a wavelength calibration moves them all).
    bool FrameMoved(const ZDataSet& source);
    // The merge of UpdateDataSet over several sources.
    void MergeSources(ZDataSet& set, const std::vector<ZDataSet*>& sources,
                      const ZDataValue& start);
    void CopySingleSource(ZDataSet& set, ZDataSet& source, const ZDataValue& start);
    void ChooseFastestManualSource(const QUuid& id);
    void UpdateInterval(ZDataSet& set, const std::vector<ZDataSet*>& sources);
    void CopyFromForwardingSource(ZDataSet& set);
    void AddExplicitPoints(ZDataSet& own, ZDataSet& source, quint32 first, quint32 last);
    // Puts each x value of a block in its place; false when the buffer failed.
    bool InsertBlock(DataSetCache& buffer, const QVector<ZDataValue>& xs);
    void AddIntervalPoints(ZDataSet& own, ZDataSet& source, quint32 first, quint32 last);
    void AppendSourceValues(ZDataSet& own, ZDataSet& source, quint32 first, quint32 last);
    bool IsCopyMode(const ZDataSet& set) const;
    void OnMasterDeleted(ZData::IDataSource* master, ZData::ZDataSourceDeletedEventArgs& args);

    qint32 m_independentKind;
    bool m_defaultForwardAllChanges;
    bool m_bulkChange = false;
    bool m_suspended = false;
    ZIndependentMeasurement* m_master;
    IBundleDetail* m_bundle;
    QUuid m_mergedDataSetId;
    qint32 m_mergedGroupNumber = 0;
    std::vector<std::unique_ptr<ZDataAssociation>> m_associations;
    double m_interval = 0.0;
    bool m_needsRefill = false;
    double m_tolerance = kSmallestInterval / 10;
    bool m_usingGlobalDefaultAccuracy = false;
    std::map<QUuid, std::unique_ptr<DataSetCache>> m_workBuffers;
    // The change being handled rebuilds the own set from nothing: it came while its source was
    // collecting, or all the source's data went.
    bool m_startOver = false;
    bool m_loading = false;
    std::deque<PendingAction> m_pendingActions;
    // The first and last x of each framed source's last frame, while its run goes on.
    struct FrameEnds {
        ZDataValue first;
        ZDataValue last;
    };
    std::map<const ZDataSet*, FrameEnds> m_frameEnds;
    // A frame moved its x values since the merge last started over.
    bool m_framesMoved = false;
    std::unique_ptr<BegunRun> m_waitingRun;
};
