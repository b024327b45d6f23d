// The calculation manager: its one instance and the services it offers the repository, the
// function names before and after Clear, saving and loading its scopes, whole-scope edits,
// name look-ups, expressions for data sources, keyed texts and owners.
#include "calculator/expressions/calc_manager.h"
#include "calculator/language/repository_bridge.h"
#include "calculator/language/symbol_table.h"
#include "calculator/parser/calc_parser.h"
#include "calculator/parser/data_source_manager.h"
#include "calculator/parser/scope_container.h"
#include "calculator/parser/scope_registry.h"
#include "calculator/parser/scoped_expression.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/single_value_sources.h"
#include "data/repository/data_makers.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "foundation/data_token.h"
#include "foundation/resource_manager.h"
#include "foundation/settings.h"
#include "tests/support/data/fake_calculation_measurement.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"
#include "tests/support/string_file.h"
#include "tests/support/temp_folder.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

namespace {

// Each test starts with an initialized repository and no manager, and makes the manager itself,
// mostly through Started(). Lines are entered with Line(), read back with Texts(), and sent
// through a saved document with SaveClearAndLoad(). The tests address scopes by number: 1 holds
// the user's lines, 2 the constants, 5 the copy worked on while a scope edit is open, and lines
// built for data sources report scope 0.
class CalcManagerTest : public ::testing::Test {
protected:
    CalcManagerTest() { ZDataRepository::Initialize(); }
    // The manager goes before the repository, which holds the manager's calculation services while
    // it lives. Some tests have already destroyed the manager by then, so DestroyInstance must
    // also work when there is none.
    ~CalcManagerTest() override
    {
        ZCalcManager::DestroyInstance();
        ZDataRepository::Shutdown();
    }

    // Clear is part of starting, because creation alone enters no function names. CreateInstance
    // keeps an existing manager, so a second call within one test returns the same one, emptied.
    static ZCalcManager* Started()
    {
        ZCalcManager::CreateInstance();
        ZCalcManager::GetInstance()->Clear();
        return ZCalcManager::GetInstance();
    }

    // Enters text into scope 1 and returns the line's index, which is negative when the line is
    // not taken. With the default index of -1 the line goes after the last one: two calls on an
    // empty scope return 0 and 1.
    static int Line(ZCalcManager* manager, const char* text, int index = -1)
    {
        return manager->AsParser()->ParseAndSet(QString::fromUtf8(text), 1, index, true, QUuid(),
                                                nullptr);
    }

    // Saves the manager's lines, clears it and loads what it saved, as a reopened document does.
    static void SaveClearAndLoad(ZCalcManager* manager)
    {
        QDomDocument saved;
        QDomElement root = saved.createElement(QStringLiteral("CalculationManager"));
        saved.appendChild(root);
        manager->Save(root);
        // Load leaves alone any scope its document does not hold, so without this Clear the old
        // lines could pass for loaded ones.
        manager->Clear();
        manager->Load(root);
    }

    static QStringList Texts(ZCalcManager* manager, int scopeId)
    {
        QStringList texts;
        ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(scopeId);
        for (int i = 0; scope && i < scope->GetCount(); ++i) {
            ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(i);
            texts << (line ? line->GetText(0) : QStringLiteral("<none>"));
        }
        return texts;
    }
};

TEST_F(CalcManagerTest, OneInstanceWhoseServicesTheRepositoryKeepsWhileItLives)
{
    // GetInstance only reports the manager; it does not create one on demand.
    EXPECT_EQ(ZCalcManager::GetInstance(), nullptr);
    ZCalcManager::CreateInstance();
    ZCalcManager* first = ZCalcManager::GetInstance();
    ASSERT_NE(first, nullptr);
    // A second creation must not replace the manager, or pointers already taken from GetInstance
    // would dangle.
    ZCalcManager::CreateInstance();
    EXPECT_EQ(ZCalcManager::GetInstance(), first);
    EXPECT_EQ(ZDataRepository::Instance()->GetCalculationServices(),
              first->GetCalculationServices());
    // The manager is itself the curve fit service. The cast turns its address into that of the
    // interface part, which with several base classes may differ from the address of the whole
    // object.
    EXPECT_EQ(first->GetCalculationServices()->GetUserCurveFitExpressionService(),
              static_cast<ZCalculationSupport::IUserCurveFitExpressionService*>(first));

    ZCalcManager::DestroyInstance();
    EXPECT_EQ(ZCalcManager::GetInstance(), nullptr);
    // The repository has to let go of the services together with the manager, or it would hand out
    // a pointer to a destroyed object.
    EXPECT_EQ(ZDataRepository::Instance()->GetCalculationServices(), nullptr);
}

TEST_F(CalcManagerTest, FunctionNamesComeWithTheClearThatFollowsCreation)
{
    ZCalcManager::CreateInstance();
    ZCalcManager* manager = ZCalcManager::GetInstance();
    // The function table is empty until RegisterFunctionSymbols or Clear fills it.
    EXPECT_EQ(manager->GetParser()->FunctionSymbols().Count(), 0);
    // neg is not disabled yet: once the names are in, it is found.
    manager->RegisterFunctionSymbols();
    EXPECT_NE(manager->GetParser()->LookupFunctionName("neg"), nullptr);

    // Clear does more than enter the names again: neg, found a moment ago, can no longer be looked
    // up, while sin can.
    manager->Clear();
    EXPECT_GT(manager->GetParser()->FunctionSymbols().Count(), 60);
    EXPECT_NE(manager->GetParser()->LookupFunctionName("sin"), nullptr);
    EXPECT_EQ(manager->GetParser()->LookupFunctionName("neg"), nullptr);
}

TEST_F(CalcManagerTest, ClearLeavesTheConstantsAndAnEmptyUserScopeThatIsCurrent)
{
    ZCalcManager* manager = Started();
    // Without this line the later check that "a" is not found would pass even if Clear emptied
    // nothing.
    ASSERT_GE(Line(manager, "a = 1"), 0);
    manager->Clear();
    ZCalcParserLib::ICalculationScopeContainer* constants = manager->GetScopeContainer(2);
    ASSERT_NE(constants, nullptr);
    const struct {
        const char* name;
        double value;
    } expected[] = {{"π", 3.141592653589793}, {"e", 2.718281828459045}};
    for (const auto& c : expected) {
        const ZCalcSymbol* symbol = constants->FindSymbol(c.name);
        ASSERT_NE(symbol, nullptr) << c.name;
        EXPECT_EQ(symbol->kind, ZCalcSymbolKind::Constant);
        // The comparison is exact, without tolerance, so the stored constants must be the very
        // doubles these literals give.
        EXPECT_EQ(symbol->value, c.value);
    }
    ASSERT_NE(manager->GetScopeContainer(1), nullptr);
    EXPECT_EQ(manager->GetScopeContainer(1)->FindSymbol("a"), nullptr);
    EXPECT_EQ(manager->AsParser()->GetCurrentScope(), 1);
    // Scope 5 exists only while a scope edit is open, and Clear must not leave one behind.
    EXPECT_EQ(manager->GetScopeContainer(5), nullptr);
}

TEST_F(CalcManagerTest, SaveWritesTheConstantsThenTheUserScope)
{
    ZCalcManager* manager = Started();
    ASSERT_GE(Line(manager, "a = 2"), 0);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("CalculationManager"));
    document.appendChild(root);
    manager->Save(root);

    QStringList scopes;
    // Only direct children are walked, in document order, so the list shows the order and also
    // that nothing else was written. With the constants first, a reader going through in order
    // meets π and e before the lines that use them.
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        scopes << c.tagName() + QLatin1Char(' ') + c.attribute(QStringLiteral("Scope"));
    EXPECT_EQ(scopes, (QStringList{"Container 2", "Container 1"}));
}

TEST_F(CalcManagerTest, SavedLinesComeBackAndContainersOfUnknownScopesAreSkipped)
{
    ZCalcManager* manager = Started();
    ASSERT_GE(Line(manager, "a = 2"), 0);
    ASSERT_GE(Line(manager, "b = a + 1"), 0);
    const QStringList before = Texts(manager, 1);

    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("CalculationManager"));
    document.appendChild(root);
    manager->Save(root);
    // A container without a scope id and one of a scope nobody holds: neither may clear or
    // fill anything.
    QDomElement noScope = root.firstChildElement(QStringLiteral("Container"))
                              .nextSiblingElement()
                              .cloneNode()
                              .toElement();
    // The copy was made from the second container, the user's scope, so it still carries the lines
    // for a and b. Loading it by mistake would show up as changed or doubled lines.
    noScope.removeAttribute(QStringLiteral("Scope"));
    root.appendChild(noScope);
    QDomElement otherScope = noScope.cloneNode().toElement();
    // The manager has no container for scope 7, so this copy has an id but no place to go.
    otherScope.setAttribute(QStringLiteral("Scope"), 7);
    root.appendChild(otherScope);

    manager->Clear();
    // This line is in the way on purpose: Load has to replace the whole user scope, so z must be
    // gone from the texts compared below.
    ASSERT_GE(Line(manager, "z = 5"), 0);
    manager->Load(root);
    EXPECT_EQ(Texts(manager, 1), before);
}

// A balanced sum of ones as a document writes its tree: as shallow as a document may nest.
QDomElement BalancedSum(QDomDocument& document, int operands)
{
    QDomElement node = document.createElement(QStringLiteral("ASTNode"));
    // One operand ends the recursion. Zero would never end, since it halves into zero and zero, so
    // callers must ask for at least one.
    if (operands == 1) {
        node.setAttribute(QStringLiteral("Type"), 1);
        node.setAttribute(QStringLiteral("Value"), 1);
        node.setAttribute(QStringLiteral("String"), QStringLiteral("1"));
        return node;
    }
    node.setAttribute(QStringLiteral("Type"), 5);
    // The second half takes the odd operand, so no leaf is lost: 5 splits into 2 and 3. The depth
    // grows only with the logarithm of the count, so 1000 operands need 10 levels of sums, where a
    // chain would need 999.
    node.appendChild(BalancedSum(document, operands / 2));
    node.appendChild(BalancedSum(document, operands - operands / 2));
    return node;
}

// A document's line whose tree holds more tokens than a typed line may comes back as a line in
// error holding its whole text, with one warning, and is saved as that text.
TEST_F(CalcManagerTest, ALineOfADocumentPastTheTypedLinesCapComesBackAsItsText)
{
    ZCalcManager* manager = Started();
    // A short line is saved first and only its right side is exchanged, so everything around the
    // big tree is exactly what Save writes.
    ASSERT_GE(Line(manager, "s = 1+1"), 0);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("CalculationManager"));
    document.appendChild(root);
    manager->Save(root);
    const QDomNodeList nodes = root.elementsByTagName(QStringLiteral("ASTNode"));
    QDomElement assignment;
    // Type 27 is the node of an assignment. The loop stops at the first one, as the element is no
    // longer null then.
    for (int i = 0; i < nodes.size() && assignment.isNull(); ++i) {
        if (nodes.at(i).toElement().attribute(QStringLiteral("Type")) == QLatin1String("27"))
            assignment = nodes.at(i).toElement();
    }
    ASSERT_FALSE(assignment.isNull());
    // The plus signs count as well: n ones need n - 1 signs, 2n - 1 tokens in all, which is past
    // the cap of n for every n above 1.
    const int operands = ZCalcParser::kMaxTokens;
    // The first ASTNode child of the assignment is its right side, here the old 1+1; the name s
    // stays with the assignment.
    assignment.replaceChild(BalancedSum(document, operands),
                            assignment.firstChildElement(QStringLiteral("ASTNode")));

    manager->Clear();
    // Capturing starts after Clear, so the single warning counted below can only come from Load.
    TestSupport::LogCapture log;
    manager->Load(root);
    EXPECT_EQ(log.Texts(QtWarningMsg).size(), 1);
    ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
    ASSERT_EQ(scope->GetCount(), 1);
    ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(0);
    const QString text = line->GetText(0);
    // The text may contain left-to-right marks, which would break a plain comparison. remove()
    // changes the string it is called on, hence the copy: text itself is compared again after the
    // second load.
    EXPECT_TRUE(QString(text).remove(QChar(0x200E)).startsWith(QLatin1String("s=1+1")))
        << text.left(40);
    // Each operand is one digit 1 and the name s adds none, so an equal count shows that the text
    // was not cut off.
    EXPECT_EQ(text.count(QLatin1Char('1')), operands);
    // Code 0 means a line without error, so a line that could not be taken over must have another
    // one.
    EXPECT_NE(line->GetCode(), 0);

    QDomDocument again;
    QDomElement resaved = again.createElement(QStringLiteral("CalculationManager"));
    again.appendChild(resaved);
    manager->Save(resaved);
    // Saved as a tree, the line would need a node for every single operand. A handful of nodes
    // shows that it was written as text.
    EXPECT_LT(resaved.elementsByTagName(QStringLiteral("ASTNode")).size(), 10);
    manager->Clear();
    TestSupport::LogCapture quiet;
    // Reading the text form back must give the same line without a new warning, so opening and
    // saving the document again changes nothing more.
    manager->Load(resaved);
    ASSERT_EQ(manager->GetScopeContainer(1)->GetCount(), 1);
    EXPECT_EQ(manager->GetScopeContainer(1)->GetExpressionAccess(0)->GetText(0), text);
    EXPECT_TRUE(quiet.Texts(QtWarningMsg).isEmpty());
}

TEST_F(CalcManagerTest, LoadingTheConstantsScopeKeepsPiAndE)
{
    ZCalcManager* manager = Started();
    QDomDocument document;
    // The document holds the constants scope but no lines for it. If Load merely emptied the scope
    // to match, π and e would vanish and lines naming them would no longer resolve.
    document.setContent(QStringLiteral(
        "<CalculationManager><Container Scope=\"2\" Count=\"0\" RulesVersion=\"1.1\"/>"
        "</CalculationManager>"));
    manager->Load(document.documentElement());
    ZCalcParserLib::ICalculationScopeContainer* constants = manager->GetScopeContainer(2);
    ASSERT_NE(constants->FindSymbol("π"), nullptr);
    ASSERT_NE(constants->FindSymbol("e"), nullptr);
    EXPECT_EQ(constants->FindSymbol("π")->value, 3.141592653589793);
    EXPECT_EQ(constants->FindSymbol("e")->value, 2.718281828459045);
    // Finding the symbol in its scope is not enough: a new line of the user's scope must also be
    // able to reach it.
    const int line = Line(manager, "r = 2*π");
    ASSERT_GE(line, 0);
    EXPECT_EQ(manager->GetScopeContainer(1)->GetExpressionAccess(line)->GetCode(), 0);
}

// π and e live in the constants scope: lines of the user's scope that use them come back from
// a document with their values, and so do the lines that use those lines.
TEST_F(CalcManagerTest, LinesUsingTheConstantsComeBackWithTheirValues)
{
    ZCalcManager* manager = Started();
    ASSERT_GE(Line(manager, "c = 2*π"), 0);
    // d depends on a line and on a constant at once, so its value is right only if c was restored
    // and evaluated too: about 6.2832 + 2.7183 = 9.0015.
    ASSERT_GE(Line(manager, "d = c + e"), 0);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("CalculationManager"));
    document.appendChild(root);
    manager->Save(root);

    manager->Clear();
    manager->Load(root);
    ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
    ASSERT_GE(scope->GetCount(), 2);
    // The expected values are computed with the same operations in the same order as the lines,
    // which is what allows an exact comparison of doubles.
    const double expected[] = {2 * 3.141592653589793, 2 * 3.141592653589793 + 2.718281828459045};
    for (int i = 0; i < 2; ++i) {
        ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(i);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetCode(), 0) << i;
        EXPECT_EQ(line->ConstantValue(), expected[i]) << i;
    }
}

// A document replaces the scopes it holds. The lines of a scope it does not hold, and the lines
// the manager built for data sources, stay: they name the sources' symbols as they are bound
// again, so they print, evaluate, follow their sources, save and take edits as before.
TEST_F(CalcManagerTest, LinesADocumentDoesNotHoldFollowTheSourcesBoundAgain)
{
    // The maker stays registered beyond this test unless it is taken back, which is why the last
    // lines unregister it.
    ZDataMakers::RegisterSourceClass<TestSupport::FakeCalculationMeasurement>(
        DataSourceType::DataCalculation, [](const ZSourceRecipe& recipe) {
            return std::make_unique<TestSupport::FakeCalculationMeasurement>(recipe.id);
        });
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    sensor->SetLongName(QStringLiteral("A"));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    auto* constant = new ZExperimentalConstant(QUuid::createUuid(), true);
    constant->SetLongName(QStringLiteral("k"));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(constant));

    // No container at all, only the constants, and only a scope the manager does not have. None of
    // them holds scope 1, so in each case the user's line must survive the load.
    const char* const documents[] = {
        "<CalculationManager/>",
        "<CalculationManager><Container Scope=\"2\" Count=\"0\" RulesVersion=\"1.1\"/>"
        "</CalculationManager>",
        "<CalculationManager><Container Scope=\"7\" Count=\"0\" RulesVersion=\"1.1\"/>"
        "</CalculationManager>",
    };
    for (const char* text : documents) {
        SCOPED_TRACE(text);
        // The pass before left the constant at 5. It must be 2 again before the line is typed, as
        // 2 * 10 = 20 is expected after the load.
        ASSERT_EQ(constant->SetValue(ZDataValue(2.0)), 0u);
        ZCalcManager* manager = Started();
        const int line = Line(manager, "y = [k]*10");
        ASSERT_GE(line, 0);
        const QString typed = Texts(manager, 1).value(line);
        // The 5 is the smoothing span and the token names the sensor, together giving
        // smooth(5,[A]). The line goes into the manager's own scope, so the user's scope still
        // counts one line after the load.
        ZCalcParserLib::ICalculationExpressionAccess* smoothed = manager->ExpressionForSource(
            5, ZDataToken(sensor->GetEUID(), QUuid(), 1000, -1), QUuid::createUuid());
        ASSERT_NE(smoothed, nullptr);

        QDomDocument document;
        ASSERT_TRUE(document.setContent(QString::fromUtf8(text)));
        manager->Load(document.documentElement());

        ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
        ASSERT_EQ(scope->GetCount(), 1);
        ZCalcParserLib::ICalculationExpressionAccess* kept = scope->GetExpressionAccess(line);
        EXPECT_EQ(kept->GetText(0), typed);
        EXPECT_EQ(kept->GetCode(), 0);
        // The kept line has its value straight after the load, before its source changes again: 2
        // * 10 = 20.
        EXPECT_EQ(kept->ConstantValue(), 20.0);
        // The change has to reach the kept line through its source alone, since nothing is typed
        // or loaded in between: 5 * 10 = 50.
        ASSERT_EQ(constant->SetValue(ZDataValue(5.0)), 0u);
        EXPECT_EQ(kept->ConstantValue(), 50.0);
        EXPECT_EQ(smoothed->GetText(0), QStringLiteral("smooth(5,[A])"));
        // A smoothed line may report 0 or 1 here, whereas the line of plain numbers above must
        // report exactly 0.
        EXPECT_LE(smoothed->GetCode(), 1);

        // An edit reads the kept line's name; a save writes the line's source names.
        const int edit = Line(manager, "z = y + [k]");
        ASSERT_GE(edit, 0);
        // y is 50 by now and k is 5, so the new line gives 55 only if both names lead to the live
        // line and source.
        EXPECT_EQ(scope->GetExpressionAccess(edit)->ConstantValue(), 55.0);
        const QStringList before = Texts(manager, 1);
        // This document does hold scope 1, so now the lines are replaced by their saved form.
        // Their order is kept, which is why the index in edit is still valid afterwards.
        SaveClearAndLoad(manager);
        EXPECT_EQ(Texts(manager, 1), before);
        EXPECT_EQ(manager->GetScopeContainer(1)->GetExpressionAccess(edit)->ConstantValue(), 55.0);
    }
    // The manager and its smoothed lines go while the maker is still registered. The fixture's own
    // DestroyInstance then finds nothing left to do.
    ZCalcManager::DestroyInstance();
    ZDataMakers::UnregisterSource(DataSourceType::DataCalculation);
}

// A document of the older rules holds smoothing spans that are even, below 5 or typed in any
// form: each line reads back with an odd span of 5 or more, shows and saves the span it computes
// with, and stays usable.
TEST_F(CalcManagerTest, SpansOfOlderDocumentsShowTheValueTheyComputeWith)
{
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    sensor->SetLongName(QStringLiteral("A"));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    // value is the number the document stores for the span, typed the form the user wrote it in,
    // and shown the text expected after loading.
    struct Case {
        const char* value;
        const char* typed;
        const char* shown;
    };
    // Spans below 5 become 5 and other even spans go up to the next odd number: 3 and 4 give 5, 6
    // gives 7, 10 gives 11 and 200 gives 201. The old typed form, such as 2e2, must not be shown
    // any more, since it no longer matches the value.
    const Case cases[] = {
        {"4", "04", "smooth(5,[A])"},      {"4", "+4", "smooth(5,[A])"},
        {"200", "2e2", "smooth(201,[A])"}, {"10", "10.0", "smooth(11,[A])"},
        {"6", "6", "smooth(7,[A])"},       {"3", "3", "smooth(5,[A])"},
    };
    QString lines;
    // Line k is the tree of zk = smooth(span,[A]). The first arg call fills both places of %1,
    // index and name, so every line has a name of its own; the second call fills %2 to %4 in one
    // pass, so inserted text is not searched for further markers.
    for (int k = 0; k < int(std::size(cases)); ++k)
        lines += QStringLiteral("<Expression Index=\"%1\"><ASTNode Type=\"27\" Name=\"z%1\">"
                                "<ASTNode Type=\"21\" Name=\"smooth\" FuncType=\"49\">"
                                "<ASTNode Type=\"25\" ArgSep=\",\"><ASTNode Type=\"1\" "
                                "Value=\"%2\" String=\"%3\"/><ASTNode Type=\"3\" Name=\"[A]\" "
                                "EUID=\"%4\"/></ASTNode></ASTNode></ASTNode></Expression>")
                     .arg(k)
                     .arg(QString::fromLatin1(cases[k].value), QString::fromLatin1(cases[k].typed),
                          sensor->GetEUID().toString());
    QDomDocument document;
    // The rules version is 1.0 here, while the other documents written out in these tests carry
    // 1.1.
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<CalculationManager><Container Scope=\"1\" Count=\"%1\" "
                       "RulesVersion=\"1.0\">%2</Container></CalculationManager>")
            .arg(std::size(cases))
            .arg(lines)));
    ZCalcManager* manager = Started();
    manager->Load(document.documentElement());

    ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
    ASSERT_NE(scope, nullptr);
    ASSERT_EQ(scope->GetCount(), int(std::size(cases)));
    for (int k = 0; k < int(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].typed);
        ZCalcParserLib::ICalculationExpressionAccess* line = scope->GetExpressionAccess(k);
        ASSERT_NE(line, nullptr);
        // Only the end is compared, because the text begins with the line's own name, z0 to z5,
        // and the assignment.
        EXPECT_TRUE(line->GetText(0).endsWith(QString::fromLatin1(cases[k].shown)))
            << line->GetText(0);
        EXPECT_LE(line->GetCode(), 1);
    }
    // What the lines show is what the next save writes and the next open reads.
    const QStringList shown = Texts(manager, 1);
    // The corrected spans must be stable: a second trip through a document may not move them
    // again, so 5 stays 5 and 201 stays 201.
    SaveClearAndLoad(manager);
    EXPECT_EQ(Texts(manager, 1), shown);
    ZCalcManager::DestroyInstance();
}

// A kept line whose source went before the document came reads as the same line typed now:
// its name is one of its scope, and it prints and saves as before.
TEST_F(CalcManagerTest, AKeptLineWhoseSourceWentReadsAsTypedAnew)
{
    // Both ways of deleting are covered, since the line must read the same whether or not the
    // deletion can be undone.
    for (const bool undoable : {false, true}) {
        SCOPED_TRACE(undoable);
        auto* constant = new ZExperimentalConstant(QUuid::createUuid(), true);
        constant->SetLongName(QStringLiteral("k"));
        ASSERT_EQ(constant->SetValue(ZDataValue(2.0)), 0u);
        ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(constant));
        ZCalcManager* manager = Started();
        ASSERT_EQ(Line(manager, "y = [k]*10"), 0);
        const QString typed = Texts(manager, 1).value(0);
        // The order matters: the line is bound to the source first, then the source goes, and only
        // then does the document come, so Load finds a line whose source can no longer be bound by
        // its id.
        ASSERT_TRUE(ZDataRepository::Instance()->DeleteDataSource(constant->GetEUID(), undoable));

        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<CalculationManager/>")));
        manager->Load(document.documentElement());
        ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
        ASSERT_EQ(scope->GetCount(), 1);
        // The same right side is typed after the load to serve as the measure for the kept line.
        ASSERT_EQ(Line(manager, "w = [k]*10"), 1);
        EXPECT_EQ(scope->GetExpressionAccess(0)->GetText(0), typed);
        // The test does not fix which code a missing source gives, only that the kept line and the
        // newly typed one agree.
        EXPECT_EQ(scope->GetExpressionAccess(0)->GetCode(),
                  scope->GetExpressionAccess(1)->GetCode());
        const QStringList before = Texts(manager, 1);
        SaveClearAndLoad(manager);
        EXPECT_EQ(Texts(manager, 1), before);
        // The next pass adds another constant that is also named k, so it starts with a new
        // manager that knows nothing of the old one.
        ZCalcManager::DestroyInstance();
    }
}

TEST_F(CalcManagerTest, LookupNamePrefersADataSourceToAFunction)
{
    ZCalcManager* manager = Started();
    const QUuid source = QUuid::createUuid();
    ZCalcParser* parser = manager->GetParser();
    // The same bracketed name is entered twice, here as a source and next as a function, so that
    // the look-up has to choose between them.
    ASSERT_TRUE(parser->Registry()->DataSources()->BindSourceSymbol("[sum]", source,
                                                                   ZCalcSymbolKind::Sensor));
    ASSERT_TRUE(parser->RegisterFunctionSymbol("[sum]", 39, 1, 0));

    // LookupName returns 1 for a data source, 4 for a function and 0 for an unknown name. Only the
    // output that fits the result is filled: for "[sum]" the function stays -1, although a
    // function of that name exists too.
    const struct {
        const char* name;
        int result;
        QUuid id;
        int function;
    } cases[] = {
        {"[sum]", 1, source, -1},
        {"sum", 4, QUuid(), 39},
        {"nothing", 0, QUuid(), -1},
    };
    for (const auto& c : cases) {
        QUuid id;
        int function = -1;
        EXPECT_EQ(manager->LookupName(QString::fromUtf8(c.name), id, function), c.result) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        EXPECT_EQ(function, c.function) << c.name;
    }
}

TEST_F(CalcManagerTest, AnExpressionForATokenWithoutSourceIsNoneAndMakesNoScope)
{
    ZCalcManager* manager = Started();
    // A default token names no source, so there is nothing to smooth.
    EXPECT_EQ(manager->ExpressionForSource(5, ZDataToken(), QUuid::createUuid()), nullptr);
    // The refusal must come before the scope is made, or a failed request would leave an empty
    // scope behind.
    EXPECT_FALSE(manager->HasSourceScope());
    // A source the binder does not know cannot be referenced either.
    const ZDataToken unknown(QUuid::createUuid(), QUuid(), 1000, -1);
    EXPECT_EQ(manager->ExpressionForSource(5, unknown, QUuid::createUuid()), nullptr);
}

TEST_F(CalcManagerTest, ASourcesColumnIsSmoothedInTheManagersOwnScope)
{
    ZDataMakers::RegisterSourceClass<TestSupport::FakeCalculationMeasurement>(
        DataSourceType::DataCalculation, [](const ZSourceRecipe& recipe) {
            return std::make_unique<TestSupport::FakeCalculationMeasurement>(recipe.id);
        });
    auto* sensor = new ZSensorMeasurement(QUuid::createUuid());
    sensor->SetLongName(QStringLiteral("A"));
    ASSERT_TRUE(ZDataRepository::Instance()->AddDataSource(sensor));
    ZCalcManager* manager = Started();

    const QUuid identity = QUuid::createUuid();
    // The identity passed in becomes the expression's own, and this is how a caller recognises the
    // line later.
    ZCalcParserLib::ICalculationExpressionAccess* smoothed =
        manager->ExpressionForSource(5, ZDataToken(sensor->GetEUID(), QUuid(), 1000, -1), identity);
    ASSERT_NE(smoothed, nullptr);
    EXPECT_TRUE(manager->HasSourceScope());
    EXPECT_EQ(smoothed->Identity(), identity);
    EXPECT_LE(smoothed->GetCode(), 1);
    EXPECT_EQ(smoothed->GetText(0), QStringLiteral("smooth(5,[A])"));
    // The user's scope knows nothing of it.
    EXPECT_EQ(manager->GetScopeContainer(1)->IndexOfSource(identity), -1);

    // The line is rebuilt in place: the checks below go through the same pointer and find the same
    // identity and position, with only the span changed from 5 to 9.
    manager->RebuildExpressionForSource(smoothed, 9);
    // GetPosition returns the line's index and writes its scope through the reference. Starting at
    // -1 makes sure that the 0 expected below was really written by the call.
    int scopeId = -1;
    const int line = smoothed->GetPosition(scopeId);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(scopeId, 0);
    EXPECT_EQ(smoothed->Identity(), identity);
    EXPECT_EQ(smoothed->GetText(0), QStringLiteral("smooth(9,[A])"));

    // The line and then the remaining scopes are cleared before the maker is unregistered. The
    // pointer in smoothed is not used after this.
    manager->RemoveExpressionOfSource(smoothed);
    manager->Clear();
    ZDataMakers::UnregisterSource(DataSourceType::DataCalculation);
}

TEST_F(CalcManagerTest, ScopeEditsOpenOnceAndCloseOnlyWhenOpen)
{
    ZCalcManager* manager = Started();
    // With no edit open, both ways of closing one must refuse and change nothing.
    EXPECT_FALSE(manager->CommitScopeEdit({}, nullptr));
    EXPECT_FALSE(manager->CancelScopeEdit());
    // Scope 7 does not exist. This failed call must not count as an open edit, or the valid one
    // below would be refused.
    EXPECT_FALSE(manager->BeginScopeEdit(7, true, true));

    ASSERT_GE(Line(manager, "1+2"), 0);
    ASSERT_TRUE(manager->BeginScopeEdit(1, true, true));
    // The edit works on scope 5, which starts with the lines of scope 1 and becomes the parser's
    // current scope.
    EXPECT_EQ(manager->AsParser()->GetCurrentScope(), 5);
    ASSERT_NE(manager->GetScopeContainer(5), nullptr);
    EXPECT_EQ(Texts(manager, 5).value(0), QStringLiteral("1+2"));
    // A second edit leaves the open one alone.
    EXPECT_FALSE(manager->BeginScopeEdit(1, false, true));
    EXPECT_EQ(manager->AsParser()->GetCurrentScope(), 5);
    EXPECT_EQ(Texts(manager, 5).value(0), QStringLiteral("1+2"));

    // Cancelling removes scope 5 and makes scope 1 current again, with its line as it was before
    // the edit.
    EXPECT_TRUE(manager->CancelScopeEdit());
    EXPECT_EQ(manager->GetScopeContainer(5), nullptr);
    EXPECT_EQ(manager->AsParser()->GetCurrentScope(), 1);
    EXPECT_FALSE(manager->CancelScopeEdit());
    EXPECT_EQ(Texts(manager, 1).value(0), QStringLiteral("1+2"));
}

TEST_F(CalcManagerTest, ACommitClosesTheEditAndGivesTheParserItsScopeBack)
{
    ZCalcManager* manager = Started();
    ASSERT_TRUE(manager->BeginScopeEdit(1, true, true));
    // The parser is called directly because Line() writes to scope 1, while an open edit takes its
    // lines in scope 5.
    ASSERT_GE(manager->AsParser()->ParseAndSet(QStringLiteral("3*4"), 5, 0, true, QUuid(),
                                               nullptr),
              0);
    EXPECT_TRUE(manager->CommitScopeEdit({}, nullptr));
    EXPECT_EQ(manager->GetScopeContainer(5), nullptr);
    EXPECT_EQ(manager->AsParser()->GetCurrentScope(), 1);
    // The line was typed into scope 5 only, so finding it in scope 1 shows that the commit carried
    // it over.
    EXPECT_TRUE(Texts(manager, 1).contains(QStringLiteral("3*4")));
    // The first commit closed the edit, so there is nothing left for a second one.
    EXPECT_FALSE(manager->CommitScopeEdit({}, nullptr));
}

TEST_F(CalcManagerTest, LocalizedTokensAddTheOtherLanguagesNamesAndTakeThemAwayAgain)
{
    {
        // The folder lives only within this block. The tokens are used after it is gone, so
        // loading must have read them completely.
        TestSupport::TempFolder folder;
        // The second row has no name in the first language's column and carries the same number,
        // 9019, so sumatoria becomes a further name for the function that suma names.
        ASSERT_TRUE(folder.Write(
            QStringLiteral("Strings/Lumetra_calc_tokens.txt"),
            TestSupport::Utf16StringFile({
                QStringLiteral("LanguagePairs\t0x09,0x01\t0x0a,0x03"),
                QStringLiteral("STR_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM\t 9019\tsum\tsuma"),
                QStringLiteral("STR_GR19_CALCULATOR_FUNCTION_TOKEN_STATISTICAL_SUM\t 9019\t\tsumatoria"),
            })));
        // The resource path is shared by the whole program. It is set back before the result is
        // checked, because a failing ASSERT leaves the test at once and would leave the path
        // pointing to a deleted folder.
        const QDir previous = GetResourcePath();
        SetResourcePath(QDir(folder.Path()));
        const bool loaded = ZResourceManager::LoadCalculatorTokens(QStringLiteral("Lumetra"));
        SetResourcePath(previous);
        ASSERT_TRUE(loaded);
    }
    ZCalcManager* manager = Started();
    // 0x0409 is the first pair of the file: 0x01 shifted left by 10 bits gives 0x0400, plus 0x09.
    // The names of the second column therefore belong to the other language.
    manager->FunctionTable()->SetLanguage(0x0409);
    ZCalcParser* parser = manager->GetParser();
    ASSERT_EQ(parser->LookupFunctionName("suma"), nullptr);

    manager->SetLocalizedTokenMode(true, true);
    EXPECT_TRUE(manager->LocalizedTokenMode());
    for (const char* alias : {"suma", "sumatoria"}) {
        const ZCalcSymbol* symbol = parser->LookupFunctionName(alias);
        ASSERT_NE(symbol, nullptr) << alias;
        // Both names lead to function 39, the same one that sum stands for.
        EXPECT_EQ(symbol->functionId, 39) << alias;
        // The language comes from the second pair of the file: 0x03 shifted left by 10 bits gives
        // 0x0c00, plus 0x0a makes 0x0c0a.
        EXPECT_EQ(symbol->languageId, 0x0c0a) << alias;
    }
    // Entering them again changes nothing.
    const int functions = parser->FunctionSymbols().Count();
    // The mode is already on, so the names must not be entered a second time; the unchanged count
    // shows it.
    manager->SetLocalizedTokenMode(true, true);
    EXPECT_EQ(parser->FunctionSymbols().Count(), functions);

    // Switching the mode off removes only the added names. The function itself stays and is still
    // found as sum.
    manager->SetLocalizedTokenMode(false, true);
    EXPECT_FALSE(manager->LocalizedTokenMode());
    EXPECT_EQ(parser->LookupFunctionName("suma"), nullptr);
    EXPECT_EQ(parser->LookupFunctionName("sumatoria"), nullptr);
    ASSERT_NE(parser->LookupFunctionName("sum"), nullptr);
    EXPECT_EQ(parser->LookupFunctionName("sum")->functionId, 39);
}

TEST_F(CalcManagerTest, ExpressionsAreFoundByTheirNameAndRestoredLinesAnnounced)
{
    ZCalcManager* manager = Started();
    const int line = Line(manager, "a = 1");
    ASSERT_GE(line, 0);
    ZCalcParserLib::ICalculationScopeContainer* scope = manager->GetScopeContainer(1);
    // The symbol must lead back to the very line that defines it, so the pointers are compared,
    // not the texts.
    EXPECT_EQ(manager->ExpressionBySymbol(scope->FindSymbol("a")), scope->GetExpressionAccess(line));
    EXPECT_EQ(manager->ExpressionBySymbol(nullptr), nullptr);
    // π is a constant and has no line behind it, so there is no expression to return.
    EXPECT_EQ(manager->ExpressionBySymbol(manager->GetScopeContainer(2)->FindSymbol("π")), nullptr);

    struct Listener : ZEventHandlerHost {
        void OnRestored(ZCalcParserLib::ICalculationManager*,
                        ZCalcParserLib::ZExpressionRestoredEventArgs& args)
        {
            expression = args.expression;
            identity = args.identity;
            value = args.value;
        }
        // The fields start empty, so what they hold after an event was put there by the handler.
        ZCalcParserLib::ICalculationExpressionAccess* expression = nullptr;
        QUuid identity;
        int value = 0;
    } listener;
    ZCalcParserLib::ICalculationExpressionAccess* restored = scope->GetExpressionAccess(line);
    manager->RaiseExpressionRestored(restored, 1); // nobody listens: nothing happens
    manager->restoredEvent.AddDelegate(&listener, &Listener::OnRestored);
    manager->RaiseExpressionRestored(nullptr, 1);
    EXPECT_EQ(listener.expression, nullptr);
    // The value differs from the 1 of the earlier calls, so a 7 in the listener can only come from
    // this one.
    manager->RaiseExpressionRestored(restored, 7);
    EXPECT_EQ(listener.expression, restored);
    EXPECT_EQ(listener.identity, restored->Identity());
    EXPECT_EQ(listener.value, 7);
}

TEST_F(CalcManagerTest, KeyedTextsAndTheTokenModeKeepWhatWasSet)
{
    ZCalcManager* manager = Started();
    // A key that was never set reads as empty text, and setting key 1 below must not affect key 0.
    EXPECT_EQ(manager->KeyedText(0), QString());
    manager->SetKeyedText(1, QStringLiteral("(run)"));
    EXPECT_EQ(manager->KeyedText(1), QStringLiteral("(run)"));
    EXPECT_EQ(manager->KeyedText(0), QString());

    // The mode is already off here, so switching it off again must not take any function name
    // away.
    const int functions = manager->GetParser()->FunctionSymbols().Count();
    manager->SetLocalizedTokenMode(false, true);
    EXPECT_FALSE(manager->LocalizedTokenMode());
    EXPECT_EQ(manager->GetParser()->FunctionSymbols().Count(), functions);
}

// An owner that brings one function name of its own and answers for one source.
class FakeOwner : public ZCalcParserLib::ICalculationExpressionOwner {
public:
    // kind is written before it is clear whether the input is this owner's, so a caller may use it
    // only when the result is true.
    bool HandlesInput(const QUuid& input, int& kind) override
    {
        kind = 7;
        return input == handled;
    }
    bool ResolveRunReference(const QString&, QUuid&) override { return false; }
    // This answers yes for any input. When the services refuse an unknown id, the refusal must
    // therefore come from HandlesInput.
    bool QueryInput(const QUuid&, int& state, bool& flag) override
    {
        state = 3;
        flag = true;
        return true;
    }
    bool FunctionNames(std::vector<ZCalcParserLib::ZCalcOwnerFunctionName>& names) override
    {
        // Counts the requests, so a test can tell whether registering the same owner again asks
        // for its names again.
        ++namesAsked;
        names.push_back({QStringLiteral("summe"), 39, 0x0407});
        names.push_back({QStringLiteral("sin"), 39, 0x0407}); // taken: left alone
        return true;
    }
    bool ClaimsSource(const QUuid& source) override { return source == handled; }

    // A newly made id that the repository cannot know, so an answer about it can only come from an
    // owner.
    QUuid handled = QUuid::createUuid();
    int namesAsked = 0;
};

// Answers for one source the repository does not hold: its unit "furlong" is 77, its data set
// "Run 2" (group 1, number 2) the one below; declines everything else.
class SourceOwner : public FakeOwner {
public:
    // Any other reference is declined and dataSetId left as it was.
    bool ResolveRunReference(const QString& reference, QUuid& dataSetId) override
    {
        if (reference != QLatin1String("Run 2"))
            return false;
        dataSetId = run;
        return true;
    }
    // State 2 and a false flag differ from the base class's 3 and true, so a result shows which
    // owner gave it. Unlike the base class, it accepts only its own source.
    bool QueryInput(const QUuid& input, int& state, bool& flag) override
    {
        state = 2;
        flag = false;
        return input == handled;
    }
    bool UnitOfSource(const QUuid& source, const QString& name, int& unit) override
    {
        unit = 77;
        return source == handled && name == QLatin1String("furlong");
    }
    // The counterpart of GroupOfDataSet: group 1, number 2 leads to run, and run leads back to 1
    // and 2. Both fill their outputs even when they decline.
    bool DataSetOfGroup(const QUuid& source, int group, int number, QUuid& dataSet) override
    {
        dataSet = run;
        return source == handled && group == 1 && number == 2;
    }
    bool GroupOfDataSet(const QUuid& source, const QUuid& dataSet, int& group,
                        int& number) override
    {
        group = 1;
        number = 2;
        return source == handled && dataSet == run;
    }

    QUuid run = QUuid::createUuid();
};

TEST_F(CalcManagerTest, OwnersAnswerForInputsAndBringFunctionNames)
{
    ZCalcManager* manager = Started();
    ZCalculationSupport::ICalculationServices* services = manager->GetCalculationServices();
    FakeOwner owner;
    int kind = 0;
    int state = 0;
    bool flag = false;
    // Asked before any owner is registered, so the positive answers further down are due to the
    // registration.
    EXPECT_FALSE(services->QueryOwnerInput(owner.handled, kind, state, flag));
    EXPECT_FALSE(services->IsClaimedByOwner(owner.handled));

    manager->RegisterExpressionOwner(&owner);
    // Registering the same owner twice must count once: the list keeps one entry and the names are
    // not asked for again.
    manager->RegisterExpressionOwner(&owner);
    EXPECT_EQ(manager->Owners().size(), 1u);
    EXPECT_EQ(owner.namesAsked, 1);
    const ZCalcSymbol* summe = manager->GetParser()->LookupFunctionName("summe");
    ASSERT_NE(summe, nullptr);
    EXPECT_EQ(summe->functionId, 39);
    // The owner offered "sin" for function 39. If that had replaced the existing entry, the
    // look-up would now give 39.
    EXPECT_NE(manager->GetParser()->LookupFunctionName("sin")->functionId, 39);

    EXPECT_TRUE(services->QueryOwnerInput(owner.handled, kind, state, flag));
    EXPECT_EQ(kind, 7);
    EXPECT_EQ(state, 3);
    EXPECT_TRUE(flag);
    EXPECT_FALSE(services->QueryOwnerInput(QUuid::createUuid(), kind, state, flag));
    EXPECT_TRUE(services->IsClaimedByOwner(owner.handled));
    EXPECT_FALSE(services->IsClaimedByOwner(QUuid::createUuid()));

    manager->UnregisterExpressionOwner(&owner);
    EXPECT_TRUE(manager->Owners().empty());
    // Unregistering takes back only the names the owner really brought: summe goes, while sin,
    // which was there before it, stays.
    EXPECT_EQ(manager->GetParser()->LookupFunctionName("summe"), nullptr);
    EXPECT_NE(manager->GetParser()->LookupFunctionName("sin"), nullptr);
}

// The repository look-ups reach the owners of the manager in force and of no other: none before
// it is made, its own list while it lives, none again once it is gone.
TEST_F(CalcManagerTest, LookUpsSeeTheOwnersOfTheManagerInForce)
{
    // Declared first and alive to the end of the test, so the owner outlasts the manager it is
    // registered with.
    SourceOwner owner;
    int32_t type = 0;
    EXPECT_TRUE(ExpressionOwners().empty());

    ZCalcManager* manager = Started();
    manager->RegisterExpressionOwner(&owner);
    // The addresses are compared, so the look-ups must use the manager's own list and not a copy
    // that could fall behind.
    EXPECT_EQ(&ExpressionOwners(), &manager->Owners());
    EXPECT_TRUE(SourceTypeOf(owner.handled, &type));
    EXPECT_EQ(type, 7);

    // The owner is still registered at this point. Its entry must go with the manager's list,
    // without a call to unregister it.
    ZCalcManager::DestroyInstance();
    EXPECT_TRUE(ExpressionOwners().empty());
    // Set back to 0 so that the check below shows that a failed look-up writes nothing.
    type = 0;
    EXPECT_FALSE(SourceTypeOf(owner.handled, &type));
    EXPECT_EQ(type, 0);

    // A second manager brings its own, empty, list.
    EXPECT_TRUE(Started()->Owners().empty());
    EXPECT_EQ(&ExpressionOwners(), &ZCalcManager::GetInstance()->Owners());
    EXPECT_FALSE(SourceTypeOf(owner.handled, &type));
}

// The repository does not hold every source a line may name: the owners answer for the others,
// in the order they registered, the first answer winning.
TEST_F(CalcManagerTest, OwnersAnswerForSourcesTheRepositoryDoesNotHold)
{
    ZCalcManager* manager = Started();
    SourceOwner second;
    // Declines every question and is registered ahead of second, so each answer must come from
    // passing on to the next owner. The overrides are private in this class, yet can still be
    // called through the interface, where access is checked against the base class.
    class Declining : public SourceOwner {
        bool HandlesInput(const QUuid&, int&) override { return false; }
        bool QueryInput(const QUuid&, int&, bool&) override { return false; }
        bool ResolveRunReference(const QString&, QUuid&) override { return false; }
        bool UnitOfSource(const QUuid&, const QString&, int&) override { return false; }
        bool DataSetOfGroup(const QUuid&, int, int, QUuid&) override { return false; }
        bool GroupOfDataSet(const QUuid&, const QUuid&, int&, int&) override { return false; }
    } first;
    // Made by hand and entered in no scope; its id is one that only second answers for.
    ZCalcSymbol symbol;
    symbol.name = "[Elsewhere]";
    symbol.kind = ZCalcSymbolKind::OtherSource;
    symbol.sourceId = second.handled;
    // The reference names its data set by group and number, not by id, so CollectSourceInputs
    // needs an owner to turn the pair into an id.
    ASTNode* reference = NewNode(ASTKind::Reference);
    reference->first.symbol = &symbol;
    reference->second.node = NewNode(ASTKind::Qualifier);
    reference->second.node->first.integer = -1;
    reference->second.node->second.node = NewNode(ASTKind::DataGroup);
    // Group 1 and number 2 are the one pair for which SourceOwner returns run.
    reference->second.node->second.node->first.integer = 1;
    reference->second.node->second.node->second.integer = 2;

    // The pass without owners comes first and fixes what each look-up gives when nobody answers:
    // false, 0, -1 or a null id.
    for (const bool registered : {false, true}) {
        SCOPED_TRACE(registered ? "owners registered" : "no owner");
        if (registered) {
            manager->RegisterExpressionOwner(&first);
            manager->RegisterExpressionOwner(&second);
        }
        int32_t type = 0;
        EXPECT_EQ(SourceTypeOf(second.handled, &type), registered);
        EXPECT_EQ(type, registered ? 7 : 0);
        // Starts as true, so the false expected in both passes must have been written by the call.
        bool flag = true;
        EXPECT_EQ(SourceDataSetInfo(second.handled, &flag), registered ? 2 : 0);
        EXPECT_FALSE(flag);
        EXPECT_EQ(UnitIdByName(&symbol, "furlong"), registered ? 77 : -1);
        // The owner writes 77 even for a unit it does not know and returns false. Getting -1 here
        // shows that the number is used only with a true result.
        EXPECT_EQ(UnitIdByName(&symbol, "league"), -1);
        EXPECT_EQ(DataSetIdByName(&symbol, "Run 2"), registered ? second.run : QUuid());
        int32_t group = 0;
        uint32_t number = 0;
        // The opposite direction: from the data set's id back to its group and number, which stay
        // 0 when nobody answers.
        EXPECT_EQ(DataSetGroupOf(second.handled, second.run, &group, &number), registered);
        EXPECT_EQ(group, registered ? 1 : 0);
        EXPECT_EQ(number, registered ? 2u : 0u);
        std::vector<ZCalcSourceInput> inputs;
        CollectSourceInputs({reference}, inputs);
        ASSERT_EQ(inputs.size(), 1u);
        // The source is listed as an input either way; without an owner only its data set stays
        // unknown.
        EXPECT_EQ(inputs[0].dataSetId, registered ? second.run : QUuid());
    }
    // Both owners are local to this test, while the manager lives until the fixture's destructor,
    // so it must not keep pointers to them.
    manager->UnregisterExpressionOwner(&first);
    manager->UnregisterExpressionOwner(&second);
    // The tree points to symbol, which belongs to the test, so it is freed while symbol still
    // exists.
    DeleteTree(reference);
}

} // namespace
