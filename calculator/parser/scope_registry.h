// The parse driver's registry of scope containers and of the data-source binder, and the
// lookup of names along the chains of scopes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ZCalcDataSourceManager;
class ZCalcParser;
class ZCalcScopeContainer;
class ZCalcSymbol;

class ScopeRegistry {
public:
    explicit ScopeRegistry(ZCalcParser* parser);
    ScopeRegistry(const ScopeRegistry&) = delete;
    ScopeRegistry& operator=(const ScopeRegistry&) = delete;
    ~ScopeRegistry();

    ZCalcScopeContainer* GetScope(int32_t id) const;
    // An existing scope of the id is returned as it is; a new one binds its lines to data
    // sources unless bindSources is 0 (an edit copy may be asked not to).
    ZCalcScopeContainer* CreateScope(int32_t id, int32_t bindSources = 1);
    void DeleteScope(int32_t id);
    bool AttachScope(ZCalcScopeContainer* container);
    void DetachScope(int32_t id);
    ZCalcSymbol* FindOrCreateInScope(const std::string& name, int32_t id, bool* created = nullptr);
    // Along the chain of the scope: 0 tries 0, 1, 2; 1 tries 1, 2; 3 tries 3, 2; 5 tries 5, 2.
    ZCalcSymbol* FindInScope(const std::string& name, int32_t id) const;
    ZCalcDataSourceManager* DataSources() const { return m_dataSources.get(); }

    // What the data-source binder tells the scopes that see a source symbol: the chain is
    // taken from the scope of the symbol's link (none counting as the global scope).
    void NotifySourceBound(ZCalcSymbol* symbol);
    // The symbol reads as a source being deleted while the scopes are told.
    void NotifySourceDeleted(ZCalcSymbol* symbol, bool undoable);
    void NotifySourceUnbound(ZCalcSymbol* symbol);
    // A symbol of a scope about to be deleted: the scopes that see that scope's names drop it.
    void NotifyScopeSymbol(ZCalcSymbol* symbol, int32_t scopeId);

private:
    ZCalcScopeContainer** Slot(int32_t id);
    ZCalcScopeContainer* const* Slot(int32_t id) const;

    ZCalcParser* m_parser;
    // Containers of the scopes 2, 1, 0, 3 and 5; the registry owns those it created.
    ZCalcScopeContainer* m_scopes[5] = {};
    bool m_owned[5] = {};
    std::unique_ptr<ZCalcDataSourceManager> m_dataSources;
};
