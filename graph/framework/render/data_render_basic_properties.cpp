// The appearance record of renderers: defaults, names, the effective colour and the saved form.
#include "graph/framework/render/data_render_basic_properties.h"

#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>

namespace {

// Save writes this element name and Restore searches for it. With a changed name Restore would
// find nothing in documents already saved and leave all settings as they are.
const QString BasicPropertiesTag = QStringLiteral("ZTwoDimensionDataRenderBasicProperties");
// Spelled out with the prefix that BasicAttribute adds, because the colour helpers are given the
// whole name.
const QString BaseColorTag = QStringLiteral("ZTDDRBPBaseColor");

// Save and Restore both build their attribute names here, so the short names passed in must agree
// between the two: "Active" is stored as "ZTDDRBPActive".
QString BasicAttribute(const char* name)
{
    return QStringLiteral("ZTDDRBP") + QLatin1String(name);
}

// An alpha from a stored opacity, which a document may hold out of range.
int OpacityToAlpha(double opacity)
{
    // Negated so that NaN gives 0 along with zero and negative values; converting a NaN to int
    // would be undefined.
    if (!(opacity > 0.0))
        return 0;
    // The upper limit is applied before the conversion, so a huge value cannot overflow the int.
    // 300 gives 255, and 127.9 is cut to 127.
    return int(std::min(opacity, 255.0));
}

// A missing attribute reads as an empty string and gives 0, as does text that is not a whole
// number. Callers that must tell a missing value from a stored 0 have to test for the attribute
// first.
int ReadInt(const QDomElement& element, const char* name)
{
    return element.attribute(BasicAttribute(name)).toInt();
}

// Any number but 0 counts as true, while a word such as "true" reads as 0 and so as false. Save
// therefore writes 1 and 0.
bool ReadFlag(const QDomElement& element, const char* name)
{
    return ReadInt(element, name) != 0;
}

// A missing or unreadable attribute gives 0.0, just as in ReadInt.
double ReadDouble(const QDomElement& element, const char* name)
{
    return element.attribute(BasicAttribute(name)).toDouble();
}

} // namespace

// The active colour starts as black; the 235 grey is what GetEffectiveColor returns for an
// inactive renderer under strategy 1. All three colours start opaque.
ZDataRenderBasicProperties::ZDataRenderBasicProperties()
    : BaseColor(Qt::black), InactiveColor(235, 235, 235, 255), MidColor(200, 200, 200, 255)
{
}

ZDataRenderBasicProperties::~ZDataRenderBasicProperties() = default;

QString ZDataRenderBasicProperties::GetPropertyName(int id) const
{
    // The position in the table is the property's number less one: 1 is "ZTDDR_ShowRenderer" and
    // 38 is "ZTDDR_LockRenderer". A name put in the middle would shift every number after it, so
    // new names belong at the end.
    static const char* const names[] = {"ZTDDR_ShowRenderer",
                                        "ZTDDR_BaseColor",
                                        "ZTDDR_LineStyle",
                                        "ZTDDR_Active",
                                        "ZTDDR_ColorChoiceStrategy",
                                        "ZTDDR_ShowConnectingLines",
                                        "ZTDDR_ConnectingLineStyle",
                                        "ZTDDR_LineThicknessSetting",
                                        "ZTDDR_UseSolidLine",
                                        "ZTDDR_ShowDataPoints",
                                        "ZTDDR_DataPointSize",
                                        "ZTDDR_ShowDataSymbol",
                                        "ZTDDR_DataSymbolSize",
                                        "ZTDDR_ApplyMasterOpacity",
                                        "ZTDDR_MasterOpacity",
                                        "ZTDDR_AntialiasedDrawing",
                                        "ZTDDR_ShowSelectedStatistics",
                                        "ZTDDR_ShowMinimumStatistic",
                                        "ZTDDR_ShowMaximumStatistic",
                                        "ZTDDR_ShowMeanStatistic",
                                        "ZTDDR_ShowStandardDeviationStatistic",
                                        "ZTDDR_ShowStandardDeviationStatisticGradient",
                                        "ZTDDR_ShowModeStatistic",
                                        "ZTDDR_ShowMedianStatistic",
                                        "ZTDDR_StatisticsOpacity",
                                        "ZTDDR_ShowNonTimeIndependentStatistics",
                                        "ZTDDR_DataSmoothingSpan",
                                        "ZTDDR_IndependentOffset",
                                        "ZTDDR_DependentOffset",
                                        "ZTDDR_ZTDDR_ShowUncertainty",
                                        "ZTDDR_ShowIndependentUncertainty",
                                        "ZTDDR_ShowDependentUncertainty",
                                        "ZTDDR_ZTDDR_ShowAreaUnderCurve",
                                        "ZTDDR_DataPointAppearance",
                                        "ZTDDR_ShowHeadOfDataWhenRecording",
                                        "ZTDDR_UseBlackForConnectingLine",
                                        "ZTDDR_FillDescenderOrRectangle",
                                        "ZTDDR_LockRenderer"};
    constexpr int count = int(sizeof(names) / sizeof(names[0]));
    // Numbers start at 1, so 0, negative numbers and those past the table get the name for no
    // property instead of reading outside the array.
    if (id < 1 || id > count)
        return QStringLiteral("ZTDDR_NoneSelected");
    return QLatin1String(names[id - 1]);
}

// The field is written before the hook is called, so an override can read the new value from it.
// The hook runs even when the value stays the same; the setters below work in the same way.
void ZDataRenderBasicProperties::SetShowRenderer(bool show)
{
    ShowRenderer = show;
    OnShowRendererChanged();
}

void ZDataRenderBasicProperties::SetLockRenderer(bool lock)
{
    LockRenderer = lock;
    OnLockRendererChanged();
}

void ZDataRenderBasicProperties::SetFont(const QFont& font)
{
    m_font = font;
    OnFontChanged();
}

void ZDataRenderBasicProperties::SetShowCurveFits(bool show)
{
    ShowCurveFits = show;
    OnShowCurveFitsChanged();
}

// An active renderer uses its base colour, an inactive one what its strategy makes of it. Without
// master opacity, an active renderer keeps the alpha stored in the base colour. The result is a
// copy, so BaseColor itself does not change.
QColor ZDataRenderBasicProperties::GetEffectiveColor() const
{
    QColor colour = BaseColor;
    if (Active) {
        if (ApplyMasterOpacity)
            colour.setAlpha(OpacityToAlpha(MasterOpacity));
        return colour;
    }
    switch (ColorChoiceStrategy) {
    // Replaces the colour altogether; master opacity, where applied, still sets the alpha.
    case 1:
        colour = InactiveColor;
        if (ApplyMasterOpacity)
            colour.setAlpha(OpacityToAlpha(MasterOpacity));
        break;
    case 2:
        // Keeps the hue but fades it to half the master opacity: 200 gives an alpha of 100. The
        // lower limit of 1 keeps an alpha above 0 even for an opacity of 0. Without master opacity
        // the alpha is fixed at 80.
        colour.setAlpha(ApplyMasterOpacity ? OpacityToAlpha(std::max(1.0, MasterOpacity * 0.5))
                                           : 80);
        break;
    // Any other strategy leaves the base colour as it is, and master opacity is not applied to it.
    default:
        break;
    }
    return colour;
}

void ZDataRenderBasicProperties::SetDataSymbol(const ZDataSymbol& symbol)
{
    SymbolRenderer = ZDataSymbolRenderer(symbol);
    // The symbol takes this record's size, whatever size it came with; the hook runs afterwards,
    // so it sees the final symbol.
    SymbolRenderer.symbol.SetSize(DataSymbolSize);
    OnDataSymbolChanged();
}

void ZDataRenderBasicProperties::SetStatisticsOpacity(double opacity)
{
    if (opacity > 1.0)
        StatisticsOpacity = 1.0;
    else if (opacity <= 0.0)
        StatisticsOpacity = 0.05;
    else
        StatisticsOpacity = opacity;
    OnStatisticsOpacityChanged();
}

// Writes all settings as attributes of one new element, with the base colour handed to its own
// helper. A setting added here needs its counterpart in Restore under the same short name.
void ZDataRenderBasicProperties::Save(QDomNode& parent) const
{
    // The element has to be created by the document that owns the parent, so that it can be
    // appended to it.
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(BasicPropertiesTag);
    if (element.isNull())
        return;
    // Written as 1 or 0 because ReadFlag parses a whole number.
    const auto flag = [&element](const char* name, bool value) {
        element.setAttribute(BasicAttribute(name), value ? 1 : 0);
    };
    const auto number = [&element](const char* name, int value) {
        element.setAttribute(BasicAttribute(name), value);
    };
    const auto real = [&element](const char* name, double value) {
        element.setAttribute(BasicAttribute(name), value);
    };

    element.setAttribute(BasicAttribute("UsageName"), UsageName);
    XmlWriteColorElement(element, BaseColorTag, BaseColor);
    number("LineStyle", LineStyle);
    flag("ShowRenderer", ShowRenderer);
    flag("LockRenderer", LockRenderer);
    flag("ShowCurveFits", ShowCurveFits);
    flag("Active", Active);
    number("ColorChoiceStrategy", ColorChoiceStrategy);
    flag("ShowConnectingLines", ShowConnectingLines);
    number("ConnectingLineStyle", ConnectingLineStyle);
    number("LineThicknessSetting", LineThicknessSetting);
    flag("UseSolidLine", UseSolidLine);
    flag("ShowDataPoints", ShowDataPoints);
    number("DataPointSize", DataPointSize);
    flag("ShowDataSymbol", ShowDataSymbol);
    number("DataSymbolSize", DataSymbolSize);
    flag("ApplyMasterOpacity", ApplyMasterOpacity);
    real("MasterOpacity", MasterOpacity);
    flag("AntialiasedDrawing", AntialiasedDrawing);
    flag("ShowSelectedStatistics", ShowSelectedStatistics);
    flag("ShowMinimumStatistic", ShowMinimumStatistic);
    flag("ShowMaximumStatistic", ShowMaximumStatistic);
    flag("ShowMeanStatistic", ShowMeanStatistic);
    flag("ShowStandardDeviationStatistic", ShowStandardDeviationStatistic);
    flag("ShowStandardDeviationStatisticGradient", ShowStandardDeviationStatisticGradient);
    flag("ShowModeStatistic", ShowModeStatistic);
    flag("ShowMedianStatistic", ShowMedianStatistic);
    real("StatisticsOpacity", StatisticsOpacity);
    // Restore has always read this flag under the singular name; without it the setting was
    // lost on every save.
    flag("ShowNonTimeIndependentStatistic", ShowNonTimeIndependentStatistics);
    // Stored under a name that differs from the field's; Restore reads the same one, so both must
    // change together.
    number("SmoothingPointCount", DataSmoothingSpan);
    real("IndependentOffset", IndependentOffset);
    real("DependentOffset", DependentOffset);
    flag("ShowUncertainty", ShowUncertainty);
    flag("ShowIndependentUncertainty", GetShowIndependentUncertainty());
    flag("ShowDependentUncertainty", GetShowDependentUncertainty());
    flag("ShowAreaUnderCurve", ShowAreaUnderCurve);
    number("DataPointAppearance", DataPointAppearance);
    // The last two flags are written by the shared helper and not by the lambda above, so Restore
    // has to read them with XmlReadBool and not with ReadFlag.
    XmlWriteBool(element, BasicAttribute("UseBlackForConnectingLine"), UseBlackForConnectingLine);
    XmlWriteBool(element, BasicAttribute("FillDescenderOrRectangle"), FillDescenderOrRectangle);
    // Attached only once it is filled. A second save into the same parent would add another
    // element, and Restore reads the first one it finds.
    parent.appendChild(element);
}

// Fills the record from the first matching child and calls the change hooks on the way. A hook
// called early still sees the old values of the settings read after it.
void ZDataRenderBasicProperties::Restore(const QDomNode& parent)
{
    const QDomElement element = parent.firstChildElement(BasicPropertiesTag);
    // Without the element nothing is changed and no hook runs.
    if (element.isNull())
        return;

    UsageName = element.attribute(BasicAttribute("UsageName"));
    // Cleared first, so the read starts from an invalid colour and not from the one held before.
    BaseColor = QColor();
    XmlReadColorElement(element, BaseColorTag, BaseColor);
    OnBaseColorChanged();

    const auto present = [&element](const char* name) {
        return element.hasAttribute(BasicAttribute(name));
    };
    // These three keep their current value when the attribute is missing, where ReadFlag alone
    // would turn them off. They go through the setters, so the hooks run at once, before line
    // style, activity and the rest are read.
    if (present("ShowRenderer"))
        SetShowRenderer(ReadFlag(element, "ShowRenderer"));
    if (present("LockRenderer"))
        SetLockRenderer(ReadFlag(element, "LockRenderer"));
    if (present("ShowCurveFits"))
        SetShowCurveFits(ReadFlag(element, "ShowCurveFits"));

    // From here on most settings are read without a test for presence, so a missing attribute sets
    // 0 or false in place of the current value.
    LineStyle = ReadInt(element, "LineStyle");
    Active = ReadFlag(element, "Active");
    ColorChoiceStrategy = ReadInt(element, "ColorChoiceStrategy");
    ShowConnectingLines = ReadFlag(element, "ShowConnectingLines");
    ConnectingLineStyle = ReadInt(element, "ConnectingLineStyle");
    LineThicknessSetting = ReadInt(element, "LineThicknessSetting");
    UseSolidLine = ReadFlag(element, "UseSolidLine");
    ShowDataPoints = ReadFlag(element, "ShowDataPoints");
    // A missing or empty size keeps the current one, because reading it would give a size of 0. A
    // stored "0" is still taken.
    if (!element.attribute(BasicAttribute("DataPointSize")).isEmpty())
        DataPointSize = ReadInt(element, "DataPointSize");
    if (!element.attribute(BasicAttribute("DataSymbolSize")).isEmpty())
        DataSymbolSize = ReadInt(element, "DataSymbolSize");
    ShowDataSymbol = ReadFlag(element, "ShowDataSymbol");
    ApplyMasterOpacity = ReadFlag(element, "ApplyMasterOpacity");
    MasterOpacity = ReadDouble(element, "MasterOpacity");
    AntialiasedDrawing = ReadFlag(element, "AntialiasedDrawing");

    // Each statistics hook runs directly after its own flag: when the one for the minimum is
    // called, the flag for the maximum still holds its value from before the restore.
    ShowSelectedStatistics = ReadFlag(element, "ShowSelectedStatistics");
    OnShowSelectedStatisticsChanged();
    ShowMinimumStatistic = ReadFlag(element, "ShowMinimumStatistic");
    OnShowMinimumStatisticChanged();
    ShowMaximumStatistic = ReadFlag(element, "ShowMaximumStatistic");
    OnShowMaximumStatisticChanged();
    ShowMeanStatistic = ReadFlag(element, "ShowMeanStatistic");
    OnShowMeanStatisticChanged();
    ShowStandardDeviationStatistic = ReadFlag(element, "ShowStandardDeviationStatistic");
    OnShowStandardDeviationStatisticChanged();
    ShowStandardDeviationStatisticGradient =
        ReadFlag(element, "ShowStandardDeviationStatisticGradient");
    OnShowStandardDeviationStatisticGradientChanged();
    ShowModeStatistic = ReadFlag(element, "ShowModeStatistic");
    OnShowModeStatisticChanged();
    ShowMedianStatistic = ReadFlag(element, "ShowMedianStatistic");
    OnShowMedianStatisticChanged();
    StatisticsOpacity = ReadDouble(element, "StatisticsOpacity");
    ShowNonTimeIndependentStatistics = ReadFlag(element, "ShowNonTimeIndependentStatistic");
    OnShowNonTimeIndependentStatisticsChanged();

    DataSmoothingSpan = ReadInt(element, "SmoothingPointCount");
    IndependentOffset = ReadDouble(element, "IndependentOffset");
    DependentOffset = ReadDouble(element, "DependentOffset");
    ShowUncertainty = ReadFlag(element, "ShowUncertainty");
    OnShowUncertaintyChanged();
    SetShowIndependentUncertainty(ReadFlag(element, "ShowIndependentUncertainty"));
    SetShowDependentUncertainty(ReadFlag(element, "ShowDependentUncertainty"));
    ShowAreaUnderCurve = ReadFlag(element, "ShowAreaUnderCurve");
    OnShowAreaUnderCurveChanged();
    // Held back until the span and both offsets are read, so that each of these three hooks sees
    // the restored values of all three.
    OnDataSmoothingSpanChanged();
    OnIndependentOffsetChanged();
    OnDependentOffsetChanged();

    // Unlike the sizes above, a missing appearance falls back to 0 and does not keep the current
    // one.
    DataPointAppearance = 0;
    if (present("DataPointAppearance"))
        DataPointAppearance = ReadInt(element, "DataPointAppearance");

    // Reset because the helper reads into the variable it is given; the starting value is then
    // false and not the setting held before. The flag below is treated alike.
    UseBlackForConnectingLine = false;
    XmlReadBool(element, BasicAttribute("UseBlackForConnectingLine"), UseBlackForConnectingLine);
    FillDescenderOrRectangle = false;
    XmlReadBool(element, BasicAttribute("FillDescenderOrRectangle"), FillDescenderOrRectangle);

    // Active was set much earlier, but its hook comes last, so an override finds the whole record
    // restored.
    OnActiveChanged();
}
