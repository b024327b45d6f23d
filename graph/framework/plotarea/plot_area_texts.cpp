// The plot area's texts that depend on an argument: curve-fit names and offset commands.
#include "graph/framework/plotarea/plot_area_texts.h"

namespace {

// By fit type; the trailing blanks belong to the texts.
const char* const CurveFitNames[] = {
    "ZPA CurvefitProportionalFit ",
    "ZPA CurvefitLinearFit ",
    "ZPA CurvefitQuadraticFit ",
    "ZPA CurvefitPolynomialFit ",
    "ZPA CurvefitPowerFit ",
    "ZPA CurvefitInverseFit ",
    "ZPA CurvefitInverseSquareFit ",
    "ZPA CurvefitInverseNth ",
    "ZPA CurvefitNaturalExponentialFit ",
    "ZPA CurvefitNaturalLogarithmicFit ",
    "ZPA CurvefitBase10ExponentialFit ",
    "ZPA CurvefitBase10LogarithmicFit ",
    "ZPA CurvefitInverseExponential ",
    "ZPA CurvefitSineFit ",
    "ZPA CurvefitSineSeries ",
    "ZPA CurvefitGaussian ",
    "ZPA CurvefitUserDefined ",
    "",
    "ZPA CubicFit ",
    "ZPA CurveFitNormalizedGaussian ",
    "ZPA CurveFitDampedSine ",
    "ZPA CurveFitWeightedLinear ",
    "ZPA CurveFitCosineSquared",
    "ZPA CurvefitInverseFitNoXOffset ",
    "ZPA CurvefitInverseSquareFitNoXOffset ",
};

// The text for axes 0, 1 or 2; `other` for any other value.
QString OffsetText(int axes, const char* both, const char* dependent, const char* independent,
                   const QString& other = QString())
{
    // Callers pass their three texts in the order of the axes codes. For a value such as 3 the
    // result is `other`, a null string unless the caller gives one.
    switch (axes) {
    case 0:
        return QString::fromLatin1(both);
    case 1:
        return QString::fromLatin1(dependent);
    case 2:
        return QString::fromLatin1(independent);
    default:
        return other;
    }
}

} // namespace

QString ZPlotAreaUITextProvider::CurveFitNameText(int fitType) const
{
    const int count = int(sizeof(CurveFitNames) / sizeof(CurveFitNames[0]));
    // The count follows the table, so a name appended there is reachable at once. With 25 entries
    // the valid types are 0 to 24; type 17 is in range but its text is empty, so callers see an
    // empty string for it as for -1 or 25.
    if (fitType < 0 || fitType >= count)
        return QString();
    return QString::fromLatin1(CurveFitNames[fitType]);
}

QString ZPlotAreaUITextProvider::IncrementOffsetText(int axes) const
{
    // No fallback is passed, so an unknown axes value gives an empty command text.
    return OffsetText(axes, "ZPA Increment Both Dependent and Independent Offsets",
                      "ZPA Increment Dependent Offset", "ZPA Increment Independent Offset");
}

// The one offset text with a visible fallback: any value other than 0, 1 or 2 gives the
// "Unexpected Axis" text instead of an empty string.
QString ZPlotAreaUITextProvider::RemoveOffsetText(int axes) const
{
    return OffsetText(axes, "ZPA Remove Both Dependent and Independent Offsets",
                      "ZPA Remove Dependent Offset", "ZPA Remove Independent Offset",
                      QStringLiteral("ZPA Unexpected Axis for Offset"));
}

QString ZPlotAreaUITextProvider::SetOffsetText(int axes) const
{
    // The marker is returned unfilled, in all three texts; an unknown axes value gives an empty
    // string with no marker to fill.
    return OffsetText(axes, "ZPA Set Both Offsets to %1", "ZPA Set Dependent Offset to %1",
                      "ZPA Set Independent Offset to %1");
}

// Differs from IncrementOffsetText only for axes 0, where the wording is shorter; the texts for 1
// and 2 are the same.
QString ZPlotAreaUITextProvider::IncrementOffsetShortText(int axes) const
{
    return OffsetText(axes, "ZPA Increment Both Offsets", "ZPA Increment Dependent Offset",
                      "ZPA Increment Independent Offset");
}
