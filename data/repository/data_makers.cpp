// The registry of source and bundle makers.
#include "data/repository/data_makers.h"

#include "data/bundles/bundle_detail.h"
#include "data/repository/data_source.h"

#include <map>

namespace {

struct SourceClassEntry {
    ZDataMakers::SourceMaker maker;
    ZDataMakers::SourceConverter converter = nullptr;
};

// Filled at start-up and by tests on the GUI thread.
std::map<qint32, SourceClassEntry>& SourceClasses()
{
    static std::map<qint32, SourceClassEntry> classes;
    return classes;
}

std::map<ZBundleKind, ZDataMakers::BundleMaker>& BundleClasses()
{
    static std::map<ZBundleKind, ZDataMakers::BundleMaker> classes;
    return classes;
}

} // namespace

void ZDataMakers::RegisterSource(qint32 sourceType, SourceMaker maker, SourceConverter converter)
{
    SourceClasses()[sourceType] = SourceClassEntry{std::move(maker), converter};
}

void ZDataMakers::UnregisterSource(qint32 sourceType)
{
    SourceClasses().erase(sourceType);
}

void ZDataMakers::RegisterBundle(ZBundleKind kind, BundleMaker maker)
{
    BundleClasses()[kind] = std::move(maker);
}

void ZDataMakers::UnregisterBundle(ZBundleKind kind)
{
    BundleClasses().erase(kind);
}

std::unique_ptr<ZDataSource> ZDataMakers::MakeSource(qint32 sourceType, const ZSourceRecipe& recipe)
{
    const auto found = SourceClasses().find(sourceType);
    if (found == SourceClasses().end() || !found->second.maker)
        return nullptr;
    return found->second.maker(recipe);
}

ZDataSource* ZDataMakers::ConvertSource(qint32 sourceType, ZData::IDataSource* face)
{
    const auto found = SourceClasses().find(sourceType);
    if (!face || found == SourceClasses().end() || !found->second.converter)
        return nullptr;
    return found->second.converter(face);
}

std::unique_ptr<IBundleDetail> ZDataMakers::MakeBundle(ZBundleKind kind,
                                                       ZData::IDataBundleOwner* owner)
{
    const auto found = BundleClasses().find(kind);
    if (found == BundleClasses().end() || !found->second)
        return nullptr;
    return found->second(owner);
}
