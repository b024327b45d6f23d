// Keeps what a bundle needs to give an input back what it lost in a way that can be undone: the
// deletion of its data set or source, the replacement of its source by one of another type, a
// change of its source's base unit. The listener follows the events that announce the undo or
// the final loss and calls its bundle back.
#pragma once

#include "foundation/events.h"

#include <QUuid>
#include <QtGlobal>

#include <memory>

class QDomDocument;
class QDomElement;
class ZDataToken;
class ZRecoverableDataListener;

namespace ZData {
class IDataMeasurement;
class IDataSource;
class ZDataSetDeletedEventArgs;
class ZDataSetUndeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceTypeChangingArgs;
class ZDataSourceUndeletedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

class IRecoverableDataListenerOwner {
public:
    virtual ~IRecoverableDataListenerOwner() = default;

    virtual void OnDataSetUndeleted(ZRecoverableDataListener& listener,
                                    ZData::ZDataSetUndeletedEventArgs& args) = 0;
    virtual void OnDataSetDeletedFinally(ZRecoverableDataListener& listener,
                                         ZData::ZDataSetDeletedEventArgs& args) = 0;
    virtual void OnDataSourceUndeleted(ZRecoverableDataListener& listener,
                                       ZData::ZDataSourceUndeletedEventArgs& args) = 0;
    virtual void OnDataSourceDeletedFinally(ZRecoverableDataListener& listener,
                                            ZData::ZDataSourceDeletedEventArgs& args) = 0;
    // After the source was replaced by one of another type.
    virtual void OnDataSourceTypeChanged(ZRecoverableDataListener& listener,
                                         ZData::ZDataSourceTypeChangingArgs& args) = 0;
    virtual void OnSourceUnitChanged(ZRecoverableDataListener& listener,
                                     ZData::ZUnitChangedEventArgs& args) = 0;
    // The listener has nothing more to wait for; the owner deletes it.
    virtual void RemoveListener(ZRecoverableDataListener& listener) = 0;

protected:
    IRecoverableDataListenerOwner() = default;
};

class ZRecoverableDataListener : public ZEventHandlerHost {
public:
    enum Kind : qint32 {
        NotWatching = 0,
        DataSetDeletion = 1,
        DataSourceDeletion = 2,
        SourceTypeChange = 3,
        BaseUnitChange = 4,
    };

    ZRecoverableDataListener(IRecoverableDataListenerOwner* owner, qint32 inputIndex);
    ~ZRecoverableDataListener() override;
    ZRecoverableDataListener(const ZRecoverableDataListener&) = delete;
    ZRecoverableDataListener& operator=(const ZRecoverableDataListener&) = delete;

    // Each Watch sets the kind and lets go of a source watched before; a null source leaves the
    // listener watching nothing. The listener takes the saved state.
    void WatchDataSet(ZData::IDataSource* source, const QUuid& dataSetId,
                      std::unique_ptr<QDomDocument> saved);
    void WatchDataSource(ZData::IDataSource* source, const QUuid& dataSetId,
                         std::unique_ptr<QDomDocument> saved);
    void WatchTypeChange(ZData::IDataSource* source, std::unique_ptr<QDomDocument> saved);
    // unit: the converter unit the input had before the change.
    void WatchUnit(ZData::IDataSource* source, qint32 unit);
    void Detach();
    // Only the newest listener of a kind per input follows the type or unit event; the others
    // keep only the deletion event.
    void Suspend();
    void Resume();

    // The source's token with the lost data set's id and the unit (the listener's own when the
    // given one is -1); the empty token without a source.
    void GetToken(ZDataToken& token, qint32 unit) const;
    // The saved input state; a null element when there is none.
    QDomElement GetSavedState() const;

    qint32 GetKind() const { return m_kind; }
    qint32 GetInputIndex() const { return m_inputIndex; }
    void SetInputIndex(qint32 index) { m_inputIndex = index; }
    ZData::IDataSource* GetSource() const { return m_source; }
    const QUuid& GetDataSetId() const { return m_dataSetId; }
    qint32 GetUnit() const { return m_unit; }

private:
    void Watch(qint32 kind, ZData::IDataSource* source, const QUuid& dataSetId,
               std::unique_ptr<QDomDocument> saved, qint32 unit);
    void Follow(bool follow);
    void FollowSwitchable(bool follow);

    void OnDataSetUndeleted(ZData::IDataMeasurement* sender,
                            ZData::ZDataSetUndeletedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement* sender, ZData::ZDataSetDeletedEventArgs& args);
    void OnSourceUndeleted(ZData::IDataSource* sender, ZData::ZDataSourceUndeletedEventArgs& args);
    void OnSourceDeleted(ZData::IDataSource* sender, ZData::ZDataSourceDeletedEventArgs& args);
    void OnSourceTypeChanging(ZData::IDataSource* sender, ZData::ZDataSourceTypeChangingArgs& args);
    void OnBaseUnitChanged(ZData::IDataSource* sender, ZData::ZUnitChangedEventArgs& args);

    IRecoverableDataListenerOwner* m_owner;
    qint32 m_kind = NotWatching;
    qint32 m_inputIndex;
    ZData::IDataSource* m_source = nullptr;
    ZData::IDataMeasurement* m_measurement = nullptr;
    // The source's deletion event as subscribed: a source destroyed without notice has taken
    // the subscription with it, and is then never touched.
    const ZEventBase* m_deletionEvent = nullptr;
    QUuid m_dataSetId;
    std::unique_ptr<QDomDocument> m_saved;
    qint32 m_unit = -1;
    bool m_suspended = false;
};
