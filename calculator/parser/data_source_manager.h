// The binder of data sources: one calculator symbol per source of the repository, under the
// source's long name in square brackets, kept right as sources are added, renamed, deleted,
// restored or replaced; and the look-ups that references need.
#pragma once

#include "calculator/language/symbol_table.h"
#include "calculator/parser/source_symbols.h"
#include "foundation/events.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ScopeRegistry;
class ZCalcParser;
class ZCalcScopeContainer;

namespace ZData {
class IDataInfo;
class IDataSource;
class IRepository;
class ISingleValueDataSource;
class ZDataSetNameChangedEventArgs;
class ZDataSourceDeletedEventArgs;
class ZDataSourceEventArgs;
class ZDataSourceReplacedEventArgs;
class ZDataSourceUndeletedEventArgs;
class ZNameChangedEventArgs;
class ZNumberFormatterChangedEventArgs;
class ZSingleValueChangedEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

// The symbol kind a source of the type is bound with; 0 for a type that is not bound.
int32_t SymbolKindOfSourceType(int32_t type);

class ZCalcDataSourceManager : public ZEventHandlerHost {
public:
    ZCalcDataSourceManager(ZCalcParser* parser, ScopeRegistry* registry);
    ZCalcDataSourceManager(const ZCalcDataSourceManager&) = delete;
    ZCalcDataSourceManager& operator=(const ZCalcDataSourceManager&) = delete;
    ~ZCalcDataSourceManager() override;

    void AddDataSource(ZData::IDataSource* source, bool notify);
    bool BindSourceSymbol(const std::string& name, const QUuid& id, ZData::IDataSource* source,
                          int32_t kind, bool notify);
    // Binds a bracketed name to a source with a symbol kind and value; false for a name without
    // brackets or a kind that is no source kind.
    bool BindSourceSymbol(const std::string& name, const QUuid& id, int32_t kind,
                          double value = 0.0);
    bool BindSingleValueSource(const std::string& name, const QUuid& id,
                               ZData::IDataSource* source);
    bool PopulateFromRepository();
    // Binds every source of the repository anew; the lines of the registered scopes and of the
    // other scopes given follow their sources to the new symbols. The lines' workers read the
    // trees this rebuilds: the caller stops them first.
    void Rebind(const std::vector<ZCalcScopeContainer*>& otherScopes = {});
    void UnbindAll();

    ZCalcSymbol* FindSymbol(const std::string& text) const { return m_symbols.Find(text); }
    ZCalcSymbol* FindConstantSymbol(const std::string& text) const;
    ZCalcSymbol* FindSymbolBySource(const QUuid& id) const;
    ZCalcSymbol* SymbolForSource(ZData::IDataSource* source, bool create, bool* created);
    ZCalcSymbol* FindBracketed(const std::string& name, bool create, bool* created);
    ZCalcSymbol* FindOrCreateSourceSymbol(const std::string& bracketed, const QUuid& id,
                                          ZData::IDataSource* source, bool* created);
    bool LinkScopeSymbol(ZCalcSymbol* scopeSymbol);

    void AddDataSetReference(const QUuid& sourceId, const QUuid& dataSetId);
    bool ReleaseDataSetReference(const QUuid& sourceId, const QUuid& dataSetId);
    int IndexOfDataSetReference(const QUuid& sourceId, const QUuid& dataSetId) const;
    int DataSetReferenceCount(int index) const;

    int Count() const { return m_symbols.Count(); }
    int DeletedCount() const { return m_deleted.Count(); }
    int RetiredCount() const { return m_retired.Count(); }
    // How many entries of its bookkeeping the binder has stepped over so far: taking a source
    // out steps over a bounded number, whatever the experiment holds.
    std::size_t EntriesWalked() const
    {
        return m_spare.Walked() + m_retired.Walked() + m_deleted.Walked() + m_byId.Walked();
    }
    // Without detail the table's own listing; with detail every mapped and deleted symbol to
    // the debug log.
    void DumpSymbols(bool detailed);

private:
    struct DataSetReference {
        QUuid sourceId;
        QUuid dataSetId;
        int32_t count = 0;
        ZData::IDataInfo* info = nullptr;
    };

    void OnSourceAdded(ZData::IRepository& repository, ZData::ZDataSourceEventArgs& args);
    void OnSourceDeleted(ZData::IRepository& repository, ZData::ZDataSourceDeletedEventArgs& args);
    void OnSourceUndeleted(ZData::IRepository& repository,
                           ZData::ZDataSourceUndeletedEventArgs& args);
    void OnSourceReplaced(ZData::IRepository& repository,
                          ZData::ZDataSourceReplacedEventArgs& args);
    void OnNameChanged(ZData::IDataSource* source, ZData::ZNameChangedEventArgs& args);
    void OnUnitChanged(ZData::IDataSource* source, ZData::ZUnitChangedEventArgs& args);
    void OnSourceChanged(ZData::IDataSource* source);
    void OnNumberFormatChanged(ZData::IDataSource* source,
                               ZData::ZNumberFormatterChangedEventArgs& args);
    void OnSingleValueChanged(ZData::ISingleValueDataSource* source,
                              ZData::ZSingleValueChangedEventArgs& args);
    void OnDataSetNameChanged(ZData::IDataInfo* info, ZData::ZDataSetNameChangedEventArgs& args);

    void OnSourceRenamed(ZData::IDataSource* source, const QString& oldName);
    void Subscribe(ZData::IDataSource* source);
    void Unsubscribe(ZData::IDataSource* source);
    void SubscribeRepository(bool subscribe);
    void BindInPlace(ZCalcSymbol* symbol, int32_t kind, double value, const QUuid& id,
                     ZData::IDataSource* source, bool notify);
    void MapSymbol(const QUuid& id, ZCalcSymbol* symbol);
    ZCalcSymbol* TakeDeletedSymbol(const std::string& name, const QUuid& id);
    void KeepDeletedSymbol(ZCalcSymbol* symbol);
    ZCalcSymbol* DetachByUuid(const QUuid& id, bool* outOfTable);
    ZCalcSymbol* DetachByUuidAndName(const QUuid& id, const QString& longName, bool* outOfTable);
    ZCalcSymbol* LinkedExpressionSymbol(ZCalcSymbol* symbol, ZData::IDataSource* source);
    void RebindReferences(int32_t scope, ZCalcSymbol* oldSymbol, ZCalcSymbol* newSymbol, bool copy,
                          bool rename);

    bool InTable(const ZCalcSymbol* symbol) const;
    // Every symbol has one owner: the table, or one of the lists below.
    void Disown(ZCalcSymbol* symbol);
    void Free(ZCalcSymbol* symbol);
    // Every symbol the binder owns, out of the table, the lists and the map, unsubscribed and
    // not freed.
    std::vector<ZCalcSymbol*> TakeAllSymbols();
    void Retire(ZCalcSymbol* symbol);
    void FreeOwnedLists();

    ZCalcParser* m_parser;
    ScopeRegistry* m_registry;
    ZData::IRepository* m_repository = nullptr;
    ZCalcSymbolTable m_symbols;
    // Mapped symbols whose name the table holds for another source.
    ZCalcSymbolSequence m_spare;
    ZCalcSymbolSequence m_retired;
    ZCalcSymbolSequence m_deleted;
    ZCalcSourceSymbolMap m_byId;
    std::vector<DataSetReference> m_dataSetReferences;
};
