// Printing expression trees as the user typed them: the spacing of the typed text recorded in
// the nodes after parsing, the state of one printing run that every printer shares, and the
// plain infix printer.
#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

struct ASTNode;
class ZCalcSymbol;

// What printers ask outside the tree. The calculation manager fills these; until then a unit
// comes from the repository's source and the other texts are empty.
struct ZCalcPrinterServices {
    // The unit name of a source's unit id; empty when unknown.
    std::function<QString(const QUuid& source, int32_t unit)> unitText;
    // The name of the run of a source with that data group and number; empty when unknown.
    std::function<QString(const QUuid& source, int32_t group, uint32_t number)> runText;
    // The calculator manager's keyed texts (1: the current run).
    std::function<QString(int key)> keyedText;
};

// The process-wide lookups; set on the GUI thread before printing.
ZCalcPrinterServices& PrinterServices();

struct ExpressionPrinter {
    ExpressionPrinter(const ASTNode* root, bool decimalComma, double result = 0.0,
                      bool richText = false, bool omitTarget = false,
                      bool showRunQualifier = false, bool byIdentity = false,
                      bool noUnitRunForm = false);

    bool richText;
    bool standaloneMath = false;
    bool omitTarget;
    bool showRunQualifier;
    bool byIdentity;
    bool noUnitRunForm;
    bool decimalComma;
    QChar separator;
    bool inErrorStyle = false;
    bool directionMarks = true;
    bool rightToLeft;
    const ASTNode* root;
    double result;
    // The last evaluation that gave result: its status and value kind (no result: status 1).
    int resultStatus = 1;
    uint32_t resultKind = 0;
    QString output;

    // U+200F right to left, else U+200E.
    QChar Mark() const;
    // U+200F where directions are marked in right-to-left text, else nothing.
    QString RightToLeftMark() const;
};

// Stores in the nodes' layout bytes how many characters stood before each token of the text;
// false when a token is missing (the bytes stored so far stay). `typed` maps symbols to the
// reference text as the user typed it.
bool RecordLayout(ASTNode* root, const std::string& text,
                  const std::map<const ZCalcSymbol*, std::string>& typed);

QString PrintInfix(ExpressionPrinter& printer);
// The infix text as HTML spans, the parts in error in red; every text from the tree is escaped.
QString PrintRichText(ExpressionPrinter& printer);

// The text of a reference node: its name, quoted as needed, with unit and run when qualified.
QString ReferenceText(const ExpressionPrinter& printer, const ASTNode* reference);
QString RichReferenceText(const ExpressionPrinter& printer, const ASTNode* reference);
// Whether a juxtaposition (or a product, for MathML) needs a space between its operands.
bool ImplicitSpaceRequiredFor(const ASTNode* node);
// The exponent of a superscript power as superscript characters.
QString SuperscriptText(const char* text);
// The typed form of a binary operator's kind ("+", "<>", ...); null for the other kinds.
const char* OperatorToken(uint32_t kind);
// The name of the function a call node (plain, scope or transform call) calls.
std::string FunctionNameOf(const ASTNode* node);
