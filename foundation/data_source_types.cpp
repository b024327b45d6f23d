// Text names of the data-group kinds.
#include "foundation/data_source_types.h"

namespace {

struct GroupName {
    std::int32_t kind;
    const char* name;
};

constexpr GroupName groupNames[] = {
    {DataGroup::Run, "Run"},
    {DataGroup::UserEnteredData, "UserEnteredData"},
    {DataGroup::Model, "Model"},
    {DataGroup::ImmediateCalculation, "ImmediateCalculation"},
    {DataGroup::ExperimentalConstants, "ExperimentalConstants"},
    {DataGroup::CurveFitGroup, "CurveFitGroup"},
    {DataGroup::NaturalIndependent, "NaturalIndependent"},
    {DataGroup::FFTSnapshot, "FFTSnapshot"},
    {DataGroup::ScopeSnapshot, "ScopeSnapshot"},
    {DataGroup::MixedDataCalculation, "MixedDataCalculation"},
    {DataGroup::HistogramSnapshot, "HistogramSnapshot"},
    {DataGroup::ExplanatoryVideo, "ExplanatoryVideo"},
    {DataGroup::VideoSnapshot, "VideoSnapshot"},
    {DataGroup::Trial, "Trial"},
    {DataGroup::RunControlParameter, "RunControlParameter"},
    {DataGroup::Other, "Other"},
    {DataGroup::None, "None"},
    {DataGroup::UserDefined, "UserDefined"},
};

} // namespace

QString DataGroupName(std::int32_t kind)
{
    for (const GroupName& entry : groupNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("InvalidDataGroupEnum");
}
