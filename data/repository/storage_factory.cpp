// The storage factories of the data layer.
#include "data/repository/storage_factory.h"

#include "data/repository/computed_storages.h"
#include "data/repository/data_cache.h"
#include "data/repository/interval_cache.h"
#include "data/repository/string_cache.h"

#include <QHash>

namespace {

QHash<int, ZStorageFactory::StorageMaker>& Makers()
{
    static QHash<int, ZStorageFactory::StorageMaker> makers;
    return makers;
}

std::unique_ptr<IDataStorage> Registered(int type)
{
    const auto maker = Makers().value(type, nullptr);
    return maker ? maker() : nullptr;
}

} // namespace

namespace ZStorageFactory {

std::unique_ptr<IDataStorage> CreateValueCache(int kind, quint32 capacity, double tolerance,
                                               bool keepTrailingEmpty, bool deleteOnDestroy)
{
    std::unique_ptr<ZStorageCacheBase> cache;
    if (kind == kNumbers)
        cache = std::make_unique<ZDataCache>(keepTrailingEmpty);
    else if (kind == kTexts)
        cache = std::make_unique<ZStringCache>(keepTrailingEmpty);
    else
        return nullptr;
    cache->SetDeleteOnDestroy(deleteOnDestroy);
    cache->Reserve(capacity);
    cache->SetTolerance(tolerance);
    return cache;
}

std::unique_ptr<IDataStorage> CreateIntervalCache(double interval)
{
    return std::make_unique<ZIntervalCache>(interval);
}

std::unique_ptr<IDataStorage> CreateModelRangeCache(double begin, double end, int count)
{
    return ZModelRangeCache::BySteps(begin, end, count > 0 ? quint32(count) : 0u);
}

std::unique_ptr<IDataStorage> CreateModelRangeCacheByIncrement(double begin, double end,
                                                               double increment)
{
    return ZModelRangeCache::ByIncrement(begin, end, increment);
}

std::unique_ptr<IDataStorage> CreateIndexCache()
{
    return std::make_unique<ZIndexCache>();
}

std::unique_ptr<IDataStorage> CreateStorageLike(const IDataStorage& storage)
{
    if (const auto* cache = dynamic_cast<const ZStorageCacheBase*>(&storage)) {
        std::unique_ptr<ZStorageCacheBase> copy = cache->CreateEmpty();
        copy->SetDeleteOnDestroy(cache->GetDeleteOnDestroy());
        copy->Reserve(cache->GetCount());
        copy->SetTolerance(cache->GetTolerance());
        return copy;
    }
    if (storage.GetStorageType() == kIntervalStorage) {
        auto copy = std::make_unique<ZIntervalCache>(storage.GetInterval());
        copy->SetTolerance(storage.GetTolerance());
        return copy;
    }
    switch (storage.GetStorageType()) {
    case kModelRangeStorage: {
        // The same values; the marks of excluded points stay with the original.
        std::unique_ptr<IDataStorage> copy = storage.Clone();
        copy->Clear();
        return copy;
    }
    case kIndexStorage:
        return CreateIndexCache();
    default:
        return nullptr;
    }
}

std::unique_ptr<IDataStorage> CreateStorageForType(int type, bool olderTextForm)
{
    switch (type) {
    case kDataStorage:
        if (olderTextForm)
            return std::make_unique<ZStringCache>();
        return std::make_unique<ZDataCache>();
    case kIntervalStorage:
        return std::make_unique<ZIntervalCache>();
    case kTextStorage:
        return std::make_unique<ZStringCache>();
    case kModelRangeStorage:
    case kIndexStorage:
        return Registered(type);
    default:
        return nullptr;
    }
}

void RegisterStorageType(int type, StorageMaker maker)
{
    Makers().insert(type, maker);
}

} // namespace ZStorageFactory
