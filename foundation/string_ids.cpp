// Key lookup over the string id catalogue.
#include "foundation/string_ids.h"

#include <algorithm>

const char* StringKeyOf(int id)
{
    const StringIdKey* begin = std::begin(kStringIdCatalogue);
    const StringIdKey* end = std::end(kStringIdCatalogue);
    const StringIdKey* found = std::lower_bound(
        begin, end, id, [](const StringIdKey& entry, int wanted) { return entry.id < wanted; });
    if (found == end || found->id != id)
        return nullptr;
    return found->key;
}
