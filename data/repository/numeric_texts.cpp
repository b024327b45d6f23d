/*
 * Reads raw values from a storage, one or a whole range, and turns them into text, handing the
 * storage's error code back unchanged.
 */
#include "data/repository/numeric_texts.h"

#include "data/repository/data_storage.h"
#include "foundation/text_value.h"

quint32 NumericStorageText(const IDataStorage& storage, quint32 index, ZTextValue& text)
{
    text.Clear();
    ZDataValue value;
    const quint32 code = storage.GetValue(index, value);
    if (code == ZData::NoError)
        text.FromNumber(value);
    return code;
}

quint32 NumericStorageTexts(const IDataStorage& storage, quint32 first, quint32& count,
                            QVector<ZTextValue>& texts)
{
    // Cleared before the read, so a failing storage leaves an empty list rather than the caller's
    // earlier texts.
    texts.clear();
    QVector<ZDataValue> values;
    const quint32 code = storage.GetValues(first, count, values);
    if (code != ZData::NoError)
        return code;
    texts.resize(values.size());
    for (int k = 0; k < values.size(); ++k)
        texts[k].FromNumber(values[k]);
    return ZData::NoError;
}
