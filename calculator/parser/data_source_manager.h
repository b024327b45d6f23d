// The binder of data sources: one calculator symbol per source, under the source's long name in
// square brackets, and the look-ups that references need.
#pragma once

#include "calculator/language/symbol_table.h"

#include <QUuid>

#include <cstdint>
#include <string>

class ZCalcParser;

class ZCalcDataSourceManager {
public:
    explicit ZCalcDataSourceManager(ZCalcParser* parser) : m_parser(parser) {}
    ZCalcDataSourceManager(const ZCalcDataSourceManager&) = delete;
    ZCalcDataSourceManager& operator=(const ZCalcDataSourceManager&) = delete;
    virtual ~ZCalcDataSourceManager() = default;

    // Binds a bracketed name to a source with the symbol kind of its type; false for a name
    // without brackets or a kind that is no source kind.
    bool BindSourceSymbol(const std::string& name, const QUuid& id, int32_t kind,
                          double value = 0.0);
    ZCalcSymbol* FindSymbol(const std::string& text) const { return m_symbols.Find(text); }
    ZCalcSymbol* FindConstantSymbol(const std::string& text) const;
    ZCalcSymbol* FindSymbolBySource(const QUuid& id) const;
    int Count() const { return m_symbols.Count(); }
    // Without detail the table's own listing; with detail every bound symbol to the debug log.
    void DumpSymbols(bool detailed);

private:
    ZCalcParser* m_parser;
    ZCalcSymbolTable m_symbols;
};

// Look-ups on the repository for references.
int32_t SourceUnitOf(const ZCalcSymbol* symbol);
int32_t UnitIdByName(const ZCalcSymbol* symbol, const std::string& text);
QUuid DataSetIdByName(const ZCalcSymbol* symbol, const std::string& text);
// Converts a value from the source's base unit into the unit; false when the source is unknown
// or the units do not convert.
bool ConvertSourceValue(const QUuid& sourceId, int32_t unit, double* value);
bool DataSetGroupOf(const QUuid& sourceId, const QUuid& dataSetId, int32_t* group,
                    uint32_t* number);
