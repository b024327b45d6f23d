// The appearance record of everything that draws data on a graph (the renderers, the
// single-value renderer and the plot area's template for new renderers): thirty-nine numbered
// properties, their saved form and the hooks through which the owner reacts to a change.
#pragma once

#include "foundation/data_token.h"
#include "graph/framework/render/data_symbol_renderer.h"

#include <QColor>
#include <QFont>
#include <QString>

// Holds the line, point, symbol, statistics, uncertainty and font settings of one drawing as a
// record with default values, and pairs them with virtual hooks that do nothing here. A change
// takes two steps: the caller stores the value, then calls the matching hook, where a derived
// class can react. The detailed error-bar settings are only an interface at this level, because
// their setters discard the value and their getters return zero or a default token.
// GetEffectiveColor turns the colour settings into one drawing colour, while SymbolRenderer keeps
// the picture of the data-point symbol and draws it on first request.
class QDomNode;
class ZDataSymbol;

// No function is pure virtual, so the class serves both as a record on its own and as a base for
// classes that override the hooks.
class ZDataRenderBasicProperties {
public:
    // The numbers by which the property commands and the plot area name the properties.
    enum PropertyId {
        // The numbers run from 1 to 39 without a gap, and 0 names no property. They follow neither
        // the order of the fields nor cover them all: InactiveColor, MidColor, UsageName,
        // SymbolRenderer and the font have no number. Because callers name properties by these
        // values, a new property should take a new number rather than shift the existing ones.
        ShowRendererId = 1,
        BaseColorId = 2,
        LineStyleId = 3,
        ActiveId = 4,
        ColorChoiceStrategyId = 5,
        ShowConnectingLinesId = 6,
        ConnectingLineStyleId = 7,
        LineThicknessSettingId = 8,
        UseSolidLineId = 9,
        ShowDataPointsId = 10,
        DataPointSizeId = 11,
        ShowDataSymbolId = 12,
        DataSymbolSizeId = 13,
        ApplyMasterOpacityId = 14,
        MasterOpacityId = 15,
        AntialiasedDrawingId = 16,
        ShowSelectedStatisticsId = 17,
        ShowMinimumStatisticId = 18,
        ShowMaximumStatisticId = 19,
        ShowMeanStatisticId = 20,
        ShowStandardDeviationStatisticId = 21,
        ShowStandardDeviationStatisticGradientId = 22,
        ShowModeStatisticId = 23,
        ShowMedianStatisticId = 24,
        StatisticsOpacityId = 25,
        ShowNonTimeIndependentStatisticsId = 26,
        DataSmoothingSpanId = 27,
        IndependentOffsetId = 28,
        DependentOffsetId = 29,
        ShowUncertaintyId = 30,
        ShowIndependentUncertaintyId = 31,
        ShowDependentUncertaintyId = 32,
        ShowAreaUnderCurveId = 33,
        DataPointAppearanceId = 34,
        ShowHeadOfDataWhenRecordingId = 35,
        UseBlackForConnectingLineId = 36,
        FillDescenderOrRectangleId = 37,
        LockRendererId = 38,
        ShowCurveFitsId = 39
    };

    ZDataRenderBasicProperties();
    // Virtual so that a derived object can be deleted through a pointer to this class.
    virtual ~ZDataRenderBasicProperties();
    // Copying and assigning go member by member and call no hook, so code that assigns a whole
    // record must trigger the needed reactions itself. SymbolRenderer brings its own copy
    // operations, which take over the drawing's text but not the live QSvgRenderer.
    ZDataRenderBasicProperties(const ZDataRenderBasicProperties&) = default;
    ZDataRenderBasicProperties& operator=(const ZDataRenderBasicProperties&) = default;

    // The property's name, the text of the commands that change it; "ZTDDR_NoneSelected" for
    // any number without one (39 included).
    virtual QString GetPropertyName(int id) const;
    // Appends a "ZTwoDimensionDataRenderBasicProperties" element to parent / reads the first
    // such child of parent back (without one nothing changes).
    virtual void Save(QDomNode& parent) const;
    // An override of Save that writes further values needs a matching override here, or those
    // values are lost on reading.
    virtual void Restore(const QDomNode& parent);

    // The hooks from here on have empty bodies, so they can be called on a plain record without
    // effect. They receive no argument: the new value must already be stored when the hook runs,
    // for example LineStyle = 2 first and OnLineStyleChanged() second. Since an override with a
    // misspelled name would compile and never run, mark overrides with the override keyword.
    virtual void OnBaseColorChanged() {}
    virtual void OnLineStyleChanged() {}
    virtual void OnShowConnectingLinesChanged() {}
    // Virtual although ShowRenderer is a public field: writing the field directly bypasses
    // whatever an override adds. The same holds for SetLockRenderer and SetShowCurveFits.
    virtual void SetShowRenderer(bool show);
    virtual void OnShowRendererChanged() {}
    virtual void SetLockRenderer(bool lock);
    virtual void OnLockRendererChanged() {}
    virtual void OnActiveChanged() {}
    virtual void OnColorChoiceStrategyChanged() {}
    virtual void OnConnectingLineStyleChanged() {}
    virtual void OnLineThicknessSettingChanged() {}
    virtual void OnUseSolidLineChanged() {}
    virtual void OnUseBlackForConnectingLineChanged() {}
    virtual void OnFillDescenderOrRectangleChanged() {}
    virtual void OnShowDataPointsChanged() {}
    virtual void OnDataPointSizeChanged() {}
    virtual void OnDataPointAppearanceChanged() {}
    virtual void OnShowDataSymbolChanged() {}
    // Concerns the symbol held in SymbolRenderer, which has no property number of its own.
    virtual void OnDataSymbolChanged() {}
    virtual void OnDataSymbolSizeChanged() {}
    virtual void OnApplyMasterOpacityChanged() {}
    virtual void OnAntialiasedDrawingChanged() {}
    virtual void OnMasterOpacityChanged() {}
    // No single field or property number carries this name, unlike the hooks for the individual
    // statistics that follow.
    virtual void OnStatisticsSelectionChanged() {}
    virtual void OnShowSelectedStatisticsChanged() {}
    virtual void OnShowMinimumStatisticChanged() {}
    virtual void OnShowMaximumStatisticChanged() {}
    virtual void OnShowMeanStatisticChanged() {}
    virtual void OnShowStandardDeviationStatisticChanged() {}
    virtual void OnShowStandardDeviationStatisticGradientChanged() {}
    virtual void OnShowModeStatisticChanged() {}
    virtual void OnShowMedianStatisticChanged() {}
    virtual void OnStatisticsOpacityChanged() {}
    virtual void OnShowNonTimeIndependentStatisticsChanged() {}
    virtual void OnDataSmoothingSpanChanged() {}
    virtual void OnIndependentOffsetChanged() {}
    virtual void OnDependentOffsetChanged() {}
    virtual void OnShowUncertaintyChanged() {}

    // Uncertainty display. The two show flags are stored here; everything else belongs to a
    // renderer that draws error bars, and holds nothing in this class.
    virtual void SetShowDependentUncertainty(bool show) { ShowDependentUncertainty = show; }
    virtual bool GetShowDependentUncertainty() const { return ShowDependentUncertainty; }
    virtual void OnShowDependentUncertaintyChanged() {}
    // Like its dependent counterpart, this stores the flag and does not call the hook; the caller
    // does that afterwards.
    virtual void SetShowIndependentUncertainty(bool show) { ShowIndependentUncertainty = show; }
    virtual bool GetShowIndependentUncertainty() const { return ShowIndependentUncertainty; }
    virtual void OnShowIndependentUncertaintyChanged() {}
    // The base version drops the value, so after SetDependentUncertaintyKind(1) the getter still
    // returns 0. Callers can therefore use this interface on any record without checking its
    // class, but must not take a call as proof that the value was kept. A class that supports the
    // setting has to override setter and getter together.
    virtual void SetDependentUncertaintyKind(int) {}
    virtual int GetDependentUncertaintyKind() const { return 0; }
    virtual void OnDependentUncertaintyKindChanged() {}
    virtual void SetIndependentUncertaintyKind(int) {}
    virtual int GetIndependentUncertaintyKind() const { return 0; }
    virtual void OnIndependentUncertaintyKindChanged() {}
    // These two values have no setter in this interface; a class that can supply them overrides
    // the getters.
    virtual double GetDependentUncertaintyValue() const { return 0.0; }
    virtual double GetIndependentUncertaintyValue() const { return 0.0; }
    virtual void SetDependentUncertaintyKind1Value1(double) {}
    virtual double GetDependentUncertaintyKind1Value1() const { return 0.0; }
    virtual void OnDependentUncertaintyKind1Value1Changed() {}
    virtual void SetDependentUncertaintyKind1Value2(double) {}
    virtual double GetDependentUncertaintyKind1Value2() const { return 0.0; }
    virtual void OnDependentUncertaintyKind1Value2Changed() {}
    virtual void SetDependentUncertaintyKind2Value1(double) {}
    virtual double GetDependentUncertaintyKind2Value1() const { return 0.0; }
    virtual void OnDependentUncertaintyKind2Value1Changed() {}
    virtual void SetDependentUncertaintyKind2Value2(double) {}
    virtual double GetDependentUncertaintyKind2Value2() const { return 0.0; }
    virtual void OnDependentUncertaintyKind2Value2Changed() {}
    // The token is passed by reference but returned by value, which lets the base getter hand out
    // a fresh default token without storing one.
    virtual void SetDependentUncertaintySource1(const ZDataToken&) {}
    virtual ZDataToken GetDependentUncertaintySource1() const { return ZDataToken(); }
    virtual void OnDependentUncertaintySource1Changed() {}
    virtual void SetDependentUncertaintySource2(const ZDataToken&) {}
    virtual ZDataToken GetDependentUncertaintySource2() const { return ZDataToken(); }
    virtual void OnDependentUncertaintySource2Changed() {}
    // The independent direction repeats the dependent set name for name, so a change to one
    // signature usually calls for the same change in the other.
    virtual void SetIndependentUncertaintyKind1Value1(double) {}
    virtual double GetIndependentUncertaintyKind1Value1() const { return 0.0; }
    virtual void OnIndependentUncertaintyKind1Value1Changed() {}
    virtual void SetIndependentUncertaintyKind1Value2(double) {}
    virtual double GetIndependentUncertaintyKind1Value2() const { return 0.0; }
    virtual void OnIndependentUncertaintyKind1Value2Changed() {}
    virtual void SetIndependentUncertaintyKind2Value1(double) {}
    virtual double GetIndependentUncertaintyKind2Value1() const { return 0.0; }
    virtual void OnIndependentUncertaintyKind2Value1Changed() {}
    virtual void SetIndependentUncertaintyKind2Value2(double) {}
    virtual double GetIndependentUncertaintyKind2Value2() const { return 0.0; }
    virtual void OnIndependentUncertaintyKind2Value2Changed() {}
    virtual void SetIndependentUncertaintySource1(const ZDataToken&) {}
    virtual ZDataToken GetIndependentUncertaintySource1() const { return ZDataToken(); }
    virtual void OnIndependentUncertaintySource1Changed() {}
    virtual void SetIndependentUncertaintySource2(const ZDataToken&) {}
    virtual ZDataToken GetIndependentUncertaintySource2() const { return ZDataToken(); }
    virtual void OnIndependentUncertaintySource2Changed() {}
    virtual void ReloadUncertaintyKinds() {}
    virtual void ReloadUncertaintyKindsAlternate() {}

    virtual void OnShowAreaUnderCurveChanged() {}
    virtual void OnShowHeadOfDataWhenRecordingChanged() {}
    // No hook belongs to this name, so an override of the setter is the way to notice a change.
    virtual void SetUsageName(const QString& name) { UsageName = name; }
    // The font is the one stored setting that is not public, so outside code must change it here
    // and read it through GetFont.
    virtual void SetFont(const QFont& font);
    virtual void OnFontChanged() {}
    virtual void SetShowCurveFits(bool show);
    // Virtual, so an override may answer differently from the ShowCurveFits field; callers that
    // want the object's own answer should use the getter.
    virtual bool GetShowCurveFits() const { return ShowCurveFits; }
    virtual void OnShowCurveFitsChanged() {}

    // The colour the data are drawn in, from the base colour, the activity, the colour choice
    // strategy and the master opacity.
    QColor GetEffectiveColor() const;
    // A new symbol renderer for the symbol, at DataSymbolSize.
    void SetDataSymbol(const ZDataSymbol& symbol);
    // Above 1 stores 1, 0 or below stores 0.05.
    void SetStatisticsOpacity(double opacity);
    // The reference points into this record and lives only as long as it does; copy the font to
    // keep it longer.
    const QFont& GetFont() const { return m_font; }

    // The properties are plain data: owners and commands write them and call the hook.
    QColor BaseColor;
    // The colours have no initializer here. A QColor that nobody sets is invalid, not black or
    // white by choice, so code adding a colour must give it a value.
    QColor InactiveColor;
    QColor MidColor;
    qint32 LineStyle = 1;
    bool ShowRenderer = true;
    bool LockRenderer = false;
    bool UseSolidLine = true;
    bool ShowConnectingLines = true;
    bool Active = true;
    qint32 ColorChoiceStrategy = 2;
    qint32 ConnectingLineStyle = 0;
    qint32 LineThicknessSetting = 1;
    bool ShowDataPoints = true;
    qint32 DataPointSize = 2;
    qint32 DataPointAppearance = 0;
    bool ShowDataSymbol = false;
    // Writing this number does not resize the symbol already held in SymbolRenderer, which carries
    // its own size; SetDataSymbol is the step that applies it.
    qint32 DataSymbolSize = 13;
    bool ApplyMasterOpacity = false;
    // An alpha on the 0-255 scale.
    double MasterOpacity = 25.0;
    bool AntialiasedDrawing = true;
    bool ShowSelectedStatistics = false;
    bool ShowMinimumStatistic = false;
    bool ShowMaximumStatistic = false;
    bool ShowMeanStatistic = true;
    bool ShowStandardDeviationStatistic = false;
    bool ShowStandardDeviationStatisticGradient = true;
    bool ShowModeStatistic = false;
    bool ShowMedianStatistic = false;
    // A fraction with 1.0 as full opacity, unlike MasterOpacity: half is 0.5 here but 127.5 there.
    // A direct write skips the limits that SetStatisticsOpacity applies.
    double StatisticsOpacity = 1.0;
    bool ShowNonTimeIndependentStatistics = false;
    // Held by value, so each record has its own symbol and its own live renderer. An owner may
    // change the colour through SymbolRenderer.symbol, and the next call to Renderer() notices and
    // redraws.
    ZDataSymbolRenderer SymbolRenderer;
    qint32 DataSmoothingSpan = 0;
    double IndependentOffset = 0.0;
    double DependentOffset = 0.0;
    // Starts true while both direction flags below start false, so the three have to be read as
    // separate settings.
    bool ShowUncertainty = true;
    bool ShowIndependentUncertainty = false;
    bool ShowDependentUncertainty = false;
    bool ShowAreaUnderCurve = false;
    bool ShowHeadOfDataWhenRecording = true;
    QString UsageName;
    bool UseBlackForConnectingLine = false;
    bool FillDescenderOrRectangle = false;
    bool ShowCurveFits = false;

protected:
    QFont m_font;
};
