// The appearance record of renderers: property names, the effective colour, the statistics
// opacity clamp, the saved form and what a sparse document restores.
#include "foundation/xml_helpers.h"
#include "graph/framework/plotarea/plot_area_appearance_control.h"
#include "graph/framework/render/data_render_basic_properties.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>
#include <QStringList>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Every hook the restore path calls, in order.
class RecordingProperties : public ZDataRenderBasicProperties {
public:
    // The hooks record nothing but a short tag, in call order. The tests can then compare the
    // whole list, look at its first and last entries, or check that a tag is absent.
    void OnBaseColorChanged() override { hooks << "colour"; }
    void OnShowRendererChanged() override { hooks << "show"; }
    void OnLockRendererChanged() override { hooks << "lock"; }
    void OnActiveChanged() override { hooks << "active"; }
    void OnShowNonTimeIndependentStatisticsChanged() override { hooks << "non-time"; }
    void OnDataSymbolChanged() override { hooks << "symbol"; }
    void OnStatisticsOpacityChanged() override { hooks << "opacity"; }
    QStringList hooks;
};

// The caller supplies the document, so the returned element still belongs to a living one. Save
// puts its own element beneath the owner, which is why callers search for a child or hand the
// owner itself to Restore.
QDomElement SavedElement(const ZDataRenderBasicProperties& properties, QDomDocument& document)
{
    QDomElement owner = document.createElement(QStringLiteral("Owner"));
    document.appendChild(owner);
    properties.Save(owner);
    return owner;
}

// Ids 30 and 33 carry the prefix twice, and that spelling is what the lookup has to return. Id 39
// has no name here although a property command accepts it as the curve fits flag, so it gets the
// same fallback as 0 and a negative id.
TEST(RenderBasicProperties, PropertyNamesIncludeTheDoubledPrefixesAndNoneSelected)
{
    const ZDataRenderBasicProperties properties;
    const struct {
        int id;
        const char* name;
    } cases[] = {{1, "ZTDDR_ShowRenderer"},
                 {2, "ZTDDR_BaseColor"},
                 {15, "ZTDDR_MasterOpacity"},
                 {30, "ZTDDR_ZTDDR_ShowUncertainty"},
                 {33, "ZTDDR_ZTDDR_ShowAreaUnderCurve"},
                 {38, "ZTDDR_LockRenderer"},
                 {39, "ZTDDR_NoneSelected"},
                 {0, "ZTDDR_NoneSelected"},
                 {-4, "ZTDDR_NoneSelected"}};
    for (const auto& c : cases)
        EXPECT_EQ(properties.GetPropertyName(c.id), QLatin1String(c.name)) << c.id;
}

// Master opacity is an alpha from 0 to 255, not a percentage: 25 gives alpha 25. An inactive
// renderer depends on the strategy. 0 keeps the opaque base colour even with master opacity on, 1
// turns it to grey 235 with the full master alpha, and 2 keeps the colour but fades it to alpha
// 80, or to half the master opacity. Half of 25 is 12 after rounding down, while half of 1 is held
// at 1 so the colour does not vanish.
TEST(RenderBasicProperties, EffectiveColourFollowsActivityStrategyAndMasterOpacity)
{
    const struct {
        bool active;
        int strategy;
        bool master;
        double opacity;
        QColor expected;
    } cases[] = {
        {true, 2, false, 25.0, QColor(10, 20, 30, 255)},
        {true, 2, true, 25.0, QColor(10, 20, 30, 25)},
        {false, 1, false, 25.0, QColor(235, 235, 235, 255)},
        {false, 1, true, 40.0, QColor(235, 235, 235, 40)},
        {false, 2, false, 25.0, QColor(10, 20, 30, 80)},
        {false, 2, true, 25.0, QColor(10, 20, 30, 12)},
        {false, 2, true, 1.0, QColor(10, 20, 30, 1)},
        {false, 0, true, 25.0, QColor(10, 20, 30, 255)},
        // A document's opacity out of range is held to the alpha scale.
        {true, 2, true, 1e300, QColor(10, 20, 30, 255)},
        {true, 2, true, std::numeric_limits<double>::quiet_NaN(), QColor(10, 20, 30, 0)},
    };
    for (const auto& c : cases) {
        ZDataRenderBasicProperties properties;
        // The base colour is opaque, so an expected alpha other than 255 comes from the effective
        // colour calculation and not from the input.
        properties.BaseColor = QColor(10, 20, 30);
        properties.Active = c.active;
        properties.ColorChoiceStrategy = c.strategy;
        properties.ApplyMasterOpacity = c.master;
        properties.MasterOpacity = c.opacity;
        EXPECT_EQ(properties.GetEffectiveColor(), c.expected)
            << c.active << " " << c.strategy << " " << c.master << " " << c.opacity;
    }
}

// The lower limit is 0.05 rather than 0, so 0.0 and -3.0 both end there, while 2.0 comes down to
// 1.0. The hook runs exactly once per call, also when the given value had to be clamped.
TEST(RenderBasicProperties, StatisticsOpacityIsHeldBetweenFiveHundredthsAndOne)
{
    const struct {
        double given;
        double stored;
    } cases[] = {{2.0, 1.0}, {0.0, 0.05}, {-3.0, 0.05}, {0.5, 0.5}, {1.0, 1.0}};
    for (const auto& c : cases) {
        RecordingProperties properties;
        properties.SetStatisticsOpacity(c.given);
        EXPECT_DOUBLE_EQ(properties.StatisticsOpacity, c.stored) << c.given;
        EXPECT_EQ(properties.hooks, QStringList{"opacity"});
    }
}

TEST(RenderBasicProperties, SaveAndRestoreKeepEveryPropertyIncludingNonTimeStatistics)
{
    // Many values differ from what a new record holds, such as a hidden renderer, an inactive
    // state and a master opacity of 99.5 instead of 25. A property lost on the way would then come
    // back as its default or as zero and fail its check.
    ZDataRenderBasicProperties saved;
    saved.UsageName = QStringLiteral("Temperature");
    saved.BaseColor = QColor(1, 2, 3, 4);
    saved.LineStyle = 3;
    saved.ShowRenderer = false;
    saved.LockRenderer = true;
    saved.ShowCurveFits = true;
    saved.Active = false;
    saved.ColorChoiceStrategy = 1;
    saved.LineThicknessSetting = 4;
    saved.UseSolidLine = false;
    saved.DataPointSize = 7;
    saved.DataSymbolSize = 21;
    saved.ApplyMasterOpacity = true;
    saved.MasterOpacity = 99.5;
    saved.ShowMinimumStatistic = true;
    saved.ShowMeanStatistic = false;
    saved.StatisticsOpacity = 0.25;
    saved.ShowNonTimeIndependentStatistics = true;
    saved.DataSmoothingSpan = 5;
    saved.IndependentOffset = -1.5;
    saved.DependentOffset = 2.25;
    saved.ShowDependentUncertainty = true;
    saved.ShowAreaUnderCurve = true;
    saved.DataPointAppearance = 2;
    saved.UseBlackForConnectingLine = true;
    saved.FillDescenderOrRectangle = true;

    QDomDocument document;
    const QDomElement owner = SavedElement(saved, document);
    const QDomElement element =
        owner.firstChildElement(QStringLiteral("ZTwoDimensionDataRenderBasicProperties"));
    ASSERT_FALSE(element.isNull());
    // The raw attributes are checked because a round trip alone would still pass if Save and
    // Restore changed their format together. Flags are written in two ways, as 1 or 0 and as the
    // word TRUE, and this attribute name ends in the singular although the field is plural.
    EXPECT_EQ(element.attribute(QStringLiteral("ZTDDRBPShowNonTimeIndependentStatistic")),
              QStringLiteral("1"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZTDDRBPUseBlackForConnectingLine")),
              QStringLiteral("TRUE"));
    EXPECT_EQ(element.attribute(QStringLiteral("ZTDDRBPActive")), QStringLiteral("0"));

    RecordingProperties restored;
    // Restore receives the owner and finds the properties element beneath it, the mirror image of
    // Save.
    restored.Restore(owner);
    EXPECT_EQ(restored.UsageName, QStringLiteral("Temperature"));
    // The alpha of 4 has to survive along with the three colour channels.
    EXPECT_EQ(restored.BaseColor, QColor(1, 2, 3, 4));
    EXPECT_EQ(restored.LineStyle, 3);
    EXPECT_FALSE(restored.ShowRenderer);
    EXPECT_TRUE(restored.LockRenderer);
    EXPECT_TRUE(restored.ShowCurveFits);
    EXPECT_FALSE(restored.Active);
    EXPECT_EQ(restored.ColorChoiceStrategy, 1);
    EXPECT_EQ(restored.LineThicknessSetting, 4);
    EXPECT_FALSE(restored.UseSolidLine);
    EXPECT_EQ(restored.DataPointSize, 7);
    EXPECT_EQ(restored.DataSymbolSize, 21);
    EXPECT_DOUBLE_EQ(restored.MasterOpacity, 99.5);
    EXPECT_TRUE(restored.ShowMinimumStatistic);
    EXPECT_FALSE(restored.ShowMeanStatistic);
    EXPECT_DOUBLE_EQ(restored.StatisticsOpacity, 0.25);
    EXPECT_TRUE(restored.ShowNonTimeIndependentStatistics);
    EXPECT_EQ(restored.DataSmoothingSpan, 5);
    EXPECT_DOUBLE_EQ(restored.IndependentOffset, -1.5);
    EXPECT_DOUBLE_EQ(restored.DependentOffset, 2.25);
    EXPECT_TRUE(restored.GetShowDependentUncertainty());
    // The dependent flag was saved as true, so this shows that it does not spill over into the
    // independent one.
    EXPECT_FALSE(restored.GetShowIndependentUncertainty());
    EXPECT_TRUE(restored.ShowAreaUnderCurve);
    EXPECT_EQ(restored.DataPointAppearance, 2);
    EXPECT_TRUE(restored.UseBlackForConnectingLine);
    EXPECT_TRUE(restored.FillDescenderOrRectangle);
    // The colour first, the renderer's final refresh last.
    ASSERT_FALSE(restored.hooks.isEmpty());
    EXPECT_EQ(restored.hooks.first(), QStringLiteral("colour"));
    EXPECT_EQ(restored.hooks.last(), QStringLiteral("active"));
    EXPECT_TRUE(restored.hooks.contains(QStringLiteral("non-time")));
}

// An element that is present but lacks attributes is not the same as a missing element. Absent
// attributes overwrite most values with zero or false, even where a new record holds true, while
// the two sizes and the shown and locked flags stay as they were.
TEST(RenderBasicProperties, SparseElementReadsZeroNotDefaultsAndKeepsSizesAndSetterFlags)
{
    QDomDocument document;
    QDomElement owner = document.createElement(QStringLiteral("Owner"));
    document.appendChild(owner);
    owner.appendChild(
        document.createElement(QStringLiteral("ZTwoDimensionDataRenderBasicProperties")));

    RecordingProperties properties;
    // These values are set before restoring so that a kept value can be told from an overwritten
    // one. The black line flag starts as true for the opposite reason: it has to fall to false.
    properties.DataPointSize = 9;
    properties.DataSymbolSize = 17;
    properties.LockRenderer = true;
    properties.UseBlackForConnectingLine = true;
    properties.Restore(owner);

    EXPECT_FALSE(properties.Active);
    EXPECT_FALSE(properties.ShowDataPoints);
    EXPECT_FALSE(properties.UseSolidLine);
    EXPECT_FALSE(properties.ShowConnectingLines);
    EXPECT_FALSE(properties.AntialiasedDrawing);
    EXPECT_FALSE(properties.ShowMeanStatistic);
    EXPECT_FALSE(properties.ShowUncertainty);
    EXPECT_EQ(properties.LineStyle, 0);
    EXPECT_EQ(properties.ColorChoiceStrategy, 0);
    EXPECT_EQ(properties.LineThicknessSetting, 0);
    EXPECT_DOUBLE_EQ(properties.MasterOpacity, 0.0);
    EXPECT_FALSE(properties.UseBlackForConnectingLine);
    EXPECT_EQ(properties.DataPointSize, 9);
    EXPECT_EQ(properties.DataSymbolSize, 17);
    EXPECT_TRUE(properties.ShowRenderer);
    EXPECT_TRUE(properties.LockRenderer);
    // A missing colour gives an invalid QColor, not the black of a new record.
    EXPECT_FALSE(properties.BaseColor.isValid());
    // The shown flag stays true because nothing sets it: its hook is not called at all.
    EXPECT_FALSE(properties.hooks.contains(QStringLiteral("show")));

    // Without the element nothing changes.
    QDomElement empty = document.createElement(QStringLiteral("Empty"));
    // With no properties element, Restore changes nothing and calls no hook. Active therefore
    // stays true here, whereas the empty element above turned it to false.
    RecordingProperties untouched;
    untouched.Restore(empty);
    EXPECT_TRUE(untouched.Active);
    EXPECT_EQ(untouched.BaseColor, QColor(Qt::black));
    EXPECT_TRUE(untouched.hooks.isEmpty());
}

// The shape and colour come from the given symbol, but its size is replaced by DataSymbolSize. A
// symbol built elsewhere thus cannot change the size chosen for the renderer.
TEST(RenderBasicProperties, NewSymbolTakesTheSymbolSizeOfTheProperties)
{
    RecordingProperties properties;
    properties.DataSymbolSize = 21;
    ZDataSymbol symbol(3);
    symbol.SetColor(qRgb(0, 0, 255));
    properties.SetDataSymbol(symbol);
    EXPECT_EQ(properties.SymbolRenderer.symbol.Shape(), 3);
    EXPECT_EQ(properties.SymbolRenderer.symbol.Color(), qRgb(0, 0, 255));
    EXPECT_EQ(properties.SymbolRenderer.symbol.Size(), 21);
    EXPECT_EQ(properties.hooks, QStringList{"symbol"});
}

// The hook reads the font back through the getter, so it records the new size only if the font is
// stored before the hook is called.
class RecordingAppearance : public ZPlotAreaAppearanceControl {
public:
    void OnFontChanged() override { fontPointSize = GetAppearanceFont().pointSize(); }
    int fontPointSize = 0;
};

TEST(PlotAreaAppearanceControl, DefaultsAndTheFontHook)
{
    RecordingAppearance appearance;
    EXPECT_TRUE(appearance.GetShowIndependentAxis());
    // The count is an exclusive upper bound, so valid flag indices run from 0 to one less than it.
    for (int i = 0; i < ZPlotAreaAppearanceControl::FurtherDisplayFlagCount; ++i)
        EXPECT_TRUE(appearance.GetDisplayFlag(i));
    EXPECT_EQ(appearance.GetAppearanceColor(0), QColor(Qt::cyan));
    EXPECT_EQ(appearance.GetAppearanceColor(1), QColor(Qt::lightGray));
    EXPECT_EQ(appearance.GetAppearanceColor(2), QColor(Qt::black));

    QFont font;
    font.setPointSize(17);
    appearance.SetFont(font);
    EXPECT_EQ(appearance.fontPointSize, 17);
    appearance.SetShowIndependentAxis(false);
    EXPECT_FALSE(appearance.GetShowIndependentAxis());
}

} // namespace
