// Data-source symbols and the repository look-ups behind references.
#include "calculator/parser/data_source_manager.h"

#include "data/repository/data_interfaces.h"
#include "data/repository/data_repository.h"
#include "data/repository/unit_conversion.h"

#include <QDebug>

#include <vector>

bool ZCalcDataSourceManager::BindSourceSymbol(const std::string& name, const QUuid& id,
                                              int32_t kind, double value)
{
    if (name.size() < 2 || name.front() != '[' || name.back() != ']')
        return false;
    if (!(kind == ZCalcSymbolKind::Constant || (kind >= 6 && kind <= 11)))
        return false;
    ZCalcSymbol* symbol = m_symbols.FindOrCreate(name);
    symbol->kind = kind;
    symbol->scopeId = 4;
    symbol->sourceId = id;
    symbol->bracketFlag = true;
    symbol->value = value;
    return true;
}

ZCalcSymbol* ZCalcDataSourceManager::FindConstantSymbol(const std::string& text) const
{
    ZCalcSymbol* symbol = m_symbols.Find(text);
    return symbol && symbol->kind == ZCalcSymbolKind::Constant ? symbol : nullptr;
}

ZCalcSymbol* ZCalcDataSourceManager::FindSymbolBySource(const QUuid& id) const
{
    if (id.isNull())
        return nullptr;
    auto& table = const_cast<ZCalcSymbolTable&>(m_symbols);
    for (ZCalcSymbol* symbol = table.Iterate(nullptr); symbol; symbol = table.Iterate(symbol)) {
        if (symbol->sourceId == id)
            return symbol;
    }
    return nullptr;
}

namespace {

ZData::IDataSource* SourceOf(const ZCalcSymbol* symbol)
{
    if (!symbol || symbol->sourceId.isNull())
        return nullptr;
    ZDataRepository* repository = ZDataRepository::Instance();
    return repository ? repository->FindDataSource(symbol->sourceId) : nullptr;
}

} // namespace

int32_t SourceUnitOf(const ZCalcSymbol* symbol)
{
    ZData::IDataSource* source = SourceOf(symbol);
    return source ? source->GetUnit() : -1;
}

// Unit choices, data sets by name and their groups are read with the binding of sources; until
// then a reference names no unit and no run.
int32_t UnitIdByName(const ZCalcSymbol* symbol, const std::string& text)
{
    (void)symbol;
    (void)text;
    return -1;
}

QUuid DataSetIdByName(const ZCalcSymbol* symbol, const std::string& text)
{
    (void)symbol;
    (void)text;
    return {};
}

bool DataSetGroupOf(const QUuid& sourceId, const QUuid& dataSetId, int32_t* group,
                    uint32_t* number)
{
    (void)sourceId;
    (void)dataSetId;
    (void)group;
    (void)number;
    return false;
}

void ZCalcDataSourceManager::DumpSymbols(bool detailed)
{
    if (!detailed) {
        m_symbols.ListSymbols(0);
        return;
    }
    std::vector<const ZCalcSymbol*> mapped;
    for (ZCalcSymbol* symbol = m_symbols.Iterate(nullptr); symbol;
         symbol = m_symbols.Iterate(symbol)) {
        if (!symbol->sourceId.isNull() && !symbol->name.empty())
            mapped.push_back(symbol);
    }
    qDebug().noquote() << QStringLiteral("# Mapped symbols found = %1").arg(mapped.size());
    int number = 0;
    for (const ZCalcSymbol* symbol : mapped) {
        qDebug().noquote() << QStringLiteral("%1: %2 ( stype = %3, ftype = %4, value = %5 ) ID = %6")
                                  .arg(number++)
                                  .arg(QString::fromStdString(symbol->name))
                                  .arg(symbol->kind)
                                  .arg(symbol->functionId)
                                  .arg(QString::asprintf("%g", symbol->value))
                                  .arg(symbol->sourceId.toString());
    }
    // Symbols of undoably deleted sources are not kept apart by this binder.
    qDebug().noquote() << QStringLiteral("# Deleted symbols found = 0");
}

bool ConvertSourceValue(const QUuid& sourceId, int32_t unit, double* value)
{
    ZDataRepository* repository = sourceId.isNull() ? nullptr : ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    if (!source)
        return false;
    ZUnitConversion conversion;
    if (conversion.SetFromUnit(source->GetBaseUnit()) != ZUnitConversion::Ready ||
        conversion.SetToUnit(unit) != ZUnitConversion::Ready)
        return false;
    ZDataValue converted(*value);
    conversion.Convert(converted);
    *value = converted.number;
    return true;
}
