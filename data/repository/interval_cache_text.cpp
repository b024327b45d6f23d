// Text forms of the interval cache.
#include "data/repository/interval_cache.h"

quint32 ZIntervalCache::GetText(quint32, ZTextValue&) const
{
    return ZData::InvalidOperation;
}

quint32 ZIntervalCache::GetTexts(quint32, quint32&, QVector<ZTextValue>&) const
{
    return ZData::InvalidOperation;
}
