// Text forms of the numeric value cache.
#include "data/repository/data_cache.h"

// Refuses these text operations on the numeric cache by returning ZData::InvalidOperation, leaving
// the stored values and the caller's output arguments, including the count passed to GetTexts,
// untouched.
quint32 ZDataCache::GetText(quint32, ZTextValue&) const
{
    return ZData::InvalidOperation;
}

quint32 ZDataCache::GetTexts(quint32, quint32&, QVector<ZTextValue>&) const
{
    return ZData::InvalidOperation;
}

quint32 ZDataCache::AppendText(const ZTextValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZDataCache::InsertText(quint32, const ZTextValue&)
{
    return ZData::InvalidOperation;
}

quint32 ZDataCache::SetText(quint32, const ZTextValue&)
{
    return ZData::InvalidOperation;
}
