// Re-evaluation in a scope: when a name changes, the lines that use it, directly or through
// other names, are analysed and evaluated again in an order in which every name comes after the
// names it uses; batch updates of a data source recalculate their dependants once; and a loaded
// scope is evaluated in dependency order.
#include "calculator/parser/scope_container.h"

#include "calculator/evaluation/function_call.h"
#include "calculator/language/repository_bridge.h"
#include "calculator/language/semantic_check.h"
#include "calculator/parser/calc_expression.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/dependency_graph.h"
#include "calculator/parser/scope_registry.h"
#include "calculator/parser/scoped_expression.h"
#include "calculator/parser/transaction_info.h"
#include "calculator/parser/tree_persistence.h"

#include <algorithm>
#include <cmath>

namespace {

using Transaction = ZCalcParserLib::ICalculationTransactionInfo;

bool IsUsable(int code)
{
    return code == 0 || code == 1;
}

int ClassCategory(int expressionClass)
{
    return expressionClass <= 0 ? 0 : (expressionClass - 1) % 3 + 1;
}

bool OtherCategory(int oldClass, int newClass)
{
    return newClass != oldClass && newClass != 0 &&
           ClassCategory(newClass) != ClassCategory(oldClass);
}

bool SameValue(double a, double b)
{
    return !std::isnan(a) && !std::isnan(b) && a == b;
}

std::vector<ZCalcSymbol*> CellsToVector(const ZCalcSymbolCell* cells)
{
    std::vector<ZCalcSymbol*> list;
    for (const ZCalcSymbolCell* cell = cells; cell; cell = cell->next)
        list.push_back(cell->symbol);
    return list;
}

bool RemoveCell(ZCalcSymbolCell*& cells, const ZCalcSymbol* symbol)
{
    for (ZCalcSymbolCell** link = &cells; *link; link = &(*link)->next) {
        if ((*link)->symbol == symbol) {
            ZCalcSymbolCell* gone = *link;
            *link = gone->next;
            delete gone;
            return true;
        }
    }
    return false;
}

ZCalcDataSourceManager* BinderOf(ZCalcParser* parser)
{
    ScopeRegistry* registry = parser ? parser->Registry() : nullptr;
    return registry ? registry->DataSources() : nullptr;
}

} // namespace

int ZCalcScopeContainer::FindDefiningLine(const ZCalcSymbol* symbol) const
{
    if (!symbol || !symbol->definition)
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const ZCalcExpression* expression = ExpressionAt(i);
        if (expression && expression->Root() == symbol->definition)
            return i;
    }
    return -1;
}

std::vector<int> ZCalcScopeContainer::PlainLinesUsing(const ZCalcSymbol* symbol,
                                                      bool directOnly) const
{
    std::vector<int> lines;
    for (int i = 0; i < GetCount(); ++i) {
        const ZCalcScopedExpression* line = m_slots[std::size_t(i)];
        if (!line->HasDependencyList())
            continue;
        const std::vector<ZCalcSymbol*> list = CellsToVector(line->Expression()->Dependencies());
        if (AnyDependsOn(list, symbol, directOnly))
            lines.push_back(i);
    }
    return lines;
}

// Propagation -----------------------------------------------------------------------------------

void ZCalcScopeContainer::PropagateChange(ZCalcSymbol* symbol, int mode, Transaction* transaction)
{
    if (!symbol)
        return;
    ZCalcDependencyGraph graph(m_symbols, false);
    if (symbol->scopeId != 4 && symbol->linked && symbol->linked->scopeId == 4)
        PropagateChange(symbol->linked, mode, transaction);

    std::vector<ZCalcSymbol*> remaining;
    int ready = 0;
    if (!graph.IsEmpty() && graph.Dependants(symbol, remaining, &ready)) {
        std::vector<ZCalcSymbol*> done{symbol};
        const auto treat = [&](ZCalcSymbol* name) {
            TreatDependant(name, symbol, mode, transaction);
            done.push_back(name);
        };
        while (!remaining.empty()) {
            if (ready == int(remaining.size())) {
                for (ZCalcSymbol* name : remaining)
                    treat(name);
                break;
            }
            if (ready > 0) {
                for (int i = 0; i < ready; ++i)
                    treat(remaining[std::size_t(i)]);
                remaining.erase(remaining.begin(), remaining.begin() + ready);
            } else {
                treat(remaining.front());
                remaining.erase(remaining.begin());
            }
            if (remaining.empty())
                break;
            if (remaining.size() == 1) {
                treat(remaining.front());
                break;
            }
            remaining = graph.NextLayer(done, remaining, &ready);
        }
    }

    for (const int i : PlainLinesUsing(symbol, false)) {
        ZCalcScopedExpression* line = m_slots[std::size_t(i)];
        ZCalcExpression* expression = line->Expression();
        const ExpressionStatus before = expression->Status();
        ZCalcChecker checker;
        expression->Analyze(checker, nullptr, nullptr, true);
        const ExpressionStatus& after = expression->Status();
        const bool classChanged = before.expressionClass != after.expressionClass;
        const bool valueChanged = !SameValue(before.constantValue, after.constantValue);
        if (!classChanged && before.statusCode == after.statusCode && !valueChanged)
            continue;
        if (transaction && (before.expressionClass == 1 || after.expressionClass == 1) &&
            (classChanged || valueChanged))
            transaction->SetDataChanged(true);
        line->RefreshBinding(before);
        MarkChanged(i, false);
    }
    // The dependants treated above were marked too.
    NotifyChanged();
}

void ZCalcScopeContainer::NotifyValueChange(int line, ZCalcSymbol* symbol, int mode,
                                            Transaction* transaction)
{
    if (!transaction || !transaction->IsRestore() || (mode != 2 && mode != 3))
        return;
    ZCalcScopedExpression* slot = m_slots[std::size_t(line)];
    if (transaction->IdOfSymbol(symbol) == slot->GetIdentity())
        slot->RaiseChanged(true);
}

void ZCalcScopeContainer::TreatDependant(ZCalcSymbol* dependant, ZCalcSymbol* changed, int mode,
                                         Transaction* transaction)
{
    const int i = FindAssignment(dependant, false);
    if (i < 0)
        return;
    ZCalcScopedExpression* line = m_slots[std::size_t(i)];
    ZCalcExpression* expression = line->Expression();
    if (!expression)
        return;
    const int codeBefore = line->GetCode();
    const auto finish = [&] {
        if (codeBefore != 0 && line->GetCode() == 0 && transaction)
            transaction->SetDataChanged(true);
    };

    if (changed->kind == ZCalcSymbolKind::Constant && (mode == 1 || mode == 2)) {
        if (dependant->kind == ZCalcSymbolKind::Bound) {
            const int classBefore = expression->SourceClass(true);
            ZCalcChecker checker;
            expression->Analyze(checker, nullptr, nullptr, true);
            const int analysed = expression->Status().expressionClass;
            if (analysed == 0) {
                line->ResetTexts();
                return;
            }
            const int classAfter = expression->SourceClass(true);
            if (OtherCategory(classBefore, classAfter))
                RefreshSource(i, dependant, transaction, false);
            expression->NumberDataReferences();
            line->NotifyValue(false);
            if (classAfter == analysed)
                MarkChanged(i, false);
        } else if (dependant->kind == ZCalcSymbolKind::ModelRange) {
            expression->ClearCheckMarks();
            ZCalcChecker checker;
            expression->Analyze(checker, nullptr, nullptr, true);
            const int code = expression->Status().statusCode;
            if (IsUsable(code) || (code >= 22 && code <= 29))
                line->NotifyValue(true);
        } else {
            expression->ClearCheckMarks();
            if (line->GetCode() == 1)
                line->Recheck();
            if (line->IsValid(false)) {
                NotifyValueChange(i, dependant, mode, transaction);
                line->NotifyValue(dependant->IsMeasurement());
                MarkChanged(i, false);
            }
        }
        finish();
        return;
    }

    ZCalcChecker probe;
    probe.markNodes = false;
    probe.Analyse(expression->Root());
    const int analysed = probe.expressionClass;
    if (mode == 4) {
        const int lineClass = expression->SourceClass(true);
        bool refreshed = false;
        if (analysed != 0 && OtherCategory(lineClass, analysed)) {
            RefreshSource(i, dependant, transaction, false);
            refreshed = true;
        } else if (analysed == 0 && ClassCategory(lineClass) == 2 && transaction &&
                   !transaction->MapId(line->GetIdentity()).isNull()) {
            RefreshSource(i, dependant, transaction, true);
            refreshed = true;
        }
        if (refreshed) {
            MarkChanged(i, false);
            finish();
            return;
        }
    }
    if (analysed != 0) {
        NotifyValueChange(i, dependant, mode, transaction);
        expression->Rebuild(line);
        MarkChanged(i, false);
        if (!IsUsable(line->GetCode()))
            dependant->kind = ZCalcSymbolKind::Undefined;
        finish();
        return;
    }
    if (!IsUsable(probe.code) && IsUsable(line->GetCode())) {
        const int before = line->GetCode();
        if (line->RecheckWith(2) != before && transaction)
            transaction->SetDataChanged(true);
        line->ResetTexts();
        return;
    }
    finish();
}

void ZCalcScopeContainer::RefreshSource(int line, ZCalcSymbol* symbol, Transaction* transaction,
                                        bool adopt)
{
    ZCalcScopedExpression* slot = m_slots[std::size_t(line)];
    ZCalcExpression* expression = slot->Expression();
    const QUuid old = symbol->sourceId;
    const int lineClass = expression->SourceClass(true);
    QUuid reuse = transaction ? transaction->MapId(old) : QUuid();
    bool fromPairs = false;
    if (reuse.isNull() && transaction) {
        reuse = transaction->IdOfSymbol(symbol);
        fromPairs = !reuse.isNull();
    }
    ZCalcChecker checker;
    expression->Analyze(checker, nullptr, nullptr, true);
    const int analysed = expression->Status().expressionClass;
    if (reuse.isNull() && analysed != 0)
        FindEarlier(lineClass, analysed, old, &reuse);
    const int code = slot->GetCode();
    if (!IsUsable(code) && !adopt) {
        if (transaction)
            transaction->AddSymbolId(symbol, old);
        symbol->kind = ZCalcSymbolKind::Undefined;
        return;
    }
    bool raised = false;
    bool created = false;
    if (!reuse.isNull()) {
        if (transaction && transaction->IsRestore() && fromPairs) {
            slot->RaiseChanged(true);
            raised = true;
        } else {
            UndeleteSource(reuse);
            expression->BindIdentity(reuse, false);
        }
    } else {
        created = expression->CreateCalculatedSource(false);
    }
    if (IsUsable(code))
        expression->SetSourceExpression(slot);
    else
        MarkDependants(symbol, transaction);
    if (created)
        expression->IdentityFromSource();
    if (!raised) {
        expression->CopyUnitFrom(old);
        RecordTriple(lineClass, old, expression);
        expression->TakeOverSource(old, transaction ? transaction->GetKind() : 0, !SourceInUse(old),
                                   transaction && transaction->GetKeepSourceName());
    }
    if (reuse.isNull()) {
        if (transaction)
            transaction->AddIdChange(old, symbol->sourceId);
    } else {
        symbol->sourceId = reuse;
    }
}

int ZCalcScopeContainer::MarkDependants(ZCalcSymbol* symbol, Transaction* transaction)
{
    if (!symbol)
        return 0;
    ZCalcDependencyGraph graph(m_symbols, false);
    std::vector<ZCalcSymbol*> dependants;
    graph.Dependants(symbol, dependants, nullptr);
    for (ZCalcSymbol* name : dependants) {
        const int line = FindDefiningLine(name);
        if (line >= 0)
            m_slots[std::size_t(line)]->InvalidateReference(symbol, false, false, true);
        name->kind = ZCalcSymbolKind::Bound;
        if (line < 0 || !transaction)
            continue;
        transaction->SetDataChanged(true);
        if (name->sourceId.isNull())
            continue;
        transaction->AddSymbolId(name, name->sourceId);
        if (!transaction->MapId(name->sourceId).isNull())
            RefreshSource(line, name, transaction, false);
    }
    const bool restoring = transaction && transaction->IsRestore();
    int count = 0;
    for (const int i : PlainLinesUsing(symbol, false)) {
        m_slots[std::size_t(i)]->InvalidateReference(symbol, false, restoring, false);
        MarkChanged(i, false);
        ++count;
    }
    if (count > 0)
        NotifyChanged();
    return count;
}

void ZCalcScopeContainer::SymbolChanged(ZCalcSymbol* symbol, bool undoable)
{
    if (!symbol)
        return;
    ZCalcDependencyGraph graph(m_symbols, true);
    std::vector<ZCalcSymbol*> dependants;
    graph.Dependants(symbol, dependants, nullptr);
    for (ZCalcSymbol* name : dependants) {
        const int line = FindDefiningLine(name);
        if (line >= 0)
            m_slots[std::size_t(line)]->InvalidateReference(symbol, undoable, false, true);
        if (!undoable)
            RemoveDependency(name, symbol);
    }
    bool marked = false;
    for (const int i : PlainLinesUsing(symbol, false)) {
        m_slots[std::size_t(i)]->InvalidateReference(symbol, undoable, false, false);
        MarkChanged(i, false);
        marked = true;
    }
    if (marked)
        NotifyChanged();
}

void ZCalcScopeContainer::ForgetSymbol(ZCalcSymbol* symbol)
{
    for (ZCalcSymbol* record = m_symbols.Iterate(nullptr); record;
         record = m_symbols.Iterate(record))
        RemoveCell(record->list, symbol);
    for (ZCalcScopedExpression* line : m_slots) {
        if (line->HasDependencyList())
            line->Expression()->RemoveDependency(symbol);
    }
}

// Batch updates ---------------------------------------------------------------------------------

bool ZCalcScopeContainer::BeginTracking(const QUuid& id)
{
    ZCalcDataSourceManager* binder = BinderOf(m_parser);
    ZCalcSymbol* symbol = binder ? binder->FindSymbolBySource(id) : nullptr;
    if (!symbol || m_tracked)
        return false;
    if (!m_tracking)
        m_tracking = std::make_unique<ZCalcDependencyGraph>(m_symbols, false);
    if (!m_tracking->Find(symbol, false) &&
        !(symbol->linked && m_tracking->Find(symbol->linked, false))) {
        m_tracking.reset();
        return false;
    }
    m_tracked = symbol;
    return true;
}

bool ZCalcScopeContainer::IsTracked(const QUuid& id, bool mark)
{
    ZCalcDataSourceManager* binder = BinderOf(m_parser);
    ZCalcSymbol* symbol = binder && m_tracking ? binder->FindSymbolBySource(id) : nullptr;
    if (!symbol)
        return false;
    if (m_tracking->Find(symbol, mark))
        return true;
    return symbol->linked && m_tracking->Find(symbol->linked, mark);
}

bool ZCalcScopeContainer::EndTracking(const QUuid& id)
{
    ZCalcDataSourceManager* binder = BinderOf(m_parser);
    ZCalcSymbol* symbol = binder ? binder->FindSymbolBySource(id) : nullptr;
    if (!symbol || symbol != m_tracked || !m_tracking)
        return false;
    for (const ZCalcDependencyGraph::Record& record : m_tracking->Records()) {
        if (!record.marked)
            continue;
        const int line = FindAssignment(record.symbol, true);
        if (line >= 0)
            m_slots[std::size_t(line)]->NotifyValue(record.symbol->IsMeasurement());
    }
    m_tracking.reset();
    m_tracked = nullptr;
    return true;
}

// After loading -----------------------------------------------------------------------------------

void ZCalcScopeContainer::AfterLoadEvaluation()
{
    TreeRestoreContext* context = m_restore.get();
    ZCalcChecker checker;
    for (int i = 0; i < GetCount(); ++i) {
        MarkChanged(i, false);
        ZCalcScopedExpression* line = m_slots[std::size_t(i)];
        ZCalcExpression* expression = line->Expression();
        if (!expression)
            continue;
        ZCalcSymbolList undefined;
        ZCalcSymbolList dataSymbols;
        expression->Analyze(checker, &undefined, &dataSymbols, true);
        // Only a line saved as a bad assignment carries its code in the document; a bad
        // assignment met deeper in a tree keeps the code its check gives, as it will after the
        // line is saved again.
        const ASTNode* root = expression->Root();
        if (line->GetCode() == 21 && context && root &&
            root->nodeType == ASTKind::BadAssignment) {
            const int saved = GetValidity(*context, expression);
            if (saved != 0) {
                const QString character = GetUnknownChar(*context, expression);
                if (!character.isEmpty())
                    line->SetCodeAndCharacter(saved, character.at(0));
                else
                    line->SetCode(saved);
            }
        }
        std::vector<ZCalcSymbol*> waiting(undefined.Items());
        for (ZCalcSymbol* symbol : dataSymbols.Items()) {
            if (symbol->kind == ZCalcSymbolKind::Calculation && !symbol->linked &&
                std::find(waiting.begin(), waiting.end(), symbol) == waiting.end())
                waiting.push_back(symbol);
        }
        if (context)
            DropRestored(*context, waiting);
        if (!waiting.empty()) {
            if (context)
                WaitFor(*context, i, waiting);
            continue;
        }
        if (!expression->Attach(nullptr, true, line) || !context)
            continue;
        MarkRestored(*context, line->Target(false));
        while (ReadyCount(*context) != 0) {
            ZCalcScopedExpression* ready = GetScopedExpression(TakeReady(*context));
            ZCalcExpression* readyExpression = ready ? ready->Expression() : nullptr;
            if (!readyExpression)
                continue;
            RestoreCalls(readyExpression->Root());
            ZCalcChecker again;
            readyExpression->Analyze(again, nullptr, nullptr, true);
            readyExpression->Attach(nullptr, true, ready);
            ZCalcSymbol* target = ready->Target(false);
            if (!target)
                break;
            MarkRestored(*context, target);
        }
    }
    NotifyChanged();
}
