// What the calculator asks the data repository about a source: its type and its data sets.
#pragma once

#include <cstdint>

class QUuid;

// True with the source's type when the repository holds the source.
bool SourceTypeOf(const QUuid& id, int32_t* type);
// The number of data sets of the source; the flag tells whether its data sets follow the runs.
int SourceDataSetInfo(const QUuid& id, bool* flag);
