// Text forms of numeric storages: each value written as a text value through the number formatter.
#pragma once

#include <QVector>
#include <QtGlobal>

class IDataStorage;
class ZTextValue;

// The value at the index as text; the storage's result code for the read.
quint32 NumericStorageText(const IDataStorage& storage, quint32 index, ZTextValue& text);
// The values first .. first + count - 1 as texts (count cut to what exists).
quint32 NumericStorageTexts(const IDataStorage& storage, quint32 first, quint32& count,
                            QVector<ZTextValue>& texts);
