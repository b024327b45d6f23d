// Runs of one storage's values appended to another block by block, so that no copy holds more
// than one block read's worth of values in memory.
#pragma once

#include <QtGlobal>

class IDataStorage;

// count values of from, from position on, appended to to. Each answers the first failing code,
// InvalidIndex when from holds fewer values; what was appended before a failure stays.
// The stored numbers (without from's offset) where from keeps records, else the values read.
quint32 AppendStoredValues(const IDataStorage& from, quint32 position, quint32 count,
                           IDataStorage& to);
// The values as reads give them (from's offset added).
quint32 AppendReadValues(const IDataStorage& from, quint32 position, quint32 count,
                         IDataStorage& to);
quint32 AppendReadTexts(const IDataStorage& from, quint32 position, quint32 count,
                        IDataStorage& to);
