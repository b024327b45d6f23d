// What a read answers when there is nothing to read from (no upstream, no data set, no source):
// the out-arguments cleared and NoDataConnection.
#pragma once

#include "data/repository/data_results.h"

#include <QVector>
#include <QtGlobal>

namespace ZAdapterAnswer {

// A single value or text.
template <typename Value>
quint32 NoValue(Value& value)
{
    value.Clear();
    return ZData::NoDataConnection;
}

// A block of values or texts.
template <typename Value>
quint32 NoBlock(quint32& count, QVector<Value>& values)
{
    count = 0;
    values.resize(0);
    return ZData::NoDataConnection;
}

// A value found by its independent value.
template <typename Value>
quint32 NoMatch(quint32& index, Value& value)
{
    index = ZData::NoIndex;
    value.Clear();
    return ZData::NoDataConnection;
}

} // namespace ZAdapterAnswer
