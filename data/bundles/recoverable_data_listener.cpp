// The listener that waits for the undo, or the final loss, of what a bundle input lost.
#include "data/bundles/recoverable_data_listener.h"

#include "data/repository/data_measurement_face.h"
#include "foundation/data_token.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

const QString kSavedStateName = QStringLiteral("BundleInputSaveState");

} // namespace

ZRecoverableDataListener::ZRecoverableDataListener(IRecoverableDataListenerOwner* owner,
                                                   qint32 inputIndex)
    : m_owner(owner), m_inputIndex(inputIndex)
{
}

ZRecoverableDataListener::~ZRecoverableDataListener()
{
    Detach();
    m_owner = nullptr;
}

void ZRecoverableDataListener::WatchDataSet(ZData::IDataSource* source, const QUuid& dataSetId,
                                            std::unique_ptr<QDomDocument> saved)
{
    Watch(DataSetDeletion, source, dataSetId, std::move(saved), -1);
}

void ZRecoverableDataListener::WatchDataSource(ZData::IDataSource* source, const QUuid& dataSetId,
                                               std::unique_ptr<QDomDocument> saved)
{
    Watch(DataSourceDeletion, source, dataSetId, std::move(saved), -1);
}

void ZRecoverableDataListener::WatchTypeChange(ZData::IDataSource* source,
                                               std::unique_ptr<QDomDocument> saved)
{
    Watch(SourceTypeChange, source, QUuid(), std::move(saved), -1);
}

void ZRecoverableDataListener::WatchUnit(ZData::IDataSource* source, qint32 unit)
{
    Watch(BaseUnitChange, source, QUuid(), nullptr, unit);
}

void ZRecoverableDataListener::Watch(qint32 kind, ZData::IDataSource* source,
                                     const QUuid& dataSetId, std::unique_ptr<QDomDocument> saved,
                                     qint32 unit)
{
    m_kind = kind;
    // A source watched before is let go of even when nothing new is watched, so that the
    // listener never keeps a pointer it no longer follows.
    Detach();
    if (!source)
        return;
    m_source = source;
    m_measurement =
        kind == DataSetDeletion ? dynamic_cast<ZData::IDataMeasurement*>(source) : nullptr;
    m_dataSetId = dataSetId;
    m_saved = std::move(saved);
    m_unit = unit;
    m_suspended = false;
    Follow(true);
}

void ZRecoverableDataListener::Follow(bool follow)
{
    if (follow) {
        m_source->DataSourceDeleted.AddDelegate(this, &ZRecoverableDataListener::OnSourceDeleted);
        m_deletionEvent = &m_source->DataSourceDeleted;
    } else {
        m_source->DataSourceDeleted.RemoveDelegate(this,
                                                   &ZRecoverableDataListener::OnSourceDeleted);
        m_deletionEvent = nullptr;
    }
    if (m_kind == DataSourceDeletion) {
        if (follow)
            m_source->DataSourceUndeleted.AddDelegate(this,
                                                      &ZRecoverableDataListener::OnSourceUndeleted);
        else
            m_source->DataSourceUndeleted.RemoveDelegate(
                this, &ZRecoverableDataListener::OnSourceUndeleted);
    }
    if (m_measurement) {
        if (follow) {
            m_measurement->DataSetUndeleted.AddDelegate(
                this, &ZRecoverableDataListener::OnDataSetUndeleted);
            m_measurement->DataSetDeleted.AddDelegate(this,
                                                      &ZRecoverableDataListener::OnDataSetDeleted);
        } else {
            m_measurement->DataSetUndeleted.RemoveDelegate(
                this, &ZRecoverableDataListener::OnDataSetUndeleted);
            m_measurement->DataSetDeleted.RemoveDelegate(
                this, &ZRecoverableDataListener::OnDataSetDeleted);
        }
    }
    if (!m_suspended)
        FollowSwitchable(follow);
}

// The type-change and unit events, which only the newest listener of an input follows.
void ZRecoverableDataListener::FollowSwitchable(bool follow)
{
    if (m_kind == SourceTypeChange) {
        if (follow)
            m_source->DataSourceTypeChanging.AddDelegate(
                this, &ZRecoverableDataListener::OnSourceTypeChanging);
        else
            m_source->DataSourceTypeChanging.RemoveDelegate(
                this, &ZRecoverableDataListener::OnSourceTypeChanging);
    } else if (m_kind == BaseUnitChange) {
        if (follow)
            m_source->BaseUnitChanged.AddDelegate(this,
                                                  &ZRecoverableDataListener::OnBaseUnitChanged);
        else
            m_source->BaseUnitChanged.RemoveDelegate(this,
                                                     &ZRecoverableDataListener::OnBaseUnitChanged);
    }
}

void ZRecoverableDataListener::Detach()
{
    // Subscriptions vanish with a source destroyed without notice: then nothing is touched.
    if (m_source && m_deletionEvent && SubscriptionCount(m_deletionEvent) > 0)
        Follow(false);
    m_source = nullptr;
    m_measurement = nullptr;
    m_deletionEvent = nullptr;
    m_saved.reset();
}

void ZRecoverableDataListener::Suspend()
{
    if (m_suspended || (m_kind != SourceTypeChange && m_kind != BaseUnitChange))
        return;
    if (m_source && m_deletionEvent && SubscriptionCount(m_deletionEvent) > 0)
        FollowSwitchable(false);
    m_suspended = true;
}

void ZRecoverableDataListener::Resume()
{
    if (!m_suspended)
        return;
    m_suspended = false;
    if (m_source && m_deletionEvent && SubscriptionCount(m_deletionEvent) > 0)
        FollowSwitchable(true);
}

void ZRecoverableDataListener::GetToken(ZDataToken& token, qint32 unit) const
{
    if (!m_source) {
        token = ZDataToken();
        return;
    }
    const ZDataToken own = m_source->GetDataToken();
    token = ZDataToken(own.EUID(), m_dataSetId, own.SourceType(), unit == -1 ? m_unit : unit);
}

QDomElement ZRecoverableDataListener::GetSavedState() const
{
    if (!m_saved)
        return QDomElement();
    return m_saved->firstChildElement(kSavedStateName);
}

// Handlers: each may end with the owner deleting this listener, so nothing is touched after the
// owner's call.

void ZRecoverableDataListener::OnDataSetUndeleted(ZData::IDataMeasurement*,
                                                  ZData::ZDataSetUndeletedEventArgs& args)
{
    if (m_owner && args.dataSetId == m_dataSetId)
        m_owner->OnDataSetUndeleted(*this, args);
}

void ZRecoverableDataListener::OnDataSetDeleted(ZData::IDataMeasurement*,
                                                ZData::ZDataSetDeletedEventArgs& args)
{
    if (m_owner && args.dataSetId == m_dataSetId && !args.keep)
        m_owner->OnDataSetDeletedFinally(*this, args);
}

void ZRecoverableDataListener::OnSourceUndeleted(ZData::IDataSource*,
                                                 ZData::ZDataSourceUndeletedEventArgs& args)
{
    if (m_owner)
        m_owner->OnDataSourceUndeleted(*this, args);
}

void ZRecoverableDataListener::OnSourceDeleted(ZData::IDataSource*,
                                               ZData::ZDataSourceDeletedEventArgs& args)
{
    if (!m_owner || args.undoable)
        return;
    if (m_kind == DataSourceDeletion)
        m_owner->OnDataSourceDeletedFinally(*this, args);
    else
        m_owner->RemoveListener(*this);
}

void ZRecoverableDataListener::OnSourceTypeChanging(ZData::IDataSource*,
                                                    ZData::ZDataSourceTypeChangingArgs& args)
{
    if (m_owner && args.afterChange)
        m_owner->OnDataSourceTypeChanged(*this, args);
}

void ZRecoverableDataListener::OnBaseUnitChanged(ZData::IDataSource*,
                                                 ZData::ZUnitChangedEventArgs& args)
{
    if (m_owner && args.conversionFlag != 0)
        m_owner->OnSourceUnitChanged(*this, args);
}
