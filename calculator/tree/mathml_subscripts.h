// Names with subscripts in MathML: "a_1" and "a₁" write 1 as a subscript of a.
#pragma once

#include <QString>

class MmlBuilder;

bool HasSubscriptDigit(const QString& text);
// Runs of underscores become one; a run before subscript digits goes, unless a subscript digit
// stands before it.
QString NormaliseUnderscores(const QString& text);
// The name as msub elements wherever an underscore or subscript digits stand in it.
void WriteSubscriptedName(MmlBuilder& out, const QString& text);
