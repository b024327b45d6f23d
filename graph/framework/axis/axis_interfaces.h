// The faces of a linear axis that others use (value mapping, behaviour and appearance settings,
// undo texts), and the interfaces through which an axis reaches its followers, its owner and the
// container that lays it out. Operations default to doing nothing or answering neutrally, so an
// implementer overrides only what it needs.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QtGlobal>

class AdapterChangeRequest;
class QUuid;
class ZDataToken;
class ZLinearAxis;
template <typename T>
class QSet;
namespace ZData {
class IDataBundle;
}

// Objects that follow an axis: renderers, the data area, the plot area, other axes.
class ZLinearAxisCustomer {
public:
    virtual ~ZLinearAxisCustomer() = default;
    // Ticks, divisions or appearance changed.
    virtual void OnAxisChanged(ZLinearAxis*) {}
    // The range was set, scaled or restored.
    virtual void OnAxisScaleChanged(ZLinearAxis*) {}
    virtual void OnAxisGeometryChanged(ZLinearAxis*) {}
    // The range was moved.
    virtual void OnAxisTranslated(ZLinearAxis*) {}
    virtual void OnAxisDetached(ZLinearAxis*) {}
    virtual void OnAxisAttached(ZLinearAxis*) {}
    // The axis is being destroyed: forget it.
    virtual void OnAxisGone(ZLinearAxis* axis) = 0;
    virtual void OnAxisOwnerChanging(ZLinearAxis*) {}
    virtual void OnAxisMeasurementChanging(ZLinearAxis*, const ZDataToken& /*current*/) {}
    virtual void OnAxisMeasurementChanged(ZLinearAxis*, const ZDataToken& /*token*/) {}
    virtual void OnAxisUnitChanged(ZLinearAxis*, int /*previousUnit*/, int /*unit*/) {}
    virtual void OnAxisInteraction(ZLinearAxis*, bool /*hasFocus*/) {}
    virtual void OnAxisInteractionChanged(ZLinearAxis*, bool /*hovered*/) {}
    // True when the customer has data to show on the axis, with its extent.
    virtual bool GetDataRangeOnAxis(ZLinearAxis*, double& /*low*/, double& /*high*/)
    {
        return false;
    }
};

// Values along an axis and their pixels.
class INumericMapping {
public:
    virtual ~INumericMapping() = default;
    virtual bool MoveOriginToPixel(int /*pixel*/) { return false; }
    virtual double ValueToPixel(double /*value*/) const { return 0.0; }
    virtual double PixelToValue(double /*pixel*/) const { return 0.0; }
    // The value span of n pixels for a range shown on the axis' length; 0 for an unusable range.
    virtual double PixelsToValueSpanForRange(int /*pixels*/, double /*minimum*/,
                                             double /*maximum*/) const
    {
        return 0.0;
    }
    virtual double PixelsToValueSpan(int /*pixels*/) const { return 0.0; }
    virtual double ValueSpanToPixels(double /*span*/) const { return 0.0; }
};

// The user's locks, limits and translation rules of an axis. The setters store only.
class IAxisBehaviorControl {
public:
    virtual ~IAxisBehaviorControl() = default;
    virtual void OnBehaviorChanged() {}

    virtual void SetTranslationLocked(bool locked) { m_translationLocked = locked; }
    virtual bool IsTranslationLocked() const { return m_translationLocked; }
    virtual void SetScalingLocked(bool locked) { m_scalingLocked = locked; }
    virtual bool IsScalingLocked() const { return m_scalingLocked; }
    virtual void SetZeroKeptInView(bool kept) { m_zeroKeptInView = kept; }
    virtual bool GetZeroKeptInView() const { return m_zeroKeptInView; }
    virtual void SetSnapToZero(bool snap) { m_snapToZero = snap; }
    virtual bool GetSnapToZero() const { return m_snapToZero; }
    virtual void SetTranslationStep(double pixels) { m_translationStep = pixels; }
    virtual double GetTranslationStep() const { return m_translationStep; }
    virtual void SetMinimumLimitOn(bool on) { m_minimumLimitOn = on; }
    virtual bool GetMinimumLimitOn() const { return m_minimumLimitOn; }
    virtual void SetMinimumLimit(double limit) { m_minimumLimit = limit; }
    virtual double GetMinimumLimit() const { return m_minimumLimit; }
    virtual void SetMaximumLimitOn(bool on) { m_maximumLimitOn = on; }
    virtual bool GetMaximumLimitOn() const { return m_maximumLimitOn; }
    virtual void SetMaximumLimit(double limit) { m_maximumLimit = limit; }
    virtual double GetMaximumLimit() const { return m_maximumLimit; }

    // The axis' auto-scaling code 0-5, which the plot area distributes.
    void SetAutoScalingBehavior(qint32 code) { m_autoScalingBehavior = code; }
    qint32 GetAutoScalingBehavior() const { return m_autoScalingBehavior; }

protected:
    qint32 m_autoScalingBehavior = 0;
    bool m_translationLocked = false;
    // The span may not change; auto-scaling then only slides or pages.
    bool m_scalingLocked = false;
    // A translation may not push zero out of the range.
    bool m_zeroKeptInView = false;
    // Translations snap an end of the range onto zero.
    bool m_snapToZero = true;
    // Pixels: the snap distance, and the step of keys and modified wheel turns.
    double m_translationStep = 10.0;
    bool m_minimumLimitOn = false;
    double m_minimumLimit = -100.0;
    bool m_maximumLimitOn = false;
    double m_maximumLimit = 100.0;
};

// How an axis looks. Every setter stores its value and then calls OnAppearanceChanged.
class ZAxisAppearanceControl {
public:
    virtual ~ZAxisAppearanceControl() = default;
    virtual void OnAppearanceChanged() {}

    virtual void SetMajorGridColor(const QColor& colour) { Store(m_majorGridColor, colour); }
    virtual QColor GetMajorGridColor() const { return m_majorGridColor; }
    virtual void SetMinorGridColor(const QColor& colour) { Store(m_minorGridColor, colour); }
    virtual QColor GetMinorGridColor() const { return m_minorGridColor; }
    virtual void SetScaleValueColor(const QColor& colour) { Store(m_scaleValueColor, colour); }
    virtual QColor GetScaleValueColor() const { return m_scaleValueColor; }
    virtual void SetShowMajorDivisions(bool show) { Store(m_showMajorDivisions, show); }
    virtual bool GetShowMajorDivisions() const { return m_showMajorDivisions; }
    virtual void SetShowMinorDivisions(bool show) { Store(m_showMinorDivisions, show); }
    virtual bool GetShowMinorDivisions() const { return m_showMinorDivisions; }
    // The axis stands right of the data area (vertical) or above it (horizontal).
    virtual void SetRightSide(bool right) { Store(m_rightSide, right); }
    virtual bool GetRightSide() const { return m_rightSide; }
    virtual void SetShowScaleValues(bool show) { Store(m_showScaleValues, show); }
    virtual bool GetShowScaleValues() const { return m_showScaleValues; }
    // The division count follows the room for labels; else it is DivisionCount.
    virtual void SetAutoDivisions(bool automatic) { Store(m_autoDivisions, automatic); }
    virtual bool GetAutoDivisions() const { return m_autoDivisions; }
    virtual void SetDivisionCount(double count) { Store(m_divisionCount, count); }
    virtual double GetDivisionCount() const { return m_divisionCount; }
    virtual void SetMajorTickLength(float length) { Store(m_majorTickLength, length); }
    virtual float GetMajorTickLength() const { return m_majorTickLength; }
    virtual void SetMinorTickLength(float length) { Store(m_minorTickLength, length); }
    virtual float GetMinorTickLength() const { return m_minorTickLength; }
    virtual void SetLabelGap(float gap) { Store(m_labelGap, gap); }
    virtual float GetLabelGap() const { return m_labelGap; }
    virtual void SetDivisionsLocked(bool locked) { Store(m_divisionsLocked, locked); }
    virtual bool GetDivisionsLocked() const { return m_divisionsLocked; }
    virtual void SetIntegerLabels(bool integer) { Store(m_integerLabels, integer); }
    virtual bool GetIntegerLabels() const { return m_integerLabels; }
    virtual void SetFont(const QFont& font) { Store(m_font, font); }
    const QFont& GetFont() const { return m_font; }

    // Painted with reduced alpha unless focused; stored only.
    void SetDimWhenInactive(bool dim) { m_dimWhenInactive = dim; }
    bool GetDimWhenInactive() const { return m_dimWhenInactive; }

protected:
    template <typename T>
    void Store(T& member, const T& value)
    {
        member = value;
        OnAppearanceChanged();
    }

    QFont m_font;
    bool m_showMajorDivisions = true;
    bool m_showMinorDivisions = true;
    bool m_showScaleValues = true;
    bool m_autoDivisions = true;
    double m_divisionCount = 10.0;
    bool m_divisionsLocked = false;
    bool m_integerLabels = false;
    bool m_rightSide = false;
    float m_majorTickLength = 7.0f;
    float m_minorTickLength = 3.0f;
    float m_labelGap = 3.0f;
    bool m_dimWhenInactive = false;
    QColor m_majorGridColor = QColor(192, 192, 192);
    QColor m_minorGridColor = QColor(240, 240, 240, 255);
    QColor m_scaleValueColor = QColor(0, 0, 0);
};

// Undo texts of an axis' commands.
class ZLinearAxisUITextProvider {
public:
    virtual ~ZLinearAxisUITextProvider() = default;
    virtual QString TranslateText() const { return QStringLiteral("ZLA Axis Translate"); }
    virtual QString ScaleText() const { return QStringLiteral("ZLA Axis Scale"); }
};

// The axis' owner: the plot area for its independent axis, a render set for a dependent one.
// Measurement, unit and adapter requests come from the axis' data selector.
class ILinearAxisOwner {
public:
    virtual ~ILinearAxisOwner() = default;
    virtual void RequestMeasurementChange(ZLinearAxis*, const ZDataToken& /*to*/,
                                          const ZDataToken& /*from*/)
    {
    }
    virtual void RequestAddDependentMeasurement(ZLinearAxis*, const ZDataToken&) {}
    virtual void RequestRemoveMeasurement(ZLinearAxis*, const ZDataToken&) {}
    // A followed axis shows another measurement: take it too.
    virtual void RequestAddMeasurement(ZLinearAxis*, const ZDataToken&) {}
    virtual void RequestMeasurementChangeAlternate(ZLinearAxis*, const ZDataToken& /*to*/,
                                                   const ZDataToken& /*from*/)
    {
    }
    virtual void RequestReplaceAddedMeasurement(ZLinearAxis*, const ZDataToken& /*token*/,
                                                const ZDataToken& /*old*/, bool /*isReversal*/)
    {
    }
    virtual void RequestUnitChange(ZLinearAxis*, int /*unit*/) {}
    // A followed axis switched unit: follow it.
    virtual void ApplyUnit(ZLinearAxis*, int /*unit*/) {}
    virtual void RequestAdapterChange(ZLinearAxis*, const AdapterChangeRequest&) {}
    // A bundle the horizontal axis shares instead of making its own; null for none.
    virtual ZData::IDataBundle* GetSharedDataBundle() { return nullptr; }
    virtual int GetOwnerNumber() const { return 0; }
    // 0 in the normal interaction mode; other modes leave the axis' mouse handling alone.
    virtual int GetToolMode() const { return 0; }
    virtual bool IsVerticalAxis(ZLinearAxis*) const { return false; }
    // How the axis' selector names its measurement.
    virtual int GetOwnerKind() const { return 0; }
    virtual void CollectIndependentDataSetIds(QSet<QUuid>&) const {}
    // Whether the axis may widen itself to new data.
    virtual bool GetAxisOwnerFlag() const { return false; }
    // Where a date-time range starts when the axis is given a date-time measurement.
    virtual double GetTimeRangeStart() const { return 0.0; }
    virtual bool WantsDefaultTimeRange() const { return false; }
};

// What lays the axes out (the plot area): an axis tells it that the thickness it needs changed.
class IInterdependentSizeObjectContainer {
public:
    virtual ~IInterdependentSizeObjectContainer() = default;
    virtual bool OnExtentGrew(ZLinearAxis* axis, double amount) = 0;
    virtual bool OnExtentShrank(ZLinearAxis* axis, double amount) = 0;
};
