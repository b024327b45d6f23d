// Making value storages: the file-backed numeric and text caches, evenly spaced columns,
// storages of the same kind as another, and the empty storage a saved storage type stands for.
#pragma once

#include "data/repository/data_storage.h"

#include <QtGlobal>

#include <memory>

namespace ZStorageFactory {

// The kinds CreateValueCache knows.
constexpr int kNumbers = 1;
constexpr int kTexts = -1;

// A file-backed cache of numbers (kind 1) or texts (kind -1) with room reserved for capacity
// values; null for any other kind. keepTrailingEmpty: empty values at the end stay;
// deleteOnDestroy: the value file goes with the storage even when it does not own the file.
std::unique_ptr<IDataStorage> CreateValueCache(int kind, quint32 capacity, double tolerance,
                                               bool keepTrailingEmpty = false,
                                               bool deleteOnDestroy = false);
// An empty evenly spaced column.
std::unique_ptr<IDataStorage> CreateIntervalCache(double interval);
// The values begin to end in count steps, or with the given increment.
std::unique_ptr<IDataStorage> CreateModelRangeCache(double begin, double end, int count);
std::unique_ptr<IDataStorage> CreateModelRangeCacheByIncrement(double begin, double end,
                                                               double increment);
// The values 0 to n - 1 of a column's index.
std::unique_ptr<IDataStorage> CreateIndexCache();
// A new storage of the same kind and settings: an empty value cache with the same flags and room
// for as many values as the old one holds, an interval column of the same interval, a model
// range of the same values, a new index; null for any other kind.
std::unique_ptr<IDataStorage> CreateStorageLike(const IDataStorage& storage);
// The empty storage, ready to load itself, that a saved "StorageType" names; null for a type
// no storage answers to. Type 0 with olderTextForm is the text cache of older documents.
std::unique_ptr<IDataStorage> CreateStorageForType(int type, bool olderTextForm = false);

// Computed storages register how their empty loading form is made.
using StorageMaker = std::unique_ptr<IDataStorage> (*)();
void RegisterStorageType(int type, StorageMaker maker);

} // namespace ZStorageFactory
