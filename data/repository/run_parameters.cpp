// The process-wide run-parameter store pointer.
#include "data/repository/run_parameters.h"

#include <QDateTime>

#include <cmath>

namespace {
// Not owned: replacing or clearing it deletes nothing.
IRunParameterStore* g_store = nullptr;
}

IRunParameterStore* GetRunParameterStore()
{
    return g_store;
}

void SetRunParameterStore(IRunParameterStore* store)
{
    g_store = store;
}

QDateTime RunParameterDateTime(const QVariant& value)
{
    if (!value.isValid())
        return QDateTime();
    // Returned as held, keeping its own time zone; only other types are read as seconds.
    if (value.type() == QVariant::DateTime)
        return value.toDateTime();
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // NaN and infinity can convert successfully but have no millisecond count to round to.
    if (!ok || !std::isfinite(seconds))
        return QDateTime();
    // Rounds to the nearest millisecond, so 1.5 becomes 1500.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}
