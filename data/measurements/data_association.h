// The link from a measurement that derives its data from another source (an x axis, the index
// and frequency axes) to that source: it follows the source's data sets, all of them or one
// tracked set, and tells its owner about every change that concerns it. It does no data work.
#pragma once

#include "foundation/events.h"

#include <QList>
#include <QUuid>
#include <QtGlobal>

class ZDataAssociation;
class ZDataMeasurement;
class ZDataSet;

namespace ZData {
class IDataMeasurement;
class IDataSource;
class ZDataChangedEventArgs;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSetsTrackRunsChangedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// What an association tells its owner; each call names the association, then the event's sender
// and arguments. An owner answers only what concerns it. An owner may destroy the association
// from OnAssociatedSourceDeleted; the association touches nothing of itself after that call.
class ZDataAssociationContainer {
public:
    virtual void OnSourceUnitChanged(ZDataAssociation&, ZData::IDataSource*,
                                     ZData::ZUnitChangedEventArgs&)
    {
    }
    virtual void OnSourceOtherUnitChanged(ZDataAssociation&, ZData::IDataSource*,
                                          ZData::ZUnitChangedEventArgs&)
    {
    }
    virtual void OnAssociatedDataSetAdded(ZDataAssociation&, ZData::IDataMeasurement*,
                                          ZData::ZDataSetAddedEventArgs&)
    {
    }
    virtual void OnAssociatedDataSetDeleted(ZDataAssociation&, ZData::IDataMeasurement*,
                                            ZData::ZDataSetDeletedEventArgs&)
    {
    }
    virtual void OnAssociatedDataSetUndeleted(ZDataAssociation&, ZData::IDataMeasurement*,
                                              ZData::ZDataSetUndeletedEventArgs&)
    {
    }
    virtual void OnTrackedDataSetReplaced(ZDataAssociation&, ZData::IDataMeasurement*,
                                          ZData::ZDataSetAddedEventArgs&)
    {
    }
    virtual void OnTrackRunsChanged(ZDataAssociation&, ZData::IDataMeasurement*,
                                    ZData::ZDataSetsTrackRunsChangedEventArgs&)
    {
    }
    virtual void OnAssociatedSourceDeleted(ZDataAssociation&, ZData::IDataSource*,
                                           ZData::ZDataSourceDeletedEventArgs&)
    {
    }
    virtual void OnAssociatedSourceUndeleted(ZDataAssociation&, ZData::IDataSource*,
                                             ZData::ZDataSourceUndeletedEventArgs&)
    {
    }
    virtual void OnAssociatedDataChanged(ZDataAssociation&, ZDataSet*,
                                         ZData::ZDataChangedEventArgs&)
    {
    }
    // The set's second change event: all its data went.
    virtual void OnAssociatedDataSetChanged(ZDataAssociation&, ZDataSet*,
                                            ZData::ZDataChangedEventArgs&)
    {
    }
    virtual void OnAssociatedCollectionStarted(ZDataAssociation&, ZDataSet*) {}
    virtual void OnAssociatedCollectionStopped(ZDataAssociation&, ZDataSet*) {}

protected:
    ZDataAssociationContainer() = default;
    ~ZDataAssociationContainer() = default;
};

// Made by its owner, attached to one source, destroyed by its owner. All calls and events arrive
// on the GUI thread; it takes no lock and holds no use of anything.
class ZDataAssociation : public ZEventHandlerHost {
public:
    explicit ZDataAssociation(ZDataAssociationContainer* owner);
    ~ZDataAssociation() override;
    ZDataAssociation(const ZDataAssociation&) = delete;
    ZDataAssociation& operator=(const ZDataAssociation&) = delete;

    // Follows the source's events and then the tracked set, or every set when none is tracked.
    // Nothing for null or while a source is attached.
    void Attach(ZData::IDataSource* source);
    // Unsubscribes everything and forgets the source and the tracked set.
    void Detach();
    // Follows that set instead, or every set for the null id; nothing when it is the tracked one.
    void SetTrackedDataSet(const QUuid& id);
    // A new set of this run replaces the tracked one; 0 never.
    void SetTrackedRun(qint32 run) { m_trackedRun = run; }
    void SetForwardAllChanges(bool forward) { m_forwardAllChanges = forward; }

    // Null once the source is detached or gone.
    ZData::IDataSource* GetSource() const;
    // The attached source's identifier, kept while the association is attached.
    QUuid GetSourceId() const { return m_sourceId; }
    // The source as a measurement with data sets of its own; null for the index and frequency
    // axes and for sources of other kinds.
    ZDataMeasurement* GetMeasurement() const;
    QUuid GetTrackedDataSetId() const { return m_trackedId; }
    qint32 GetTrackedRun() const { return m_trackedRun; }
    bool GetForwardAllChanges() const { return m_forwardAllChanges; }
    // No followed set is collecting.
    bool IsIdle() const { return m_idle; }
    bool FollowsAllDataSets() const { return m_trackedId.isNull(); }
    // Follows every set or tracks this one.
    bool Follows(const QUuid& id) const { return m_trackedId.isNull() || m_trackedId == id; }
    ZDataSet* GetTrackedDataSet() const;
    // The measurement's sets under the filter; empty without a measurement.
    QList<QUuid> GetDataSetIds(qint32 filter) const;
    ZDataSet* FindDataSet(const QUuid& id) const;

    void SubscribeDataSet(const QUuid& id);
    void SubscribeAllDataSets();
    void UnsubscribeDataSet(ZDataSet* set);
    void UnsubscribeDataSetById(const QUuid& id);
    void UnsubscribeAllDataSets();

private:
    // False once the source is gone without telling, which its destroyed events show.
    bool SourceAlive() const;
    ZData::IDataMeasurement* MeasurementFace() const;
    void Subscribe(ZDataSet& set);
    void Unsubscribe(ZDataSet& set);

    void OnSourceDeleted(ZData::IDataSource* source, ZData::ZDataSourceDeletedEventArgs& args);
    void OnSourceUndeleted(ZData::IDataSource* source, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource* source, ZData::ZUnitChangedEventArgs& args);
    void OnUnitChanged(ZData::IDataSource* source, ZData::ZUnitChangedEventArgs& args);
    void OnDataSetAdded(ZData::IDataMeasurement* source, ZData::ZDataSetAddedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement* source, ZData::ZDataSetDeletedEventArgs& args);
    void OnDataSetUndeleted(ZData::IDataMeasurement* source,
                            ZData::ZDataSetUndeletedEventArgs& args);
    void OnTrackRunsChanged(ZData::IDataMeasurement* source,
                            ZData::ZDataSetsTrackRunsChangedEventArgs& args);
    void OnSetDataChanged(ZDataSet* set, ZData::ZDataChangedEventArgs& args);
    void OnSetAllDataDeleted(ZDataSet* set, ZData::ZDataChangedEventArgs& args);
    void OnSetCollectionStarted(ZDataSet* set);
    void OnSetCollectionStopped(ZDataSet* set);

    ZData::IDataSource* m_source = nullptr;
    ZDataMeasurement* m_measurement = nullptr;
    // The source's deletion event, only ever compared: once the source is destroyed this host
    // no longer counts a subscription to it.
    const ZEventBase* m_sourceDeletedEvent = nullptr;
    QUuid m_sourceId;
    QUuid m_trackedId;
    qint32 m_trackedRun = 0;
    ZDataAssociationContainer* m_owner;
    bool m_forwardAllChanges = false;
    bool m_idle = true;
};
