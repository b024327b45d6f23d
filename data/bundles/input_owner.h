// How a bundle input reports to the bundle that owns it: every event of its source, data set and
// chain, with the input as first argument, and the few questions it asks of its owner.
#pragma once

#include "data/bundles/input_number_formatter_event.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "foundation/number_formatter.h"

#include <QList>
#include <QUuid>
#include <QtGlobal>

class ZDataInput;

namespace ZData {
class IDataSource;
class ZDataChangedEventArgs;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceTypeChangingArgs;
class ZDataStatsEventArgs;
class ZErrorOptionsChangedEventArgs;
class ZIndependentVariableTypeChangedEventArgs;
class ZUnitChangedEventArgs;
class ZUserEnteredDataTypeChangedEventArgs;
} // namespace ZData

class IInputOwner {
public:
    virtual ~IInputOwner() = default;

    virtual void OnInputDataSetAdded(ZDataInput& input, ZData::ZDataSetAddedEventArgs& args) = 0;
    virtual void OnInputDataSetDeleted(ZDataInput& input,
                                       ZData::ZDataSetDeletedEventArgs& args) = 0;
    // The base unit of the input's source changed.
    virtual void OnInputUnitChanged(ZDataInput& input, ZData::ZUnitChangedEventArgs& args) = 0;
    virtual void OnInputDataSourceDeleted(ZDataInput& input,
                                          ZData::ZDataSourceDeletedEventArgs& args) = 0;
    virtual void OnInputDataSourceTypeChanging(ZDataInput& input,
                                               ZData::ZDataSourceTypeChangingArgs& args) = 0;
    virtual void OnInputDataChanged(ZDataInput& input, ZData::ZDataChangedEventArgs& args) = 0;
    virtual void OnInputDataChangedDirect(ZDataInput& input,
                                          ZData::ZDataChangedEventArgs& args) = 0;
    virtual void OnInputCollectionStarted(ZDataInput& input) = 0;
    virtual void OnInputCollectionStopped(ZDataInput& input) = 0;
    virtual void OnInputDataTypeChanged(ZDataInput& input,
                                        ZData::ZUserEnteredDataTypeChangedEventArgs& args) = 0;
    virtual void OnInputStatsChanged(ZDataInput& input, ZData::ZDataStatsEventArgs& args) = 0;
    virtual void
    OnInputNumberFormatterChanged(ZDataInput& input,
                                  ZData::ZInputNumberFormatterChangedEventArgs& args) = 0;
    virtual void
    OnInputIndependentTypeChanged(ZDataInput& input,
                                  ZData::ZIndependentVariableTypeChangedEventArgs& args) = 0;
    virtual void OnInputErrorOptionsChanged(ZDataInput& input,
                                            ZData::ZErrorOptionsChangedEventArgs& args) = 0;
    // The sources the bundle made for itself (its own time or index axis), which follow the
    // data its inputs read.
    virtual void GetOwnedSources(QList<ZData::IDataSource*>& sources) const = 0;
    virtual qint32 GetInputGenericTokenMode() const = 0;
    // False while the bundle still has changes to process.
    virtual bool IsUpToDate() const = 0;
    virtual bool HasSelections() const = 0;
    // The data set an error input of that side should read for the token; the null id for none.
    virtual void ChooseInputDataSet(QUuid& id, qint32 inputIndex, qint32 side,
                                    ZDataToken token) = 0;
    // Around a change of what the input is bound to or reads through: true before, false after;
    // pairs may nest.
    virtual void HoldInputReaders(bool hold) { (void)hold; }

protected:
    IInputOwner() = default;
};
