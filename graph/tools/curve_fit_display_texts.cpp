// The curve-fit display's vocabulary: each fit type's name, formula, parameter descriptions,
// default initial values and result list, and the status texts. The texts are English; a
// subclass that shows translated texts replaces them itself.
#include "graph/tools/curve_fit_display_item.h"

#include "calculator/expressions/user_curve_fit_expression.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace {

// Supplies the texts and starting values that depend on the fit type, from constant tables and
// small builders, and stores them in the display's members. The name and formula come from a table
// indexed by type, while the parameter rows are picked by scanning a second table for the type.
// Rows and defaults share one numbering, the parameter's index in the model function, which need
// not be the order users see. The term count must be set before the formula is built, and the
// model function must exist before the defaults are, since it tells how many records there are. A
// user-defined fit takes its rows from its parsed formula instead.
struct CurveFitTypeText {
    const char* name;
    // Each %1 marks a place for the independent symbol: with symbol t, "m%1 + b" becomes "mt + b".
    const char* formula;
};

// By type; a null name leaves the name unchanged and the formula empty. The polynomial, sine
// series and user-defined formulas are built apart.
const CurveFitTypeText kCurveFitTypeTexts[] = {
    {"Proportional", "A%1"},
    {"Linear", "m%1 + b"},
    {"Quadratic", "A*%1^2 + B*%1 + C"},
    {"Polynomial", ""},
    {"Power", "(A * (%1-C)^n ) + b"},
    {"Inverse", "a/(%1-C) + b"},
    {"Inverse Square", "a/(%1-C)^2 + b"},
    {nullptr, ""},
    {"Natural Exponential", "(A * e^(-C(%1-D)) )+ B"},
    {"Natural Logarithm", "A * ln(B*(%1-C) ) + D"},
    {"Base 10 Exponential", "A*(10^(B*(%1-C)) + D"},
    {"Base 10 Logarithm", "A * log(B*(%1-C) ) + D"},
    {"Inverse Exponential", "A * ( 1-(e^(-C*(%1-D))) ) + B"},
    {"Sine", "A * sin(B*%1 - C) + D"},
    {"Sine Series", ""},
    {"Gaussian", "A + B*e^( -(%1-C)^2 / (2*D)^2 )"},
    {"UserDefined ", ""},
    {nullptr, ""},
    {"Cubic", "A + B*%1 + C*%1^2 + D*%1^3"},
    {"Normalized Gaussian", "A + B*e^( -(%1-C)^2 / (2*D)^2 )"},
    {"Damped", "A * sin(B*%1 - C) + D"},
    {"Weighted Linear", "m%1 + b"},
    {"Cosine Squared", "A * (cos(B*%1 + C))^2 + D"},
    {"Inverse", "a/(%1 + b"},
    {"Inverse Square", "a/%1^2 + b"},
};

// Picks the formula by term count, where terms include the constant: 3 gives formulas[2], "A +
// B*%1 + C*%1^2". The result still holds the %1 marks, which the caller replaces.
QString CurveFitPolynomialFormula(int terms)
{
    static const char* const formulas[] = {
        "y = A",
        "A + B*%1",
        "A + B*%1 + C*%1^2",
        "A + B*%1 + C*%1^2 + D*%1^3",
        "A + B*%1 + C*%1^2 + D*%1^3 + E*%1^4",
        "A + B*%1 + C*%1^2 + D*%1^3 + E*%1^4 + F*%1^5",
        "A + B*%1 + C*%1^2 + D*%1^3 + E*%1^4 + F*%1^5 + G*%1^6",
    };
    // Keeps the index within the seven entries; the bounds have to change together with the array
    // and with the largest term count users may set.
    if (terms >= 1 && terms <= 7)
        return QString::fromLatin1(formulas[terms - 1]);
    // Reached only for a count outside 1 to 7, such as 0.
    return QStringLiteral("A + B%1 + C%1^2 + D%1^3");
}

// Like the polynomial builder, returns a text that still holds the %1 marks.
QString CurveFitSineSeriesFormula(int terms)
{
    switch (terms) {
    case 1:
        return QStringLiteral("A0*sin(B0*%1 - C0) + D");
    case 2:
        return QStringLiteral("A0*sin(B0*%1 - C0) + A1*sin(B1*%1 - C1) + D");
    case 4:
        return QStringLiteral("A0*sin(B0*%1 - C0) + A1*sin(B1*%1 - C1) + A2*sin(B2*%1 - C2) + "
                              "A3*sin(B3*%1 - C3)+ D");
    // Three terms come here, and so does a count outside 1 to 4.
    default:
        return QStringLiteral("A0*sin(B0*%1 - C0) + A1*sin(B1*%1 - C1) + A2*sin(B2*%1 - C2) + D");
    }
}

// One parameter row of a fixed kind of fit.
struct CurveFitDescriptionRow {
    // Matched by value during a scan, so the rows of a kind need no fixed place in the table, only
    // the right order among themselves.
    int type;
    const char* abbreviation; // "X0" stands for the independent symbol's naught
    const char* description;
    // Index of the parameter in the model function's array. The linear fit lists the slope first
    // with index 1 and the intercept second with index 0, because the polynomial model behind it
    // keeps its constant term first.
    int modelIndex;
};

// The parameter rows of the fixed kinds of fit, each kind's rows in the order users see them. The
// user-defined fit takes its rows from its formula.
const CurveFitDescriptionRow kCurveFitDescriptionRows[] = {
    {CurveFitDisplayProportional, "A", "Proportional A", 1},
    {CurveFitDisplayLinear, "m", "Slope", 1},
    {CurveFitDisplayLinear, "b", "Y Intercept", 0},
    {CurveFitDisplayQuadratic, "A", "Quadratic A", 2},
    {CurveFitDisplayQuadratic, "B", "Quadratic B", 1},
    {CurveFitDisplayQuadratic, "C", "Quadratic C", 0},
    {CurveFitDisplayPolynomial, "A", "Polynomial A", 0},
    {CurveFitDisplayPolynomial, "B", "Polynomial B", 1},
    {CurveFitDisplayPolynomial, "C", "Polynomial C", 2},
    {CurveFitDisplayPolynomial, "D", "Polynomial D", 3},
    {CurveFitDisplayPolynomial, "E", "Polynomial E", 4},
    {CurveFitDisplayPolynomial, "F", "Polynomial F", 5},
    {CurveFitDisplayPolynomial, "G", "Polynomial G", 6},
    {CurveFitDisplayPolynomial, "H", "Polynomial H", 7},
    {CurveFitDisplayPower, "A", "Power A", 1},
    {CurveFitDisplayPower, "X0", "Power XNaught", 2},
    {CurveFitDisplayPower, "B", "Power B", 0},
    {CurveFitDisplayPower, "n", "Power n", 3},
    {CurveFitDisplayInverse, "A", "Inverse A", 1},
    {CurveFitDisplayInverse, "X0", "Inverse XNaught", 2},
    {CurveFitDisplayInverse, "B", "Inverse B", 0},
    {CurveFitDisplayInverseSquare, "A", "Inverse Square A", 1},
    {CurveFitDisplayInverseSquare, "X0", "Inverse Square XNaught", 2},
    {CurveFitDisplayInverseSquare, "B", "Inverse Square B", 0},
    {CurveFitDisplayInverseNth, "A", "Inverse Nth A", 1},
    {CurveFitDisplayInverseNth, "X0", "Inverse Nth XNaught", 2},
    {CurveFitDisplayInverseNth, "B", "Inverse Nth B", 0},
    {CurveFitDisplayInverseNth, "n", "Power n", 3},
    {CurveFitDisplayNaturalExponential, "A", "Natural Exponent A", 1},
    {CurveFitDisplayNaturalExponential, "B", "Natural Exponent B", 2},
    {CurveFitDisplayNaturalExponential, "YNaught", "Natural Exponent YNaught", 0},
    {CurveFitDisplayNaturalLogarithm, "A", "Natural Logarithm A", 0},
    {CurveFitDisplayNaturalLogarithm, "B", "Natural Logarithm B", 1},
    {CurveFitDisplayNaturalLogarithm, "X0", "Natural Logarithm XNaught", 2},
    {CurveFitDisplayNaturalLogarithm, "C", "Natural Logarithm C", 3},
    {CurveFitDisplayBase10Exponential, "A", "Base 10 Exponential A", 1},
    {CurveFitDisplayBase10Exponential, "B", "Base 10 Exponential B", 2},
    {CurveFitDisplayBase10Exponential, "C", "Base 10 Exponential C", 0},
    {CurveFitDisplayBase10Logarithm, "A", "Base 10 Logarithm A", 0},
    {CurveFitDisplayBase10Logarithm, "B", "Base 10 Logarithm B", 1},
    {CurveFitDisplayBase10Logarithm, "X0", "Base 10 Logarithm XNaught", 2},
    {CurveFitDisplayBase10Logarithm, "C", "Base 10 Logarithm C", 3},
    {CurveFitDisplayInverseExponential, "A", "Inverse Exponential A", 1},
    {CurveFitDisplayInverseExponential, "B", "Inverse Exponential B", 2},
    {CurveFitDisplayInverseExponential, "X0", "Inverse Exponential XNaught", 3},
    {CurveFitDisplayInverseExponential, "C", "Inverse Exponential C", 0},
    {CurveFitDisplaySine, "A", "Sine A", 1},
    {CurveFitDisplaySine, "Omega", "Sine Omega", 2},
    {CurveFitDisplaySine, "Phi", "Sine Phi", 3},
    {CurveFitDisplaySine, "D", "Sine D", 0},
    {CurveFitDisplaySineSeries, "B", "Sine B", 0},
    {CurveFitDisplaySineSeries, "A1", "Sine A1", 1},
    {CurveFitDisplaySineSeries, "Omega1", "Sine Omega1", 2},
    {CurveFitDisplaySineSeries, "Phi1", "Sine Phi1", 3},
    {CurveFitDisplaySineSeries, "A2", "Sine A2", 4},
    {CurveFitDisplaySineSeries, "Omega2", "Sine Omega2", 5},
    {CurveFitDisplaySineSeries, "Phi2", "Sine Phi2", 6},
    {CurveFitDisplaySineSeries, "A3", "Sine A3", 7},
    {CurveFitDisplaySineSeries, "Omega3", "Sine Omega3", 8},
    {CurveFitDisplaySineSeries, "Phi3", "Sine Phi3", 9},
    {CurveFitDisplaySineSeries, "A4", "Sine A4", 10},
    {CurveFitDisplaySineSeries, "Omega4", "Sine Omega4", 11},
    {CurveFitDisplaySineSeries, "Phi4", "Sine Phi4", 12},
    {CurveFitDisplayGaussian, "A", "Gaussian A", 0},
    {CurveFitDisplayGaussian, "X0", "Gaussian XNaught", 1},
    {CurveFitDisplayGaussian, "B", "Gaussian B", 2},
    {CurveFitDisplayGaussian, "YNaught", "Gaussian YNaught", 3},
    {CurveFitDisplayCubic, "A", "Polynomial A", 0},
    {CurveFitDisplayCubic, "B", "Polynomial B", 1},
    {CurveFitDisplayCubic, "C", "Polynomial C", 2},
    {CurveFitDisplayCubic, "D", "Polynomial D", 3},
    {CurveFitDisplayNormalizedGaussian, "X0", "Normalize Gaussian XNaught", 0},
    {CurveFitDisplayNormalizedGaussian, "YNaught", "Normalize Gaussian YNaught", 1},
    {CurveFitDisplayNormalizedGaussian, "Sigma", "Normalize Gaussian Sigma", 2},
    {CurveFitDisplayDamped, "A", "Damped Sine A", 0},
    {CurveFitDisplayDamped, "B", "Damped Sine B", 1},
    {CurveFitDisplayDamped, "Omega", "Damped Sine Omega", 2},
    {CurveFitDisplayDamped, "Phi", "Damped Sine Phi", 3},
    {CurveFitDisplayDamped, "C", "Damped Sine C", 4},
    {CurveFitDisplayCosineSquared, "A", "Cosine Squared A", 1},
    {CurveFitDisplayCosineSquared, "Omega", "Cosine Squared Omega", 2},
    {CurveFitDisplayCosineSquared, "Phi", "Cosine Squared Phi", 3},
    {CurveFitDisplayCosineSquared, "C", "Cosine Squared C", 0},
    {CurveFitDisplayInverseNoShift, "A", "Inverse A", 1},
    {CurveFitDisplayInverseNoShift, "B", "Inverse B", 0},
    {CurveFitDisplayInverseSquareNoShift, "A", "Inverse Square A", 1},
    {CurveFitDisplayInverseSquareNoShift, "B", "Inverse Square B", 0},
};

// The kind whose rows a kind shows: the weighted linear fit shows the linear fit's.
int CurveFitDescriptionRowsType(int type)
{
    // The row table has no entries of its own for the weighted linear kind, so without this
    // mapping its description list would be empty.
    return type == CurveFitDisplayWeightedLinear ? CurveFitDisplayLinear : type;
}

// A default: model index = value, and whether the record is also locked.
struct CurveFitDefault {
    // Same numbering as CurveFitDescriptionRow::modelIndex; SetDefaultParameters uses it directly
    // as an index into m_defaultParameters.
    int modelIndex;
    double value;
    // Becomes the record's fixed flag, which holds the parameter at its value during the fit.
    bool locked;
};

using CurveFitDefaults = std::initializer_list<CurveFitDefault>;

// Returns the starting values of a kind, ordered by model index. An initializer_list only points
// at its elements, so each list has to be static: the array behind a plain local one would be gone
// once the function returned.
CurveFitDefaults CurveFitDefaultValues(int type)
{
    static const CurveFitDefaults none = {};
    switch (type) {
    // The model is a polynomial of two terms. Locking its constant at 0 leaves A*x, a line through
    // the origin.
    case CurveFitDisplayProportional: {
        static const CurveFitDefaults values = {{0, 0.0, true}, {1, 1.0, false}};
        return values;
    }
    // Slope 1 and intercept 0, so the fit starts from y = x.
    case CurveFitDisplayLinear:
    case CurveFitDisplayWeightedLinear: {
        static const CurveFitDefaults values = {{0, 0.0, false}, {1, 1.0, false}};
        return values;
    }
    // The two kinds share numbers, not meaning. For the quadratic, index 2 is A, giving a start of
    // x^2; for the normalized Gaussian it is Sigma, with centre and offset at 0.
    case CurveFitDisplayQuadratic:
    case CurveFitDisplayNormalizedGaussian: {
        static const CurveFitDefaults values = {{0, 0.0, false}, {1, 0.0, false}, {2, 1.0, false}};
        return values;
    }
    // Index 3 is the exponent n, which starts at 3; the others start at 0.
    case CurveFitDisplayPower: {
        static const CurveFitDefaults values = {
            {0, 0.0, false}, {1, 0.0, false}, {2, 0.0, false}, {3, 3.0, false}};
        return values;
    }
    // Index 2 is the shift. Starting it at -0.1 keeps the pole of a/(x-C) off x = 0, where the
    // start then gives 1/0.1 = 10 instead of a division by zero.
    case CurveFitDisplayInverse:
    case CurveFitDisplayInverseSquare: {
        static const CurveFitDefaults values = {{0, 0.0, false}, {1, 1.0, false}, {2, -0.1, false}};
        return values;
    }
    // Unlike the two inverse kinds above, the shift at index 2 is locked at 0, while the power at
    // index 3 starts at 3 and is free.
    case CurveFitDisplayInverseNth: {
        static const CurveFitDefaults values = {
            {0, 0.0, false}, {1, 1.0, false}, {2, 0.0, true}, {3, 3.0, false}};
        return values;
    }
    case CurveFitDisplayNaturalExponential: {
        static const CurveFitDefaults values = {{0, 0.0, false}, {1, 1.0, false}, {2, 0.1, false}};
        return values;
    }
    // Index 3 is the added constant C, locked at 0 so that it stays out of the fit unless it is
    // unlocked.
    case CurveFitDisplayNaturalLogarithm: {
        static const CurveFitDefaults values = {
            {0, 1.0, false}, {1, 1.0, false}, {2, 0.0, false}, {3, 0.0, true}};
        return values;
    }
    case CurveFitDisplayBase10Exponential: {
        static const CurveFitDefaults values = {{0, 0.0, false}, {1, 1.0, false}, {2, 1.0, false}};
        return values;
    }
    // Locks the added constant as the natural logarithm does, but starts A at 0 and B at 0.1.
    case CurveFitDisplayBase10Logarithm: {
        static const CurveFitDefaults values = {
            {0, 0.0, false}, {1, 0.1, false}, {2, 0.0, false}, {3, 0.0, true}};
        return values;
    }
    // The locked index 3 is the shift here, not an added constant; that one is index 0 and stays
    // free.
    case CurveFitDisplayInverseExponential: {
        static const CurveFitDefaults values = {
            {0, 0.0, false}, {1, 0.0, false}, {2, 0.1, false}, {3, 0.0, true}};
        return values;
    }
    // Offset 0, amplitude 1, frequency 1 and phase 0: the start is sin(x) for one kind and
    // cos(x)^2 for the other.
    case CurveFitDisplaySine:
    case CurveFitDisplayCosineSquared: {
        static const CurveFitDefaults values = {
            {0, 0.0, false}, {1, 1.0, false}, {2, 1.0, false}, {3, 0.0, false}};
        return values;
    }
    case CurveFitDisplayGaussian: {
        static const CurveFitDefaults values = {
            {0, 1.0, false}, {1, 1.0, false}, {2, 1.0, false}, {3, 0.0, false}};
        return values;
    }
    case CurveFitDisplayDamped: {
        static const CurveFitDefaults values = {
            {0, 0.0, false}, {1, 1.0, false}, {2, 1.0, false}, {3, 0.0, false}, {4, 0.0, false}};
        return values;
    }
    // These kinds use the same models as their shifted counterparts, so the shift at index 2 still
    // exists. It is locked at 0, and the row table leaves it out, so users see only A and B.
    case CurveFitDisplayInverseNoShift:
    case CurveFitDisplayInverseSquareNoShift: {
        static const CurveFitDefaults values = {{0, 0.0, false}, {1, 1.0, false}, {2, 0.0, true}};
        return values;
    }
    // Polynomial and cubic fits end up here; with an empty list their records keep the general
    // start of 1.
    default:
        return none;
    }
}

} // namespace

// Turns a status number into its text by using it directly as an index, so the array has to follow
// the numbering of the status values and end with the one for CurveFitDisplayInProgress. Numbers
// on either side of that range are caught first: a negative one means cancelled, a larger one
// gives UNDEFINED.
QString ZCurveFitDisplayItem::StatusText(int status)
{
    static const char* const texts[] = {"SUCCESS_CONVERGENCE",
                                        "SUCCESS_SUM_SQUARES_SMALL",
                                        "SUCCESS_ERROR_SMALL",
                                        "SUCCESS_SUM_AND_ERROR_SMALL",
                                        "FAIL_ORTHO",
                                        "FAIL_MAX_ITERATONS",
                                        "FAIL_SUM_SQUARES_UNDERFLOW",
                                        "FAIL_ERROR_UNDERFLOW",
                                        "FAIL_ORTHO_UNDERFLOW",
                                        "FAIL_MEMORY",
                                        "INVALID_INPUT",
                                        "ERROR_USER",
                                        "IN_PROGRESS"};
    if (status < 0)
        return QStringLiteral("USER_CANCELED");
    if (status > CurveFitDisplayInProgress)
        return QStringLiteral("UNDEFINED");
    return QString::fromLatin1(texts[status]);
}

void ZCurveFitDisplayItem::BuildStandardNameAndFormula()
{
    // The range tests have to come first, since they guard the table lookup in the last one. A
    // type without a name keeps the previous m_name but loses its formula.
    if (m_type < 0 || m_type > CurveFitDisplayTypeLast || !kCurveFitTypeTexts[m_type].name) {
        m_formula.clear();
        m_formulaCopy.clear();
        return;
    }
    m_name = QString::fromLatin1(kCurveFitTypeTexts[m_type].name);
    QString formula;
    // Both builders read m_termCount, so SetCurveFitType and SetTermCount set it before they have
    // the texts built.
    if (m_type == CurveFitDisplayPolynomial)
        formula = CurveFitPolynomialFormula(m_termCount);
    else if (m_type == CurveFitDisplaySineSeries)
        formula = CurveFitSineSeriesFormula(m_termCount);
    else
        formula = QString::fromLatin1(kCurveFitTypeTexts[m_type].formula);
    formula.replace(QStringLiteral("%1"), m_independentSymbol, Qt::CaseSensitive);
    m_formula = formula;
    // The copy follows each text built here, but Restore changes m_formula alone, so the two may
    // differ after a document is read.
    m_formulaCopy = formula;
}

// Replaces the texts as they are, without filling in %1. BuildStandardNameAndFormula writes the
// same three members, so a call to this has to come after it to last.
void ZCurveFitDisplayItem::SetDisplayTexts(const QString& name, const QString& formula)
{
    m_name = name;
    m_formula = formula;
    m_formulaCopy = formula;
}

// Fixed kinds always report success; a user-defined fit reports whether SetUserExpression took the
// template formula.
bool ZCurveFitDisplayItem::BuildNameAndFormula()
{
    if (m_type != CurveFitDisplayUserDefined) {
        BuildStandardNameAndFormula();
        return true;
    }
    m_name = QString::fromLatin1(kCurveFitTypeTexts[CurveFitDisplayUserDefined].name);
    m_formula = UserFormulaTemplate();
    m_formula.replace(QStringLiteral("%1"), m_independentSymbol, Qt::CaseSensitive);
    m_formulaCopy = m_formula;
    // When the type is being set, the function for the new user-defined fit does not exist yet at
    // this point. CreateFitFunction passes m_formula to SetUserExpression again once it has made
    // one.
    return SetUserExpression(m_formula, !m_loading);
}

// Rebuilds the list from nothing, so it can be called again after a change of type, terms or
// symbol. A type without rows ends with an empty list.
void ZCurveFitDisplayItem::BuildParameterDescriptions()
{
    m_descriptions.clear();
    if (m_type == CurveFitDisplayUserDefined) {
        BuildUserParameterDescriptions();
        return;
    }
    // Rows marked X0 are named after the current symbol: t gives tNaught.
    const QString naught = m_independentSymbol + QStringLiteral("Naught");
    const int rowsType = CurveFitDescriptionRowsType(m_type);
    // The scan takes all rows of the kind whatever the term count. A polynomial therefore has
    // eight rows, A to H, even with five terms, and GetParameterCount returns the term count for
    // it instead of the list's size.
    for (const CurveFitDescriptionRow& row : kCurveFitDescriptionRows) {
        if (row.type != rowsType)
            continue;
        const QString abbreviation =
            qstrcmp(row.abbreviation, "X0") == 0 ? naught : QString::fromLatin1(row.abbreviation);
        m_descriptions.append({abbreviation, QString::fromLatin1(row.description), row.modelIndex});
    }
}

// Appends to the list its caller has just cleared; without access to a parsed expression the list
// stays empty.
void ZCurveFitDisplayItem::BuildUserParameterDescriptions()
{
    ZCalcParserLib::IUserCurveFitExpressionAccess* access = GetUserExpressionAccess();
    if (!access)
        return;
    QStringList names;
    access->ParameterNames(true, names);
    // Taking the smaller of the two counts keeps names.at(i) in range should they disagree.
    const int count = std::min(access->ParameterCount(true), int(names.size()));
    for (int i = 0; i < count; ++i) {
        // The independent variable gets no row, but the others keep their positions. For names a,
        // x, b with x independent, the rows are a with index 0 and b with index 2.
        if (i == m_independentIndex)
            continue;
        m_descriptions.append({names.at(i), QString(), i});
    }
}

// Lays out the results with value 0 and marked invalid. Linear kinds get three, other kinds two,
// and no fit or an unknown type none. Save and RestoreParameters go by this order.
void ZCurveFitDisplayItem::BuildResultDescriptions()
{
    m_results.clear();
    if (m_type == CurveFitDisplayNone || m_type < 0 || m_type > CurveFitDisplayTypeLast)
        return;
    if (m_type == CurveFitDisplayLinear || m_type == CurveFitDisplayWeightedLinear)
        m_results.append({QStringLiteral("Regression"), QStringLiteral("r"), 0.0, false});
    m_results.append({QStringLiteral("Mean Squared Error"), QStringLiteral("MSE"), 0.0, false});
    m_results.append(
        {QStringLiteral("Root Mean Squared Error"), QStringLiteral("Root MSE"), 0.0, false});
}

// A user-defined fit takes its defaults from its formula (SetUserExpression).
void ZCurveFitDisplayItem::SetDefaultParameters()
{
    if (m_type == CurveFitDisplayUserDefined)
        return;
    m_defaultParameters.clear();
    if (!m_function)
        return;
    // Every record starts at 1 and is marked as a guess, so a parameter that the lists below do
    // not mention still has a usable start.
    m_defaultParameters.assign(m_function->GetParameterCount(), CurveFitParameter());
    for (CurveFitParameter& record : m_defaultParameters) {
        record.value = 1.0;
        record.guess = true;
    }
    if (m_type == CurveFitDisplaySineSeries) {
        const std::size_t terms = std::size_t(std::max(m_termCount, 0));
        // A series needs one offset and three values per term, so two terms take 7 records. If the
        // model has fewer, the general start of 1 stays rather than writing past the end.
        if (m_defaultParameters.size() < 3 * terms + 1)
            return;
        m_defaultParameters[0].value = 0.0;
        // Each term takes amplitude, frequency and phase in turn: for k = 1 these are records 4, 5
        // and 6, the indices of A2, Omega2 and Phi2 in the row table.
        for (std::size_t k = 0; k < terms; ++k) {
            m_defaultParameters[3 * k + 1].value = 1.0;
            m_defaultParameters[3 * k + 2].value = 1.0;
            m_defaultParameters[3 * k + 3].value = 0.0;
        }
        return;
    }
    const CurveFitDefaults defaults = CurveFitDefaultValues(m_type);
    // Comparing sizes is enough to bound the indices only because each list numbers its entries
    // from 0 without gaps; a list that skipped an index could pass this test and still write past
    // the end.
    if (m_defaultParameters.size() < defaults.size())
        return;
    for (const CurveFitDefault& value : defaults) {
        CurveFitParameter& record = m_defaultParameters[std::size_t(value.modelIndex)];
        record.value = value.value;
        // A default can add a lock but does not clear one that the record already has.
        record.fixed = record.fixed || value.locked;
    }
}
