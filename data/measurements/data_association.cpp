// The association: its subscriptions to a source and to the data sets it follows, and the rules
// by which their events reach the owner.
#include "data/measurements/data_association.h"

#include "data/measurements/data_measurement.h"
#include "data/repository/data_set.h"
#include "foundation/data_source_types.h"

ZDataAssociation::ZDataAssociation(ZDataAssociationContainer* owner) : m_owner(owner) {}

ZDataAssociation::~ZDataAssociation()
{
    // Detach needs the event host base to count and drop subscriptions, so it runs here, while
    // that base still exists.
    m_idle = true;
    Detach();
    m_owner = nullptr;
}

bool ZDataAssociation::SourceAlive() const
{
    // m_source may point to a destroyed object, so it must not be dereferenced to find out. The
    // test asks this host whether it still counts a subscription to the deletion event, using that
    // event's address alone. Each accessor below goes through this test before giving out a
    // pointer.
    return m_source && SubscriptionCount(m_sourceDeletedEvent) > 0;
}

ZData::IDataSource* ZDataAssociation::GetSource() const
{
    return SourceAlive() ? m_source : nullptr;
}

ZDataMeasurement* ZDataAssociation::GetMeasurement() const
{
    return SourceAlive() ? m_measurement : nullptr;
}

ZData::IDataMeasurement* ZDataAssociation::MeasurementFace() const
{
    // Can be non-null where GetMeasurement is null: a source may offer the measurement interface
    // without being a type that holds ZDataSet objects. Its set events are then heard, but no set
    // can be found to subscribe to.
    return SourceAlive() ? dynamic_cast<ZData::IDataMeasurement*>(m_source) : nullptr;
}

void ZDataAssociation::Attach(ZData::IDataSource* source)
{
    // An attached association is not switched over; Detach has to come first.
    if (!source || m_source)
        return;
    m_source = source;
    m_sourceId = source->GetEUID();
    m_measurement = IsDataSetMeasurementType(source->GetSourceType())
                        ? dynamic_cast<ZDataMeasurement*>(source)
                        : nullptr;
    // These two lines must precede everything that asks for the source. Until the deletion event
    // is recorded and subscribed, SourceAlive is false, so MeasurementFace would give null and no
    // data set would be found.
    m_sourceDeletedEvent = &source->DataSourceDeleted;
    source->DataSourceDeleted.AddDelegate(this, &ZDataAssociation::OnSourceDeleted);
    source->DataSourceUndeleted.AddDelegate(this, &ZDataAssociation::OnSourceUndeleted);
    source->BaseUnitChanged.AddDelegate(this, &ZDataAssociation::OnBaseUnitChanged);
    source->UnitChanged.AddDelegate(this, &ZDataAssociation::OnUnitChanged);
    if (ZData::IDataMeasurement* face = MeasurementFace()) {
        face->DataSetAdded.AddDelegate(this, &ZDataAssociation::OnDataSetAdded);
        face->DataSetDeleted.AddDelegate(this, &ZDataAssociation::OnDataSetDeleted);
        face->DataSetUndeleted.AddDelegate(this, &ZDataAssociation::OnDataSetUndeleted);
        face->DataSetsTrackRunsChanged.AddDelegate(this, &ZDataAssociation::OnTrackRunsChanged);
    }
    // A set chosen before Attach could not be subscribed for lack of a source; its remembered id
    // takes effect here.
    if (m_trackedId.isNull())
        SubscribeAllDataSets();
    else
        SubscribeDataSet(m_trackedId);
}

void ZDataAssociation::Detach()
{
    if (!m_source)
        return;
    // If the source is already gone, its events went with it, and only the fields below are
    // cleared.
    if (SourceAlive()) {
        // Walks all sets, not just the tracked one, because a set tracked earlier may still be
        // subscribed after OnDataSetAdded moved on to a newer one.
        UnsubscribeAllDataSets();
        if (ZData::IDataMeasurement* face = MeasurementFace()) {
            face->DataSetAdded.RemoveDelegate(this, &ZDataAssociation::OnDataSetAdded);
            face->DataSetDeleted.RemoveDelegate(this, &ZDataAssociation::OnDataSetDeleted);
            face->DataSetUndeleted.RemoveDelegate(this, &ZDataAssociation::OnDataSetUndeleted);
            face->DataSetsTrackRunsChanged.RemoveDelegate(this,
                                                          &ZDataAssociation::OnTrackRunsChanged);
        }
        // Removed only after the sets and the measurement events: once this subscription is gone
        // SourceAlive turns false, and those steps would find nothing to unsubscribe.
        m_source->DataSourceDeleted.RemoveDelegate(this, &ZDataAssociation::OnSourceDeleted);
        m_source->DataSourceUndeleted.RemoveDelegate(this, &ZDataAssociation::OnSourceUndeleted);
        m_source->BaseUnitChanged.RemoveDelegate(this, &ZDataAssociation::OnBaseUnitChanged);
        m_source->UnitChanged.RemoveDelegate(this, &ZDataAssociation::OnUnitChanged);
    }
    // The tracked run and the forwarding flag are kept and apply again after a later Attach.
    m_trackedId = QUuid();
    m_source = nullptr;
    m_measurement = nullptr;
    m_sourceDeletedEvent = nullptr;
    m_sourceId = QUuid();
}

void ZDataAssociation::SetTrackedDataSet(const QUuid& id)
{
    if (id == m_trackedId)
        return;
    // Clears the subscriptions under the old choice before the new one is made, including those of
    // sets replaced earlier. Without a source both steps find no set, and only the id is stored
    // for Attach.
    UnsubscribeAllDataSets();
    m_trackedId = id;
    if (id.isNull())
        SubscribeAllDataSets();
    else
        SubscribeDataSet(id);
}

// Data sets ---------------------------------------------------------------------------------------

ZDataSet* ZDataAssociation::FindDataSet(const QUuid& id) const
{
    ZDataMeasurement* measurement = GetMeasurement();
    // Null when the source is gone or holds no data sets of its own, which makes the subscribe and
    // unsubscribe calls by id do nothing.
    return measurement ? measurement->GetDataSet(id) : nullptr;
}

ZDataSet* ZDataAssociation::GetTrackedDataSet() const
{
    return m_trackedId.isNull() ? nullptr : FindDataSet(m_trackedId);
}

QList<QUuid> ZDataAssociation::GetDataSetIds(qint32 filter) const
{
    QList<QUuid> ids;
    if (ZDataMeasurement* measurement = GetMeasurement())
        measurement->GetDataSetIds(ids, filter);
    return ids;
}

void ZDataAssociation::Subscribe(ZDataSet& set)
{
    // These four must mirror the four in Unsubscribe; a handler added to only one of them would
    // outlive its link or never fire.
    set.DataChanged.AddDelegate(this, &ZDataAssociation::OnSetDataChanged);
    set.AllDataDeleted.AddDelegate(this, &ZDataAssociation::OnSetAllDataDeleted);
    set.CollectionStarted.AddDelegate(this, &ZDataAssociation::OnSetCollectionStarted);
    set.CollectionStopped.AddDelegate(this, &ZDataAssociation::OnSetCollectionStopped);
}

void ZDataAssociation::Unsubscribe(ZDataSet& set)
{
    set.DataChanged.RemoveDelegate(this, &ZDataAssociation::OnSetDataChanged);
    set.AllDataDeleted.RemoveDelegate(this, &ZDataAssociation::OnSetAllDataDeleted);
    set.CollectionStarted.RemoveDelegate(this, &ZDataAssociation::OnSetCollectionStarted);
    set.CollectionStopped.RemoveDelegate(this, &ZDataAssociation::OnSetCollectionStopped);
}

void ZDataAssociation::SubscribeDataSet(const QUuid& id)
{
    if (id.isNull())
        return;
    if (ZDataSet* set = FindDataSet(id))
        Subscribe(*set);
}

void ZDataAssociation::SubscribeAllDataSets()
{
    // The ids are a list of their own, gathered before the first subscription is made.
    for (const QUuid& id : GetDataSetIds(ZData::IDataMeasurement::kAllSets))
        SubscribeDataSet(id);
}

void ZDataAssociation::UnsubscribeDataSet(ZDataSet* set)
{
    // The pointer is used as given, so it must be null or a living set. The source test guards
    // against sets that went away with their measurement.
    if (set && SourceAlive())
        Unsubscribe(*set);
}

void ZDataAssociation::UnsubscribeDataSetById(const QUuid& id)
{
    UnsubscribeDataSet(FindDataSet(id));
}

void ZDataAssociation::UnsubscribeAllDataSets()
{
    for (const QUuid& id : GetDataSetIds(ZData::IDataMeasurement::kAllSets))
        UnsubscribeDataSetById(id);
}

// The source's events -----------------------------------------------------------------------------

void ZDataAssociation::OnSourceDeleted(ZData::IDataSource* source,
                                       ZData::ZDataSourceDeletedEventArgs& args)
{
    // The owner may destroy this association here.
    m_owner->OnAssociatedSourceDeleted(*this, source, args);
}

void ZDataAssociation::OnSourceUndeleted(ZData::IDataSource* source,
                                         ZData::ZDataSourceUndeletedEventArgs& args)
{
    m_owner->OnAssociatedSourceUndeleted(*this, source, args);
}

void ZDataAssociation::OnBaseUnitChanged(ZData::IDataSource* source,
                                         ZData::ZUnitChangedEventArgs& args)
{
    // The names cross here: the source's base-unit event reaches the owner as OnSourceUnitChanged,
    // while its plain unit event arrives as OnSourceOtherUnitChanged.
    m_owner->OnSourceUnitChanged(*this, source, args);
}

void ZDataAssociation::OnUnitChanged(ZData::IDataSource* source, ZData::ZUnitChangedEventArgs& args)
{
    m_owner->OnSourceOtherUnitChanged(*this, source, args);
}

void ZDataAssociation::OnDataSetAdded(ZData::IDataMeasurement* source,
                                      ZData::ZDataSetAddedEventArgs& args)
{
    // With no tracked set, Follows is true for every id, so each new set is subscribed and
    // reported here and the run rule below is not reached.
    if (Follows(args.dataSetId)) {
        SubscribeDataSet(args.dataSetId);
        m_owner->OnAssociatedDataSetAdded(*this, source, args);
        return;
    }
    // With set A tracked and tracked run 3, a new set B of run 3 goes on to replace A, while one
    // of run 4 is ignored.
    if (m_trackedRun == 0 || m_trackedRun != args.runNumber)
        return;
    // The set tracked before keeps its subscriptions.
    SubscribeDataSet(args.dataSetId);
    // Changed before the owner is told, so GetTrackedDataSet already gives the new set inside that
    // call.
    m_trackedId = args.dataSetId;
    m_owner->OnTrackedDataSetReplaced(*this, source, args);
}

void ZDataAssociation::OnDataSetDeleted(ZData::IDataMeasurement* source,
                                        ZData::ZDataSetDeletedEventArgs& args)
{
    // Reported for every set of the source, followed or not, so the owner has to compare the id
    // itself. It is told before the subscriptions are dropped.
    m_owner->OnAssociatedDataSetDeleted(*this, source, args);
    if (args.dataSet)
        Unsubscribe(*args.dataSet);
}

void ZDataAssociation::OnDataSetUndeleted(ZData::IDataMeasurement* source,
                                          ZData::ZDataSetUndeletedEventArgs& args)
{
    // Subscribed before the owner is told; deletion had removed the handlers, so without this an
    // undeleted set would stay silent.
    if (!Follows(args.dataSetId))
        return;
    SubscribeDataSet(args.dataSetId);
    m_owner->OnAssociatedDataSetUndeleted(*this, source, args);
}

void ZDataAssociation::OnTrackRunsChanged(ZData::IDataMeasurement* source,
                                          ZData::ZDataSetsTrackRunsChangedEventArgs& args)
{
    m_owner->OnTrackRunsChanged(*this, source, args);
}

// The followed sets' events -----------------------------------------------------------------------

void ZDataAssociation::OnSetDataChanged(ZDataSet* set, ZData::ZDataChangedEventArgs& args)
{
    // Changes made while collecting are held back unless forwarding is on; other changes pass in
    // both modes. There is no Follows test, so a set that was tracked earlier still reports its
    // data changes here.
    if (m_forwardAllChanges || !args.collecting)
        m_owner->OnAssociatedDataChanged(*this, set, args);
}

void ZDataAssociation::OnSetAllDataDeleted(ZDataSet* set, ZData::ZDataChangedEventArgs& args)
{
    // A replaced set keeps its subscriptions, so its clearing must be filtered out here. The two
    // collection handlers below filter for the same reason.
    if (Follows(set->GetDataSetID()))
        m_owner->OnAssociatedDataSetChanged(*this, set, args);
}

void ZDataAssociation::OnSetCollectionStarted(ZDataSet* set)
{
    if (!Follows(set->GetDataSetID()))
        return;
    // Set before the owner is told, so IsIdle already answers false inside its handler.
    m_idle = false;
    m_owner->OnAssociatedCollectionStarted(*this, set);
}

void ZDataAssociation::OnSetCollectionStopped(ZDataSet* set)
{
    if (!Follows(set->GetDataSetID()))
        return;
    // Likewise updated first, so an owner that asks IsIdle while handling the stop gets true.
    m_idle = true;
    m_owner->OnAssociatedCollectionStopped(*this, set);
}
