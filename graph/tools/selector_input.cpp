// A bundle input as a data selector names it.
#include "graph/tools/selector_input.h"

#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/data_token.h"
#include "foundation/label_utils.h"
#include "foundation/unit_codes.h"
#include "graph/framework/axis/graph_data_services.h"

namespace SelectorInput {

namespace {

QString Decorate(const ZData::IDataSource& source, QString name, qint32 flags)
{
    const QString qualifier = source.GetQualifierText();
    if ((flags & ChannelNameFlag) && !qualifier.isEmpty())
        name = CombineNameAndDetail(name, qualifier);
    return name;
}

} // namespace

ZData::IDataSource* Source(const ZData::IDataBundle* bundle, int input)
{
    const ZData::IDataSource* held = bundle ? bundle->GetInputSource(input) : nullptr;
    return held ? GraphDataServices().FindLiveDataSource(held->GetEUID()) : nullptr;
}

ZDataToken Token(const ZData::IDataBundle* bundle, int input)
{
    ZDataToken token;
    if (bundle)
        bundle->GetInputToken(token, input);
    return token;
}

ZData::IDataInfo* DataSet(const ZData::IDataBundle* bundle, int input)
{
    return bundle ? DataSetInfoOfToken(Token(bundle, input)) : nullptr;
}

QString Name(const ZData::IDataBundle* bundle, int input, qint32 kind, qint32 flags)
{
    const ZData::IDataSource* source = Source(bundle, input);
    if (!source)
        return QString();
    return Decorate(*source, source->GetName(kind, flags & SymbolFlag), flags);
}

QString NameFromText(const ZData::IDataBundle* bundle, int input, const QString& text, qint32 flags)
{
    const ZData::IDataSource* source = Source(bundle, input);
    return source ? Decorate(*source, text, flags) : text;
}

QString UnitName(const ZData::IDataBundle* bundle, int input)
{
    const ZData::IDataSource* source = Source(bundle, input);
    if (!source)
        return QString();
    const qint32 unit = bundle->GetInputUnit(input);
    if (unit == -1 || unit == source->GetUnit() || IsUserDefinedUnit(unit))
        return source->GetUnitName();
    return ZDatasheetStrings::Instance().UnitName(unit);
}

} // namespace SelectorInput
