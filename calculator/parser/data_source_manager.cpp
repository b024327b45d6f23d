// Data-source symbols and the repository and source events that keep them right.
#include "calculator/parser/data_source_manager.h"

#include "calculator/language/ast_node.h"
#include "calculator/language/repository_bridge.h"
#include "calculator/parser/manager_interfaces.h"
#include "calculator/parser/scope_container.h"
#include "calculator/parser/scope_registry.h"
#include "calculator/parser/scoped_expression.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/repository_interface.h"
#include "foundation/data_source_types.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace {

constexpr int32_t kBinderScope = 4;

ZData::IDataSource* LiveSource(const QUuid& id)
{
    ZDataRepository* repository = id.isNull() ? nullptr : ZDataRepository::Instance();
    return repository ? repository->FindDataSource(id) : nullptr;
}

std::string Bracketed(const QString& name)
{
    return "[" + name.toStdString() + "]";
}

bool IsMeasurementType(int32_t type)
{
    return type >= 1000 && type <= 1012;
}

double HeldValue(ZData::IDataSource* source)
{
    auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(source);
    if (!single)
        return 0.0;
    ZDataValue value;
    if (single->GetValue(value) != 0)
        return 0.0;
    const double number = value.ToDouble();
    return std::isnan(number) ? std::numeric_limits<double>::quiet_NaN() : number;
}

void TakeBinding(ZCalcSymbol* to, const ZCalcSymbol* from)
{
    to->kind = from->kind;
    to->scopeId = from->scopeId;
    to->value = from->value;
    to->bracketFlag = from->bracketFlag;
    to->sourceId = from->sourceId;
    to->linked = from->linked;
}

// Runs an operation on the containers of the scopes, in the order given.
template <typename Operation>
void ForScopes(ScopeRegistry* registry, std::initializer_list<int32_t> scopes, Operation operation)
{
    if (!registry)
        return;
    for (const int32_t id : scopes) {
        if (ZCalcScopeContainer* container = registry->GetScope(id))
            operation(*container);
    }
}

// Puts the other symbol first in the symbol's dependencies, unless it is the symbol itself or
// already among them.
void PrependBinderDependency(ZCalcSymbol* symbol, ZCalcSymbol* other)
{
    if (symbol == other)
        return;
    for (const ZCalcSymbolCell* cell = symbol->list; cell; cell = cell->next) {
        if (cell->symbol == other)
            return;
    }
    symbol->list = new ZCalcSymbolCell{other, symbol->list};
}

} // namespace

int32_t SymbolKindOfSourceType(int32_t type)
{
    switch (type) {
    case 1000:
        return ZCalcSymbolKind::Sensor;
    case 1001:
        return ZCalcSymbolKind::UserEntered;
    case 1002:
        return ZCalcSymbolKind::Time;
    case 1005:
        return ZCalcSymbolKind::ModelRange;
    case 1007:
        return ZCalcSymbolKind::Calculation;
    case 100:
    case 101:
        return ZCalcSymbolKind::Constant;
    default:
        return type >= 1003 && type <= 1012 ? ZCalcSymbolKind::OtherSource : 0;
    }
}

ZCalcDataSourceManager::ZCalcDataSourceManager(ZCalcParser* parser, ScopeRegistry* registry)
    : m_parser(parser), m_registry(registry)
{
    SubscribeRepository(true);
    PopulateFromRepository();
}

ZCalcDataSourceManager::~ZCalcDataSourceManager()
{
    SubscribeRepository(false);
    for (DataSetReference& reference : m_dataSetReferences) {
        if (reference.info && DataSetInfoOf(reference.sourceId, reference.dataSetId))
            reference.info->DataSetNameChanged.RemoveDelegate(
                this, &ZCalcDataSourceManager::OnDataSetNameChanged);
    }
    m_dataSetReferences.clear();
    for (ZCalcSymbol* symbol = m_symbols.Iterate(nullptr); symbol;
         symbol = m_symbols.Iterate(symbol))
        Unsubscribe(LiveSource(symbol->sourceId));
    m_byId.Clear();
    FreeOwnedLists();
    m_symbols.Clear();
}

void ZCalcDataSourceManager::SubscribeRepository(bool subscribe)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (subscribe) {
        m_repository = repository;
        if (!repository)
            return;
        repository->SourceAddedEvent.AddDelegate(this, &ZCalcDataSourceManager::OnSourceAdded);
        repository->SourceDeletedEvent.AddDelegate(this, &ZCalcDataSourceManager::OnSourceDeleted);
        repository->SourceUndeletedEvent.AddDelegate(this,
                                                     &ZCalcDataSourceManager::OnSourceUndeleted);
        repository->SourceReplacedEvent.AddDelegate(this,
                                                    &ZCalcDataSourceManager::OnSourceReplaced);
        return;
    }
    // A repository that went away took its events, and with them these subscriptions.
    if (!repository || repository != m_repository)
        return;
    repository->SourceAddedEvent.RemoveDelegate(this, &ZCalcDataSourceManager::OnSourceAdded);
    repository->SourceDeletedEvent.RemoveDelegate(this, &ZCalcDataSourceManager::OnSourceDeleted);
    repository->SourceUndeletedEvent.RemoveDelegate(this,
                                                    &ZCalcDataSourceManager::OnSourceUndeleted);
    repository->SourceReplacedEvent.RemoveDelegate(this, &ZCalcDataSourceManager::OnSourceReplaced);
}

// Ownership -------------------------------------------------------------------------------

bool ZCalcDataSourceManager::InTable(const ZCalcSymbol* symbol) const
{
    return symbol && m_symbols.Find(symbol->name) == symbol;
}

void ZCalcDataSourceManager::Disown(ZCalcSymbol* symbol)
{
    const bool held = InTable(symbol);
    m_symbols.Take(symbol);
    m_spare.Remove(symbol);
    m_retired.Remove(symbol);
    m_deleted.Remove(symbol);
    m_byId.EraseSymbol(symbol);
    if (!held)
        return;
    // Another source of the same long name, the first by identifier, takes the name over.
    ZCalcSymbol* other = m_byId.FirstNamed(symbol->name);
    if (other && !InTable(other) && !m_symbols.Find(other->name)) {
        m_spare.Remove(other);
        m_symbols.Add(other);
    }
}

void ZCalcDataSourceManager::Free(ZCalcSymbol* symbol)
{
    if (!symbol)
        return;
    Disown(symbol);
    ReleaseSymbol(symbol);
}

void ZCalcDataSourceManager::Retire(ZCalcSymbol* symbol)
{
    Disown(symbol);
    m_retired.Append(symbol);
}

void ZCalcDataSourceManager::FreeOwnedLists()
{
    for (ZCalcSymbolSequence* list : {&m_spare, &m_retired, &m_deleted}) {
        for (ZCalcSymbol* symbol : list->TakeAll())
            ReleaseSymbol(symbol);
    }
}

void ZCalcDataSourceManager::MapSymbol(const QUuid& id, ZCalcSymbol* symbol)
{
    ZCalcSymbol* previous = m_byId.Set(id, symbol);
    if (!InTable(symbol))
        m_spare.Append(symbol);
    if (previous && previous != symbol)
        Free(previous);
}

// Binding ---------------------------------------------------------------------------------

ZCalcSymbol* ZCalcDataSourceManager::TakeDeletedSymbol(const std::string& name, const QUuid& id)
{
    ZCalcSymbol* symbol = m_deleted.FindBySource(name, id);
    if (symbol)
        m_deleted.Remove(symbol);
    return symbol;
}

void ZCalcDataSourceManager::KeepDeletedSymbol(ZCalcSymbol* symbol)
{
    Disown(symbol);
    if (m_deleted.FindBySource(symbol->name, symbol->sourceId)) {
        ReleaseSymbol(symbol);
        return;
    }
    m_deleted.Append(symbol);
}

ZCalcSymbol* ZCalcDataSourceManager::FindOrCreateSourceSymbol(const std::string& bracketed,
                                                              const QUuid& id,
                                                              ZData::IDataSource* source,
                                                              bool* created)
{
    (void)source;
    bool made = false;
    ZCalcSymbol* symbol = m_symbols.Find(bracketed);
    if (!symbol) {
        symbol = TakeDeletedSymbol(bracketed, id);
        if (symbol)
            m_symbols.Add(symbol);
        else
            symbol = m_symbols.FindOrCreate(bracketed, &made);
    } else if (symbol->sourceId != id && !symbol->sourceId.isNull()) {
        if (ZCalcSymbol* restored = TakeDeletedSymbol(bracketed, id)) {
            m_spare.Append(restored);
            symbol = restored;
        } else if (ZCalcSymbol* mapped = m_byId.Find(id)) {
            // Two sources share a long name: the second has a symbol of its own.
            symbol = mapped;
        } else {
            symbol = new ZCalcSymbol;
            symbol->name = bracketed;
            m_spare.Append(symbol);
            made = true;
        }
    }
    if (created)
        *created = made;
    return symbol;
}

void ZCalcDataSourceManager::BindInPlace(ZCalcSymbol* symbol, int32_t kind, double value,
                                         const QUuid& id, ZData::IDataSource* source, bool notify)
{
    symbol->kind = kind;
    symbol->scopeId = kBinderScope;
    symbol->value = value;
    symbol->sourceId = id;
    symbol->bracketFlag = true;
    if (!symbol->linked) {
        if (ZCalcSymbol* expressionSymbol = LinkedExpressionSymbol(symbol, source)) {
            // Links are mutual: a symbol the expression was linked with before lets go.
            if (expressionSymbol->linked && expressionSymbol->linked->linked == expressionSymbol)
                expressionSymbol->linked->linked = nullptr;
            symbol->linked = expressionSymbol;
            expressionSymbol->linked = symbol;
        }
    }
    if (notify && kind != ZCalcSymbolKind::Calculation && m_registry)
        m_registry->NotifySourceBound(symbol);
    MapSymbol(id, symbol);
}

bool ZCalcDataSourceManager::BindSourceSymbol(const std::string& name, const QUuid& id,
                                              ZData::IDataSource* source, int32_t kind, bool notify)
{
    if (kind < ZCalcSymbolKind::ModelRange || kind > ZCalcSymbolKind::OtherSource)
        return false;
    ZCalcSymbol* symbol = FindOrCreateSourceSymbol("[" + name + "]", id, source, nullptr);
    BindInPlace(symbol, kind, 0.0, id, source, notify);
    return true;
}

bool ZCalcDataSourceManager::BindSourceSymbol(const std::string& name, const QUuid& id,
                                              int32_t kind, double value)
{
    if (name.size() < 2 || name.front() != '[' || name.back() != ']')
        return false;
    if (!(kind == ZCalcSymbolKind::Constant || (kind >= 6 && kind <= 11)))
        return false;
    ZData::IDataSource* source = LiveSource(id);
    ZCalcSymbol* symbol = FindOrCreateSourceSymbol(name, id, source, nullptr);
    BindInPlace(symbol, kind, value, id, source, false);
    return true;
}

bool ZCalcDataSourceManager::BindSingleValueSource(const std::string& name, const QUuid& id,
                                                   ZData::IDataSource* source)
{
    ZCalcSymbol* symbol = FindOrCreateSourceSymbol("[" + name + "]", id, source, nullptr);
    BindInPlace(symbol, ZCalcSymbolKind::Constant, HeldValue(source), id, source, false);
    return true;
}

void ZCalcDataSourceManager::AddDataSource(ZData::IDataSource* source, bool notify)
{
    if (!source)
        return;
    const QString name = source->GetLongName();
    const QUuid id = source->GetEUID();
    const int32_t type = source->GetSourceType();
    if (IsMeasurementType(type)) {
        BindSourceSymbol(name.toStdString(), id, source, SymbolKindOfSourceType(type), notify);
        Subscribe(source);
    } else if (type == 100 || type == 101) {
        if (BindSingleValueSource(name.toStdString(), id, source))
            Subscribe(source);
    }
}

bool ZCalcDataSourceManager::PopulateFromRepository()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return true;
    for (ZDataSource* held : repository->GetSources()) {
        ZData::IDataSource* source = LiveSource(held->GetEUID());
        if (source)
            AddDataSource(source, false);
    }
    return true;
}

void ZCalcDataSourceManager::UnbindAll()
{
    std::vector<ZCalcSymbol*> bound;
    for (ZCalcSymbol* symbol = m_symbols.Iterate(nullptr); symbol;
         symbol = m_symbols.Iterate(symbol))
        bound.push_back(symbol);
    for (ZCalcSymbol* symbol : bound) {
        m_byId.Erase(symbol->sourceId);
        Unsubscribe(LiveSource(symbol->sourceId));
        if (m_registry)
            m_registry->NotifySourceUnbound(symbol);
        Free(symbol);
    }
    for (const auto& entry : m_byId)
        Unsubscribe(LiveSource(entry.first));
    m_byId.Clear();
    FreeOwnedLists();
}

std::vector<ZCalcSymbol*> ZCalcDataSourceManager::TakeAllSymbols()
{
    std::vector<ZCalcSymbol*> taken;
    for (ZCalcSymbol* symbol = m_symbols.Iterate(nullptr); symbol;
         symbol = m_symbols.Iterate(symbol))
        taken.push_back(symbol);
    for (ZCalcSymbol* symbol : taken) {
        Unsubscribe(LiveSource(symbol->sourceId));
        m_symbols.Take(symbol);
    }
    for (const auto& entry : m_byId)
        Unsubscribe(LiveSource(entry.first));
    m_byId.Clear();
    std::unordered_set<const ZCalcSymbol*> seen(taken.begin(), taken.end());
    for (ZCalcSymbolSequence* list : {&m_spare, &m_retired, &m_deleted}) {
        for (ZCalcSymbol* symbol : list->TakeAll()) {
            if (seen.insert(symbol).second)
                taken.push_back(symbol);
        }
    }
    return taken;
}

void ZCalcDataSourceManager::Rebind(const std::vector<ZCalcScopeContainer*>& otherScopes)
{
    // Lines that outlive the rebinding (those of a scope a document does not replace, and the
    // lines made for data sources) keep their trees: each old symbol's references move to the
    // symbol now bound to its source before the old one is freed.
    const std::vector<ZCalcSymbol*> previous = TakeAllSymbols();
    PopulateFromRepository();
    std::vector<ZCalcScopeContainer*> scopes = otherScopes;
    for (const int32_t id : {2, 1, 0, 3, 5}) {
        ZCalcScopeContainer* container = m_registry ? m_registry->GetScope(id) : nullptr;
        if (container && std::find(scopes.begin(), scopes.end(), container) == scopes.end())
            scopes.push_back(container);
    }
    // Every symbol at once: a line naming two sources is rebuilt, and its workers started
    // again, only after both were re-pointed.
    std::vector<ZCalcScopeContainer::SymbolTakeOver> takeOvers;
    for (ZCalcSymbol* symbol : previous)
        takeOvers.push_back(
            {symbol, symbol->sourceId.isNull() ? nullptr : m_byId.Find(symbol->sourceId)});
    for (ZCalcScopeContainer* container : scopes) {
        if (container)
            container->TakeOverReferences(takeOvers);
    }
    for (ZCalcSymbol* symbol : previous)
        ReleaseSymbol(symbol);
}

ZCalcSymbol* ZCalcDataSourceManager::LinkedExpressionSymbol(ZCalcSymbol* symbol,
                                                            ZData::IDataSource* source)
{
    if (!symbol || symbol->linked || !source)
        return symbol ? symbol->linked : nullptr;
    // Only calculated sources are computed by an expression of a scope.
    const bool calculated =
        symbol->kind == ZCalcSymbolKind::Calculation || symbol->kind == ZCalcSymbolKind::ModelRange ||
        (symbol->kind == ZCalcSymbolKind::Constant &&
         source->GetSourceType() == DataSourceType::ImmediateCalculation);
    ZData::ICommonCalculationSource* face = calculated ? CalculationFaceOf(source) : nullptr;
    auto* access = face ? dynamic_cast<ZCalcParserLib::ICalculationExpressionAccess*>(
                              face->GetExpression())
                        : nullptr;
    return access ? access->GetTarget() : nullptr;
}

// Look-ups --------------------------------------------------------------------------------

ZCalcSymbol* ZCalcDataSourceManager::FindConstantSymbol(const std::string& text) const
{
    ZCalcSymbol* symbol = m_symbols.Find(text);
    return symbol && symbol->kind == ZCalcSymbolKind::Constant ? symbol : nullptr;
}

ZCalcSymbol* ZCalcDataSourceManager::FindSymbolBySource(const QUuid& id) const
{
    if (id.isNull())
        return nullptr;
    if (ZCalcSymbol* mapped = m_byId.Find(id))
        return mapped;
    ZData::IDataSource* source = LiveSource(id);
    return source ? m_symbols.Find(Bracketed(source->GetLongName())) : nullptr;
}

ZCalcSymbol* ZCalcDataSourceManager::FindBracketed(const std::string& name, bool create,
                                                   bool* created)
{
    const std::string bracketed = "[" + name + "]";
    if (created)
        *created = false;
    if (!create)
        return m_symbols.Find(bracketed);
    return m_symbols.FindOrCreate(bracketed, created);
}

ZCalcSymbol* ZCalcDataSourceManager::SymbolForSource(ZData::IDataSource* source, bool create,
                                                     bool* created)
{
    if (created)
        *created = false;
    if (!source)
        return nullptr;
    const QUuid id = source->GetEUID();
    if (ZCalcSymbol* mapped = m_byId.Find(id))
        return mapped;
    bool made = false;
    ZCalcSymbol* symbol = FindBracketed(source->GetLongName().toStdString(), create, &made);
    if (symbol && !made && create && !symbol->sourceId.isNull() && symbol->sourceId != id) {
        auto* second = new ZCalcSymbol;
        second->name = symbol->name;
        TakeBinding(second, symbol);
        second->linked = nullptr;
        second->sourceId = id;
        m_spare.Append(second);
        symbol = second;
        made = true;
    }
    if (created)
        *created = made;
    return symbol;
}

bool ZCalcDataSourceManager::LinkScopeSymbol(ZCalcSymbol* scopeSymbol)
{
    if (!scopeSymbol)
        return false;
    ZCalcSymbol* binder =
        scopeSymbol->sourceId.isNull() ? nullptr : m_byId.Find(scopeSymbol->sourceId);
    if (!binder)
        binder = m_symbols.Find("[" + scopeSymbol->name + "]");
    if (!binder)
        return false;
    binder->linked = scopeSymbol;
    scopeSymbol->linked = binder;
    return true;
}

// Events ----------------------------------------------------------------------------------

void ZCalcDataSourceManager::Subscribe(ZData::IDataSource* source)
{
    if (!source)
        return;
    source->NameChanged.AddDelegate(this, &ZCalcDataSourceManager::OnNameChanged);
    source->UnitChanged.AddDelegate(this, &ZCalcDataSourceManager::OnUnitChanged);
    source->Changed.AddDelegate(this, &ZCalcDataSourceManager::OnSourceChanged);
    if (source->GetSourceType() == 101)
        source->NumberFormatterChanged.AddDelegate(this,
                                                   &ZCalcDataSourceManager::OnNumberFormatChanged);
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(source))
        single->ValueChanged.AddDelegate(this, &ZCalcDataSourceManager::OnSingleValueChanged);
}

void ZCalcDataSourceManager::Unsubscribe(ZData::IDataSource* source)
{
    if (!source)
        return;
    source->NameChanged.RemoveDelegate(this, &ZCalcDataSourceManager::OnNameChanged);
    source->UnitChanged.RemoveDelegate(this, &ZCalcDataSourceManager::OnUnitChanged);
    source->Changed.RemoveDelegate(this, &ZCalcDataSourceManager::OnSourceChanged);
    source->NumberFormatterChanged.RemoveDelegate(this,
                                                  &ZCalcDataSourceManager::OnNumberFormatChanged);
    if (auto* single = dynamic_cast<ZData::ISingleValueDataSource*>(source))
        single->ValueChanged.RemoveDelegate(this, &ZCalcDataSourceManager::OnSingleValueChanged);
}

void ZCalcDataSourceManager::OnSourceAdded(ZData::IRepository&, ZData::ZDataSourceEventArgs& args)
{
    AddDataSource(args.source, false);
}

void ZCalcDataSourceManager::OnSourceUndeleted(ZData::IRepository&,
                                               ZData::ZDataSourceUndeletedEventArgs& args)
{
    // Expressions that lost the source bind to it again.
    AddDataSource(args.source, true);
}

ZCalcSymbol* ZCalcDataSourceManager::DetachByUuid(const QUuid& id, bool* outOfTable)
{
    // Only the map lets go: the symbol stays with its owner until the caller places it.
    *outOfTable = false;
    ZCalcSymbol* symbol = m_byId.Erase(id);
    if (!symbol)
        return nullptr;
    *outOfTable = !InTable(symbol);
    return symbol;
}

ZCalcSymbol* ZCalcDataSourceManager::DetachByUuidAndName(const QUuid& id, const QString& longName,
                                                         bool* outOfTable)
{
    if (ZCalcSymbol* symbol = DetachByUuid(id, outOfTable))
        return symbol;
    const std::string bracketed = Bracketed(longName);
    ZCalcSymbol* named = m_symbols.Find(bracketed);
    if (named && named->sourceId == id) {
        m_symbols.Take(named);
        *outOfTable = true;
        return named;
    }
    if (ZCalcSymbol* deleted = TakeDeletedSymbol(bracketed, id))
        ReleaseSymbol(deleted);
    return nullptr;
}

void ZCalcDataSourceManager::OnSourceDeleted(ZData::IRepository&,
                                             ZData::ZDataSourceDeletedEventArgs& args)
{
    ZData::IDataSource* source = args.source;
    if (!source)
        return;
    bool outOfTable = false;
    ZCalcSymbol* symbol =
        DetachByUuidAndName(source->GetEUID(), source->GetLongName(), &outOfTable);
    Unsubscribe(source);
    if (!symbol)
        return;
    if (symbol->sourceId != source->GetEUID())
        return;
    if (m_registry)
        m_registry->NotifySourceDeleted(symbol, args.undoable);
    if (args.undoable) {
        KeepDeletedSymbol(symbol);
        return;
    }
    if (symbol->linked) {
        symbol->linked->linked = nullptr;
        symbol->linked = nullptr;
    }
    Retire(symbol);
}

void ZCalcDataSourceManager::OnSourceReplaced(ZData::IRepository&,
                                              ZData::ZDataSourceReplacedEventArgs& args)
{
    ZCalcSymbol* oldSymbol = m_byId.Find(args.oldId);
    ZCalcSymbol* newSymbol = m_byId.Find(args.newId);
    if (!oldSymbol || !newSymbol)
        return;
    ForScopes(m_registry, {2, 1, 0}, [&](ZCalcScopeContainer& container) {
        container.MoveReferencesTo(oldSymbol, newSymbol);
    });
}

void ZCalcDataSourceManager::OnNameChanged(ZData::IDataSource* source,
                                           ZData::ZNameChangedEventArgs& args)
{
    if (args.nameKind == ZData::ZNameChangedEventArgs::LongName)
        OnSourceRenamed(source, args.oldName);
}

void ZCalcDataSourceManager::OnSourceChanged(ZData::IDataSource* source)
{
    OnSourceRenamed(source, QString());
}

void ZCalcDataSourceManager::OnSourceRenamed(ZData::IDataSource* source, const QString& oldName)
{
    if (!source)
        return;
    const QUuid id = source->GetEUID();
    bool outOfTable = false;
    ZCalcSymbol* previous = oldName.isEmpty() ? DetachByUuid(id, &outOfTable)
                                              : DetachByUuidAndName(id, oldName, &outOfTable);
    if (!previous)
        return;
    // The scope symbol of the expression that computes a calculated source follows the name.
    ZCalcSymbol* expressionSymbol = LinkedExpressionSymbol(previous, source);
    int32_t scope = expressionSymbol ? expressionSymbol->scopeId : -1;
    if (expressionSymbol && scope == -1) {
        for (const int32_t candidate : {0, 1, 2}) {
            ZCalcScopeContainer* container = m_registry ? m_registry->GetScope(candidate) : nullptr;
            if (container &&
                container->Symbols().Find(expressionSymbol->name) == expressionSymbol) {
                scope = candidate;
                break;
            }
        }
    }
    ZCalcScopeContainer* owner = m_registry && scope != -1 ? m_registry->GetScope(scope) : nullptr;
    ZCalcSymbol* current = SymbolForSource(source, true, nullptr);

    const std::string newName = source->GetLongName().toStdString();
    ZCalcSymbol* scopeSymbol = nullptr;
    bool scopeSymbolCreated = false;
    bool renameBack = false;
    bool pushed = false;
    if (owner && expressionSymbol) {
        scopeSymbol = owner->Symbols().FindOrCreate(newName, &scopeSymbolCreated);
        if (owner->MatchesReplacement(expressionSymbol, newName)) {
            renameBack = true;
        } else if (!scopeSymbolCreated && scopeSymbol->kind == ZCalcSymbolKind::Undefined) {
            pushed = owner->PushReplacement(expressionSymbol, scopeSymbol);
            scopeSymbol->kind = expressionSymbol->kind;
            scopeSymbol->sourceId = expressionSymbol->sourceId;
        }
    }
    if (!current) {
        if (outOfTable)
            Free(previous);
        else
            KeepDeletedSymbol(previous);
        return;
    }
    if (current != previous) {
        TakeBinding(current, previous);
        ForScopes(m_registry, {0, 1, 2}, [&](ZCalcScopeContainer& container) {
            container.ReplaceSymbol(previous, current, false, false);
        });
    }
    if (scopeSymbol && scopeSymbol != expressionSymbol) {
        if (DependsOnDirectly(scopeSymbol, expressionSymbol)) {
            RemoveDependency(scopeSymbol, expressionSymbol);
            RebindReferences(scope, expressionSymbol, scopeSymbol, true, renameBack);
            PrependBinderDependency(scopeSymbol, expressionSymbol);
        } else {
            RebindReferences(scope, expressionSymbol, scopeSymbol, scopeSymbolCreated, renameBack);
            scopeSymbol->sourceId = expressionSymbol->sourceId;
            FreeSymbolCells(scopeSymbol->list);
            scopeSymbol->list = CopySymbolCells(expressionSymbol->list);
        }
    }
    MapSymbol(id, current);
    if (scopeSymbol) {
        current->linked = scopeSymbol;
        scopeSymbol->linked = current;
    }
    if (current != previous) {
        if (previous->linked && previous->linked->linked == previous)
            previous->linked->linked = nullptr;
        previous->linked = nullptr;
        Retire(previous);
    }
    if (pushed && owner)
        owner->RestoreReplacement(expressionSymbol, scopeSymbol);
}

void ZCalcDataSourceManager::RebindReferences(int32_t scope, ZCalcSymbol* oldSymbol,
                                              ZCalcSymbol* newSymbol, bool copy, bool rename)
{
    if (copy)
        TakeBinding(newSymbol, oldSymbol);
    // The owning scope and the scopes that see its names.
    const auto replace = [&](ZCalcScopeContainer& container) {
        container.ReplaceSymbol(oldSymbol, newSymbol, rename, false);
    };
    if (scope == 2)
        ForScopes(m_registry, {2, 1, 0}, replace);
    else if (scope == 1)
        ForScopes(m_registry, {1, 0}, replace);
    else if (scope == 0)
        ForScopes(m_registry, {0}, replace);
    if (!rename || !m_registry)
        return;
    if (ZCalcScopeContainer* owner = m_registry->GetScope(scope))
        owner->PopReplacement();
}

void ZCalcDataSourceManager::OnUnitChanged(ZData::IDataSource* source,
                                           ZData::ZUnitChangedEventArgs&)
{
    ZCalcSymbol* symbol = source ? m_symbols.Find(Bracketed(source->GetLongName())) : nullptr;
    ZCalcScopeContainer* user = m_registry ? m_registry->GetScope(1) : nullptr;
    if (!symbol || !symbol->linked || !user)
        return;
    const int line = user->FindAssignment(symbol->linked, true);
    if (line < 0)
        return;
    user->MarkChanged(line, false);
    user->NotifyChanged();
}

void ZCalcDataSourceManager::OnNumberFormatChanged(ZData::IDataSource* source,
                                                   ZData::ZNumberFormatterChangedEventArgs&)
{
    ZCalcSymbol* symbol = source ? m_symbols.Find(Bracketed(source->GetLongName())) : nullptr;
    if (!symbol || !symbol->linked || !m_registry)
        return;
    ZCalcScopeContainer* container = m_registry->GetScope(symbol->linked->scopeId);
    const int line = container ? container->IndexOfSource(source->GetEUID()) : -1;
    if (line < 0)
        return;
    container->GetScopedExpression(line)->ClearTexts();
    container->MarkChanged(line, true);
}

void ZCalcDataSourceManager::OnSingleValueChanged(ZData::ISingleValueDataSource* source,
                                                  ZData::ZSingleValueChangedEventArgs& args)
{
    if (!source)
        return;
    ZCalcSymbol* symbol = m_symbols.Find(Bracketed(source->GetLongName()));
    if (!symbol)
        return;
    const double value = args.newValue.ToDouble();
    symbol->value = std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
    ForScopes(m_registry, {0, 1, 2}, [&](ZCalcScopeContainer& container) {
        container.PropagateChange(symbol, 1, nullptr);
    });
}

void ZCalcDataSourceManager::OnDataSetNameChanged(ZData::IDataInfo* info,
                                                  ZData::ZDataSetNameChangedEventArgs&)
{
    if (!info)
        return;
    ZData::IDataMeasurement* measurement = info->GetDataMeasurement();
    const QUuid sourceId = measurement ? measurement->GetEUID() : QUuid();
    ForScopes(m_registry, {0, 1, 2}, [&](ZCalcScopeContainer& container) {
        container.MarkReferencingLines(sourceId, info->GetDataSetID());
    });
}

// Data-set references ----------------------------------------------------------------------

int ZCalcDataSourceManager::IndexOfDataSetReference(const QUuid& sourceId,
                                                    const QUuid& dataSetId) const
{
    for (std::size_t i = 0; i < m_dataSetReferences.size(); ++i) {
        const DataSetReference& reference = m_dataSetReferences[i];
        if (reference.sourceId == sourceId && reference.dataSetId == dataSetId)
            return int(i);
    }
    return -1;
}

int ZCalcDataSourceManager::DataSetReferenceCount(int index) const
{
    if (index < 0 || std::size_t(index) >= m_dataSetReferences.size())
        return 0;
    return m_dataSetReferences[std::size_t(index)].count;
}

void ZCalcDataSourceManager::AddDataSetReference(const QUuid& sourceId, const QUuid& dataSetId)
{
    const int index = IndexOfDataSetReference(sourceId, dataSetId);
    if (index >= 0) {
        ++m_dataSetReferences[std::size_t(index)].count;
        return;
    }
    ZData::IDataInfo* info = DataSetInfoOf(sourceId, dataSetId);
    if (!info)
        return;
    m_dataSetReferences.push_back({sourceId, dataSetId, 1, info});
    info->DataSetNameChanged.AddDelegate(this, &ZCalcDataSourceManager::OnDataSetNameChanged);
}

bool ZCalcDataSourceManager::ReleaseDataSetReference(const QUuid& sourceId, const QUuid& dataSetId)
{
    const int index = IndexOfDataSetReference(sourceId, dataSetId);
    if (index < 0)
        return false;
    DataSetReference& reference = m_dataSetReferences[std::size_t(index)];
    if (--reference.count > 0)
        return false;
    if (DataSetInfoOf(sourceId, dataSetId) == reference.info)
        reference.info->DataSetNameChanged.RemoveDelegate(
            this, &ZCalcDataSourceManager::OnDataSetNameChanged);
    m_dataSetReferences.erase(m_dataSetReferences.begin() + index);
    return true;
}

// Listing ---------------------------------------------------------------------------------

void ZCalcDataSourceManager::DumpSymbols(bool detailed)
{
    if (!detailed) {
        m_symbols.ListSymbols(0);
        return;
    }
    const auto line = [](int number, const ZCalcSymbol* symbol) {
        return QStringLiteral("%1: %2 ( stype = %3, ftype = %4, value = %5 ) ID = %6")
            .arg(number)
            .arg(QString::fromStdString(symbol->name))
            .arg(symbol->kind)
            .arg(symbol->functionId)
            .arg(QString::asprintf("%g", symbol->value))
            .arg(symbol->sourceId.toString());
    };
    qDebug().noquote() << QStringLiteral("# Mapped symbols found = %1").arg(m_byId.Size());
    int number = 0;
    for (const auto& entry : m_byId) {
        const ZCalcSymbol* symbol = entry.second;
        if (symbol->name.empty())
            continue;
        const ZCalcSymbol* holder = m_symbols.Find(symbol->name);
        const QString prefix =
            holder && holder->sourceId != symbol->sourceId ? QStringLiteral("*") : QString();
        qDebug().noquote() << prefix + line(number++, symbol);
    }
    const std::vector<ZCalcSymbol*> deleted = m_deleted.Members();
    qDebug().noquote() << QStringLiteral("# Deleted symbols found = %1").arg(deleted.size());
    for (std::size_t i = 0; i < deleted.size(); ++i)
        qDebug().noquote() << line(int(i), deleted[i]);
}
