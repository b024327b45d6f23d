// The property commands: each property number is read and written through one table row.
#include "graph/framework/render/basic_property_commands.h"

#include "graph/framework/render/data_render_basic_properties.h"

namespace {

using Properties = ZDataRenderBasicProperties;
using Hook = void (Properties::*)();

// One row ties a property number to the member that holds it and to the hook that announces a
// change. Pointers to members let one piece of code serve every plain flag, so a new one needs
// only a row.
struct FlagProperty {
    int id;
    bool Properties::*member;
    Hook hook;
};

// The same for whole-number properties. Values are stored without a range check here, so limits
// are up to the caller or the hook.
struct IntegerProperty {
    int id;
    qint32 Properties::*member;
    Hook hook;
};

struct RealProperty {
    int id;
    double Properties::*member;
    Hook hook;
};

// Written as they are, then the hook.
const FlagProperty FlagProperties[] = {
    {Properties::ActiveId, &Properties::Active, &Properties::OnActiveChanged},
    {Properties::ShowConnectingLinesId, &Properties::ShowConnectingLines,
     &Properties::OnShowConnectingLinesChanged},
    {Properties::UseSolidLineId, &Properties::UseSolidLine, &Properties::OnUseSolidLineChanged},
    {Properties::ShowDataPointsId, &Properties::ShowDataPoints,
     &Properties::OnShowDataPointsChanged},
    {Properties::ShowDataSymbolId, &Properties::ShowDataSymbol,
     &Properties::OnShowDataSymbolChanged},
    {Properties::ApplyMasterOpacityId, &Properties::ApplyMasterOpacity,
     &Properties::OnApplyMasterOpacityChanged},
    {Properties::AntialiasedDrawingId, &Properties::AntialiasedDrawing,
     &Properties::OnAntialiasedDrawingChanged},
    {Properties::ShowSelectedStatisticsId, &Properties::ShowSelectedStatistics,
     &Properties::OnShowSelectedStatisticsChanged},
    {Properties::ShowMinimumStatisticId, &Properties::ShowMinimumStatistic,
     &Properties::OnShowMinimumStatisticChanged},
    {Properties::ShowMaximumStatisticId, &Properties::ShowMaximumStatistic,
     &Properties::OnShowMaximumStatisticChanged},
    {Properties::ShowMeanStatisticId, &Properties::ShowMeanStatistic,
     &Properties::OnShowMeanStatisticChanged},
    {Properties::ShowStandardDeviationStatisticId, &Properties::ShowStandardDeviationStatistic,
     &Properties::OnShowStandardDeviationStatisticChanged},
    {Properties::ShowStandardDeviationStatisticGradientId,
     &Properties::ShowStandardDeviationStatisticGradient,
     &Properties::OnShowStandardDeviationStatisticGradientChanged},
    {Properties::ShowModeStatisticId, &Properties::ShowModeStatistic,
     &Properties::OnShowModeStatisticChanged},
    {Properties::ShowMedianStatisticId, &Properties::ShowMedianStatistic,
     &Properties::OnShowMedianStatisticChanged},
    {Properties::ShowNonTimeIndependentStatisticsId, &Properties::ShowNonTimeIndependentStatistics,
     &Properties::OnShowNonTimeIndependentStatisticsChanged},
    {Properties::ShowUncertaintyId, &Properties::ShowUncertainty,
     &Properties::OnShowUncertaintyChanged},
    {Properties::ShowAreaUnderCurveId, &Properties::ShowAreaUnderCurve,
     &Properties::OnShowAreaUnderCurveChanged},
    {Properties::ShowHeadOfDataWhenRecordingId, &Properties::ShowHeadOfDataWhenRecording,
     &Properties::OnShowHeadOfDataWhenRecordingChanged},
    {Properties::UseBlackForConnectingLineId, &Properties::UseBlackForConnectingLine,
     &Properties::OnUseBlackForConnectingLineChanged},
    {Properties::FillDescenderOrRectangleId, &Properties::FillDescenderOrRectangle,
     &Properties::OnFillDescenderOrRectangleChanged},
};

// Styles, sizes and choices go through here as bare numbers. A property that must be limited or
// set through a setter belongs in the switches of ReadProperty and ApplyProperty instead.
const IntegerProperty IntegerProperties[] = {
    {Properties::LineStyleId, &Properties::LineStyle, &Properties::OnLineStyleChanged},
    {Properties::ColorChoiceStrategyId, &Properties::ColorChoiceStrategy,
     &Properties::OnColorChoiceStrategyChanged},
    {Properties::ConnectingLineStyleId, &Properties::ConnectingLineStyle,
     &Properties::OnConnectingLineStyleChanged},
    {Properties::LineThicknessSettingId, &Properties::LineThicknessSetting,
     &Properties::OnLineThicknessSettingChanged},
    {Properties::DataPointSizeId, &Properties::DataPointSize, &Properties::OnDataPointSizeChanged},
    {Properties::DataSymbolSizeId, &Properties::DataSymbolSize,
     &Properties::OnDataSymbolSizeChanged},
    {Properties::DataSmoothingSpanId, &Properties::DataSmoothingSpan,
     &Properties::OnDataSmoothingSpanChanged},
    {Properties::DataPointAppearanceId, &Properties::DataPointAppearance,
     &Properties::OnDataPointAppearanceChanged},
};

const RealProperty RealProperties[] = {
    {Properties::IndependentOffsetId, &Properties::IndependentOffset,
     &Properties::OnIndependentOffsetChanged},
    {Properties::DependentOffsetId, &Properties::DependentOffset,
     &Properties::OnDependentOffsetChanged},
};

// A linear search that returns the first match, so a number must appear in one row only. The array
// size is deduced from the table, and null tells the caller to try the next table.
template <typename Row, size_t N>
const Row* FindProperty(const Row (&rows)[N], int id)
{
    for (const Row& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

// The property's current value, in the member of its type.
ZRedoUndoBasicPropertyChange::Value ReadProperty(const Properties& target, int id)
{
    ZRedoUndoBasicPropertyChange::Value value;
    if (const FlagProperty* row = FindProperty(FlagProperties, id)) {
        value.flag = target.*(row->member);
    } else if (const IntegerProperty* row = FindProperty(IntegerProperties, id)) {
        value.integer = target.*(row->member);
    } else if (const RealProperty* row = FindProperty(RealProperties, id)) {
        value.real = target.*(row->member);
    } else {
        // Properties without a row, because their reading or writing needs a getter, a setter, a
        // limit or the colour type. Each case here needs its partner in ApplyProperty: a number
        // handled only there would have no old value to undo to.
        switch (id) {
        case Properties::ShowRendererId:
            value.flag = target.ShowRenderer;
            break;
        case Properties::BaseColorId:
            value.colour = target.BaseColor;
            break;
        case Properties::MasterOpacityId:
            value.real = target.MasterOpacity;
            break;
        case Properties::StatisticsOpacityId:
            value.real = target.StatisticsOpacity;
            break;
        case Properties::ShowIndependentUncertaintyId:
            value.flag = target.GetShowIndependentUncertainty();
            break;
        case Properties::ShowDependentUncertaintyId:
            value.flag = target.GetShowDependentUncertainty();
            break;
        case Properties::LockRendererId:
            value.flag = target.LockRenderer;
            break;
        case Properties::ShowCurveFitsId:
            value.flag = target.GetShowCurveFits();
            break;
        // An unknown number gives an untouched Value, and ApplyProperty ignores the same number,
        // so such a command changes nothing.
        default:
            break;
        }
    }
    return value;
}

// Looks in the tables in the same order as ReadProperty, so a number is read and written through
// the same member. Both redo and undo end here, which means the hooks run in both directions.
void ApplyProperty(Properties& target, int id, const ZRedoUndoBasicPropertyChange::Value& value)
{
    if (const FlagProperty* row = FindProperty(FlagProperties, id)) {
        // The member is written before its hook runs, so the hook already sees the new value.
        target.*(row->member) = value.flag;
        (target.*(row->hook))();
        return;
    }
    if (const IntegerProperty* row = FindProperty(IntegerProperties, id)) {
        target.*(row->member) = value.integer;
        (target.*(row->hook))();
        return;
    }
    if (const RealProperty* row = FindProperty(RealProperties, id)) {
        target.*(row->member) = value.real;
        (target.*(row->hook))();
        return;
    }
    switch (id) {
    case Properties::ShowRendererId:
        // Where a setter is used no hook is called from here; any notice is left to the setter.
        target.SetShowRenderer(value.flag);
        break;
    case Properties::BaseColorId:
        target.BaseColor = value.colour;
        target.OnBaseColorChanged();
        break;
    case Properties::MasterOpacityId:
        // The opacity is kept at 1 or more: 0.25 is stored as 1, while 40 stays 40. Undo passes
        // through the same limit.
        target.MasterOpacity = value.real < 1.0 ? 1.0 : value.real;
        target.OnMasterOpacityChanged();
        break;
    case Properties::StatisticsOpacityId:
        target.SetStatisticsOpacity(value.real);
        break;
    case Properties::ShowIndependentUncertaintyId:
        target.SetShowIndependentUncertainty(value.flag);
        break;
    case Properties::ShowDependentUncertaintyId:
        target.SetShowDependentUncertainty(value.flag);
        break;
    case Properties::LockRendererId:
        target.SetLockRenderer(value.flag);
        break;
    case Properties::ShowCurveFitsId:
        target.SetShowCurveFits(value.flag);
        break;
    default:
        break;
    }
}

// Fills the number members as well, so true also reads as integer 1 and real 1.0 if the property
// turns out to be numeric.
ZRedoUndoBasicPropertyChange::Value FlagValue(bool flag)
{
    ZRedoUndoBasicPropertyChange::Value value;
    value.flag = flag;
    value.integer = flag ? 1 : 0;
    value.real = value.integer;
    return value;
}

} // namespace

ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target,
                                                           int id, const Value& value)
    : m_target(target), m_id(id), m_new(value)
{
    // The property's name becomes the command's text, which Qt's undo views and actions show. A
    // command without a target keeps an empty text and does nothing when run.
    if (m_target)
        setText(m_target->GetPropertyName(id));
}

ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target,
                                                           int id, bool value)
    : ZRedoUndoBasicPropertyChange(target, id, FlagValue(value))
{
}

// Only the real member is set, so the number must name a real-valued property; for a flag, an
// integer or a colour the value given here would not be used.
ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target,
                                                           int id, double value)
    : ZRedoUndoBasicPropertyChange(target, id, [value] {
          Value v;
          v.real = value;
          return v;
      }())
{
}

// An integer may also stand for a flag or a real number, so a caller that writes 0 for an
// offset still changes it.
ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target,
                                                           int id, int value)
    : ZRedoUndoBasicPropertyChange(target, id, [value] {
          Value v;
          // All three members are filled because the constructor does not look up the property's
          // type: 3 becomes integer 3, flag true and real 3.0.
          v.integer = value;
          v.flag = value != 0;
          v.real = value;
          return v;
      }())
{
}

// Only the colour member is set. The lambda may hold the colour by reference because it runs at
// once, before the constructor returns.
ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties* target,
                                                           int id, const QColor& value)
    : ZRedoUndoBasicPropertyChange(target, id, [&value] {
          Value v;
          v.colour = value;
          return v;
      }())
{
}

void ZRedoUndoBasicPropertyChange::redo()
{
    if (!m_target)
        return;
    // The old value is read at each redo, not at construction, so undo goes back to what the
    // property held just before the latest redo. Reading must come before ApplyProperty overwrites
    // it.
    m_old = ReadProperty(*m_target, m_id);
    ApplyProperty(*m_target, m_id, m_new);
}

void ZRedoUndoBasicPropertyChange::undo()
{
    if (m_target)
        ApplyProperty(*m_target, m_id, m_old);
}

// Showing a renderer also makes it active and hiding it makes it inactive, in one undo step. The
// old active state is taken here, at construction, unlike the old visibility, which the base class
// reads in redo. Create the command right before pushing it, so that both describe the same
// moment.
ZRedoUndoRendererVisibilityChange::ZRedoUndoRendererVisibilityChange(
    ZDataRenderBasicProperties* target, bool visible)
    : ZRedoUndoBasicPropertyChange(target, ZDataRenderBasicProperties::ShowRendererId, visible),
      m_oldActive(target && target->Active), m_newActive(visible)
{
}

void ZRedoUndoRendererVisibilityChange::redo()
{
    ZRedoUndoBasicPropertyChange::redo();
    if (!m_target)
        return;
    // Set after the base class has changed the visibility, so this value stands even if the
    // visibility setter touches Active.
    m_target->Active = m_newActive;
    m_target->OnActiveChanged();
}

void ZRedoUndoRendererVisibilityChange::undo()
{
    ZRedoUndoBasicPropertyChange::undo();
    if (!m_target)
        return;
    // Active goes back to its earlier state, which need not match the visibility: a renderer that
    // was shown but inactive returns to just that.
    m_target->Active = m_oldActive;
    m_target->OnActiveChanged();
}

ZRedoUndoDataPropertiesStatisticsChange::ZRedoUndoDataPropertiesStatisticsChange(
    ZDataRenderBasicProperties* target, bool selected, bool minimum, bool maximum, bool mean,
    bool standardDeviation)
    : m_target(target), m_old{false, false, false, false, false}, m_new{selected, minimum, maximum,
                                                                        mean, standardDeviation}
{
    if (!m_target)
        return;
    // The order must follow the members of Flags, as in the initializer of m_new: selected,
    // minimum, maximum, mean, standard deviation. All are bools, so a swapped pair would compile
    // and undo the wrong statistic. These values are not read again in redo.
    m_old = {m_target->ShowSelectedStatistics, m_target->ShowMinimumStatistic,
             m_target->ShowMaximumStatistic, m_target->ShowMeanStatistic,
             m_target->ShowStandardDeviationStatistic};
    m_target->OnStatisticsSelectionChanged();
}

void ZRedoUndoDataPropertiesStatisticsChange::redo()
{
    Apply(m_new);
}

void ZRedoUndoDataPropertiesStatisticsChange::undo()
{
    Apply(m_old);
}

// Writes the whole set in either direction. The mode and median flags are not part of this command
// and keep their values.
void ZRedoUndoDataPropertiesStatisticsChange::Apply(const Flags& flags)
{
    if (!m_target)
        return;
    m_target->ShowSelectedStatistics = flags.selected;
    m_target->ShowMinimumStatistic = flags.minimum;
    m_target->ShowMaximumStatistic = flags.maximum;
    m_target->ShowMeanStatistic = flags.mean;
    m_target->ShowStandardDeviationStatistic = flags.standardDeviation;
    // One notice after all five flags are in place, so the hook sees the complete selection and
    // not a half-changed one, as five single property commands would give.
    m_target->OnStatisticsSelectionChanged();
}
