// Expression trees from documents: an "Expression" element is loaded as the scope loader loads
// it, printed, saved, loaded again and printed again, on one parse driver set up as the
// calculation manager sets it up. A whole "CalculationManager" element goes to the calculation
// manager itself: loaded, saved, cleared and loaded again.
//
// Input: a byte with the rules version (bit 0: 1.0, else 1.1) and the decimal-mark mode (bits
// 1-2), then the XML of the element.
//
// Broken promises: a loaded tree nested deeper than the parser's cap, a tree whose text changes
// when it is saved and loaded again, and a calculator whose lines read differently after their
// own save was loaded.
#include "calculator/expressions/calc_manager.h"
#include "calculator/language/ast_node.h"
#include "calculator/language/function_table.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/expression_access.h"
#include "calculator/parser/scope_container_interface.h"
#include "calculator/parser/scope_registry.h"
#include "calculator/parser/tree_persistence.h"
#include "calculator/tree/expression_printer.h"
#include "data/repository/data_repository.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QDomDocument>
#include <QStringList>
#include <QUuid>

#include <cstdint>

namespace {

ZCalcParser* g_parser = nullptr;
// Deeper documents are refused before the DOM reads them, as the document loader does.
constexpr int kMaxElementDepth = 1024;

void SetUpDriver()
{
    g_parser = new ZCalcParser;
    ScopeRegistry* registry = g_parser->CreateRegistry();
    registry->CreateScope(2);
    registry->CreateScope(1);
    const ZCalcFunctionTable table;
    g_parser->RegisterFunctionTable(table);
    g_parser->SetFunctionDisabled(63, true);
    ZCalcSymbol* pi = registry->FindOrCreateInScope("π", 2);
    pi->kind = ZCalcSymbolKind::Constant;
    pi->value = 3.141592653589793;
    ZCalcDataSourceManager* sources = registry->DataSources();
    sources->BindSourceSymbol("[x]", QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000001}")),
                              ZCalcSymbolKind::Sensor);
    sources->BindSourceSymbol("[t]", QUuid(QStringLiteral("{00000000-0000-0000-0000-000000000002}")),
                              ZCalcSymbolKind::Time);
    g_parser->SetCurrentScope(1);
    ZDataRepository::Initialize();
    ZCalcManager::CreateInstance();
}

QString Printed(const ASTNode* root)
{
    ExpressionPrinter printer(root, false);
    return PrintInfix(printer);
}

// Every line of the user's and the constants' scope: its identity, code and text.
QStringList Lines(ZCalcManager* manager)
{
    QStringList lines;
    for (const int id : {2, 1}) {
        ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(id);
        for (int i = 0; scope && i < scope->GetCount(); ++i) {
            ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(i);
            if (!line)
                continue;
            lines << QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(id)
                         .arg(i)
                         .arg(line->Identity().toString())
                         .arg(line->GetCode())
                         .arg(line->GetText(0));
        }
    }
    return lines;
}

void LoadSaveLoad(const QDomElement& element)
{
    ZCalcManager* manager = ZCalcManager::GetInstance();
    manager->Clear();
    manager->Load(element);
    const QStringList first = Lines(manager);

    QDomDocument saved;
    QDomElement root = saved.createElement(QStringLiteral("CalculationManager"));
    saved.appendChild(root);
    manager->Save(root);
    manager->Clear();
    manager->Load(root);
    FUZZ_CHECK(Lines(manager) == first);
    manager->Clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUpDriver);
    FuzzInput input(data, size);
    const std::uint8_t options = input.Byte();
    const QByteArray xml = input.Rest();
    QDomDocument document;
    if (!FuzzSupport::ReadInputXml(xml, document, kMaxElementDepth))
        return 0;
    if (document.documentElement().tagName() == QLatin1String("CalculationManager")) {
        LoadSaveLoad(document.documentElement());
        return 0;
    }
    const double version = (options & 1) ? 1.0 : 1.1;
    TreeRestoreContext context(g_parser, 1, version);
    context.decimalMarkMode = (options >> 1) % 3;
    ASTNode* root = LoadTree(context, document.documentElement());
    if (!root)
        return 0;
    FUZZ_CHECK(NestingDepth(root) <= ZCalcParser::kMaxNesting);
    const QString text = Printed(root);

    QDomDocument saved;
    QDomElement expression = saved.createElement(QStringLiteral("Expression"));
    saved.appendChild(expression);
    SaveTree(expression, root);
    TreeRestoreContext again(g_parser, 1, 1.1);
    ASTNode* reloaded = LoadTree(again, expression);
    FUZZ_CHECK(reloaded != nullptr);
    FUZZ_CHECK(Printed(reloaded) == text);
    DeleteTree(reloaded);
    DeleteTree(root);
    return 0;
}
