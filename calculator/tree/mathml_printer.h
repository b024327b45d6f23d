// The MathML form of an expression tree: a white-on-dark fragment for the program's own MathML
// views, or a standalone document in the MathML namespace for other applications. The printer
// builds an element tree; the writer escapes every text.
#pragma once

#include <QString>

class QUuid;
struct ExpressionPrinter;

namespace ZCalcMathMLFlags {
enum : int { TableRow = 1 << 12, WithResult = 1 << 13, Standalone = 1 << 14 };
}

int PrintMathML(ExpressionPrinter& printer, QString* text, const QUuid& sourceId, bool tableRow,
                bool withResult, bool standalone, const QString& padWidth = QString());
int PrintMathMLFlags(ExpressionPrinter& printer, QString* text, const QUuid& sourceId, int flags);
