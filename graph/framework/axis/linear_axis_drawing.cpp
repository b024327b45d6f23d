// How an axis draws itself (tick lines, scale labels, focus and tool frames), formats its scale
// values, and drives its data selector, whose requests it passes to its owner.
#include "graph/framework/axis/linear_axis.h"

#include "data/bundles/data_bundle.h"
#include "foundation/number_symbols.h"
#include "graph/framework/axis/scale_label_layout.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Room kept between neighbouring scale labels.
constexpr double kLabelGap = 4.0;

// QChar::isDigit accepts the decimal digits of other scripts too, so a label in Arabic-Indic
// digits counts as a number. An empty label gives false.
bool LabelHasDigit(const QString& text)
{
    for (const QChar c : text) {
        if (c.isDigit())
            return true;
    }
    return false;
}

} // namespace

// --- Tick lines --------------------------------------------------------------------------------

void ZLinearAxis::BuildTickLines(QVector<QLineF>& majors, QVector<QLineF>& minors) const
{
    // Both builders clear the two lists before filling them, so a caller may pass lists still
    // filled from an earlier run.
    if (m_horizontal)
        BuildHorizontalTickLines(majors, minors);
    else
        BuildVerticalTickLines(majors, minors);
}

// Majors are found by adding the step until the value passes the scale's maximum, so their number
// follows from the range and not from NumberOfMajorDivisions. With a first value of 0, a step of
// 10 and 5 minor divisions, majors stand at 0, 10, 20 and so on, and the minors after the first
// one at 2, 4, 6 and 8.
void ZLinearAxis::BuildHorizontalTickLines(QVector<QLineF>& majors, QVector<QLineF>& minors) const
{
    const ZLinearScaleState& s = ScaleState();
    // A count of 0 or 1 keeps the inner loop from running at all, so the division by minorCount
    // never meets a zero.
    const double minorCount = m_minorTicksOn ? s.NumberOfMinorDivisions : 0.0;
    const double top = m_scaleRectangle.top();
    const double bottom = m_scaleRectangle.bottom();
    // The ticks hang from the edge that faces the data area.
    const double majorFrom = m_rightSide ? bottom - m_majorTickLength : top;
    const double majorTo = m_rightSide ? bottom : top + m_majorTickLength;
    const double minorFrom = m_rightSide ? bottom - m_minorTickLength : top;
    const double minorTo = m_rightSide ? bottom : top + m_minorTickLength;
    majors.clear();
    minors.clear();

    const double step = s.MajorDivisionSize;
    // Minor ticks follow every major tick, the last one too; the widget clips those beyond.
    for (double v = s.FirstMajorDivisionValue; v <= s.MaximumUnitValue;) {
        const double x = ValueToPixel(v);
        majors.append(QLineF(x, majorFrom, x, majorTo));
        for (int i = 1; i < minorCount; ++i) {
            const double mx = ValueToPixel(v + i * step / minorCount);
            minors.append(QLineF(mx, minorFrom, mx, minorTo));
        }
        const double next = v + step;
        // A step of zero, or one too small to change v at its magnitude, would otherwise append
        // ticks without end. Written as a negated comparison, the test also stops on NaN.
        if (!(next > v))
            break;
        v = next;
    }
}

// Works by count: it lays out the whole number of major divisions without comparing values with
// the scale's maximum, so some ticks may lie past an end of the axis. DrawScale clips those when
// painting.
void ZLinearAxis::BuildVerticalTickLines(QVector<QLineF>& majors, QVector<QLineF>& minors) const
{
    const ZLinearScaleState& s = ScaleState();
    const double minorCount = m_minorTicksOn ? s.NumberOfMinorDivisions : 0.0;
    const double left = m_scaleRectangle.left();
    const double right = m_scaleRectangle.right();
    const double majorFrom = m_rightSide ? left : right - m_majorTickLength;
    const double majorTo = m_rightSide ? left + m_majorTickLength : right;
    const double minorFrom = m_rightSide ? left : right - m_minorTickLength;
    const double minorTo = m_rightSide ? left + m_minorTickLength : right;
    majors.clear();
    minors.clear();

    const double step = s.MajorDivisionSize;
    // The conversion drops a fraction, so 5.9 divisions give five ticks. With major ticks off
    // there are no minors either, because they are built inside the same loop.
    const int count = m_majorTicksOn ? int(s.NumberOfMajorDivisions) : 0;
    double v = s.FirstMajorDivisionValue;
    for (int k = 0; k < count; ++k) {
        const double y = ValueToPixel(v);
        majors.append(QLineF(majorFrom, y, majorTo, y));
        for (int i = 1; i < minorCount; ++i) {
            const double my = ValueToPixel(v + i * step / minorCount);
            minors.append(QLineF(minorFrom, my, minorTo, my));
        }
        v += step;
    }
}

// --- Labels ------------------------------------------------------------------------------------

QString ZLinearAxis::FormatPlainValue(double value) const
{
    return m_numberFormatter.FormatParts(value);
}

// The flag matters for time inputs only, where it selects the longer text that carries the date.
// Plain numbers ignore it, and so does an axis without an owner, which formats even time values as
// plain numbers.
QString ZLinearAxis::FormatScaleValue(double value, bool first) const
{
    if (m_owner && IsTimeInput())
        return FormatDateTimeLabel(value, first);
    return FormatPlainValue(value);
}

QString ZLinearAxis::FormatDateTimeLabel(double seconds, bool extended) const
{
    // Holds for the range classes that the switch does not list. Their labels read the same
    // whether extended or not.
    int format = ZNumberSymbols::YearFormat;
    switch (m_scale.TimeRangeClass()) {
    case 0:
    case 1:
    case 2:
        format = extended ? ZNumberSymbols::DateAndTimeFormat : ZNumberSymbols::TimeFormat;
        break;
    case 3:
    case 4:
        format = extended ? ZNumberSymbols::WeekdayAndDateFormat : ZNumberSymbols::WeekdayFormat;
        break;
    case 5:
        format = extended ? ZNumberSymbols::MonthAndYearFormat : ZNumberSymbols::MonthNameFormat;
        break;
    default:
        break;
    }
    // A local formatter keeps the date-time mode and format index out of m_numberFormatter, which
    // FormatPlainValue goes on using for plain numbers.
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(ZNumberFormatter::DateTimeSecondsMode);
    formatter.SetDateTimeFormatIndex(format);
    return formatter.FormatParts(seconds);
}

QRectF ZLinearAxis::MeasureText(const QString& text) const
{
    // The rectangle is relative to the text's baseline origin, so its top is normally negative;
    // use its size, not its corner, to reserve room.
    return QFontMetricsF(m_font).boundingRect(text);
}

bool ZLinearAxis::IsOverScaleLabel(const QPointF& point) const
{
    // The boxes are those of the last DrawScale call, so the answer is false before the first
    // paint and while scale values are hidden.
    for (const QRectF& box : m_labelRectangles) {
        if (box.contains(point))
            return true;
    }
    return false;
}

// Distance from the axis edge to the labels: the gap plus the longest kind of tick shown, with
// majors taking precedence over minors. The gap is cut to a whole number before the tick is added,
// so a gap of 2.7 and a tick of 5.5 give 7, not 8.
double ZLinearAxis::ScaleTickOffset() const
{
    const double tick = m_showMajorDivisions   ? m_majorTickLength
                        : m_showMinorDivisions ? m_minorTickLength
                                               : 0.0;
    return std::trunc(std::trunc(m_labelGap) + tick);
}

QVector<ZLinearAxis::ScaleLabel> ZLinearAxis::LayoutScaleLabels(const QFontMetricsF& metrics) const
{
    // Local lists leave m_majorTickLines and m_minorTickLines as the last paint filled them, which
    // also lets this const method run outside painting. The boxes match the drawn ones only if the
    // metrics belong to the same font and device.
    QVector<QLineF> majors;
    QVector<QLineF> minors;
    BuildTickLines(majors, minors);
    return LayoutLabels(metrics, majors);
}

// Turns the major tick lines into label texts and boxes. Positions and lengths go to
// ZScaleLabelLayout::Place as one-dimensional spans along the axis, and the chosen spans are then
// turned back into rectangles. Ticks that get no span have no label in the result.
QVector<ZLinearAxis::ScaleLabel> ZLinearAxis::LayoutLabels(const QFontMetricsF& metrics,
                                                           const QVector<QLineF>& majors) const
{
    QVector<ScaleLabel> labels;
    if (!m_showScaleValues)
        return labels;
    const ZLinearScaleState& s = ScaleState();
    const QRectF& r = m_scaleRectangle;
    const double height = metrics.height();
    const double offset = ScaleTickOffset();
    // Positions along the axis grow with the values, from the first tick on: a vertical axis
    // draws larger values higher, so its positions are the negated y, and the room below it
    // comes before its start. Labels are then laid out from the lowest value up.
    const double sign = m_horizontal ? 1.0 : -1.0;
    // With a scale rectangle from y 10 to y 210, a vertical axis runs from -210 to -10, so its low
    // end is the bottom.
    const double low = m_horizontal ? r.left() : -r.bottom();
    const double high = m_horizontal ? r.right() : -r.top();
    // For a vertical axis m_labelRoomBefore is the room above, which lies past the high end once y
    // is negated; hence the swap.
    const double roomBefore = m_horizontal ? m_labelRoomBefore : m_labelRoomAfter;
    const double roomAfter = m_horizontal ? m_labelRoomAfter : m_labelRoomBefore;
    QVector<double> values;
    QVector<double> ticks;
    // Values are summed in the same way as in the tick builders, so entry i of values belongs to
    // tick line i. A change to the stepping there has to be made here too.
    double value = s.FirstMajorDivisionValue;
    for (const QLineF& tick : majors) {
        values.append(value);
        ticks.append(sign * (m_horizontal ? tick.x1() : tick.y1()));
        value += s.MajorDivisionSize;
    }
    // A date-time axis shows the date on its first horizontal label only. When that label does
    // not fit at its tick, the date goes to the next tick that takes a label, and the ticks
    // before it stay unlabelled.
    QVector<double> placed = ticks;
    QVector<QString> texts;
    QVector<double> lengths;
    QVector<ZScaleLabelLayout::Span> spans;
    double widest = 0.0;
    // Stays -1 on a vertical axis and when no tick lies on the scale; no label is then formatted
    // with the date.
    int dated = -1;
    for (int i = 0; i < ticks.size() && m_horizontal && dated < 0; ++i) {
        // Two pixels of tolerance keep a tick that rounding has put just outside an end in the
        // running for the date.
        if (ticks[i] > low - 2.0 && ticks[i] < high + 2.0)
            dated = i;
    }
    // Texts and lengths are made again on each pass, because moving the date changes the widths of
    // two labels and with them what fits.
    for (int attempt = 0; attempt < ticks.size() + 1; ++attempt) {
        texts.clear();
        lengths.clear();
        widest = 0.0;
        for (int i = 0; i < ticks.size(); ++i) {
            texts.append(FormatScaleValue(values[i], i == dated));
            const double width = metrics.horizontalAdvance(texts.last());
            // Taken over all ticks, including those that get no label, so it does not depend on
            // which labels are placed. Only vertical boxes use it.
            widest = std::max(widest, width);
            lengths.append(m_horizontal ? width : height);
        }
        spans = ZScaleLabelLayout::Place(placed, lengths, low, high, roomBefore, roomAfter,
                                         kLabelGap);
        // Done when there is no date to place, when nothing fits at all, or when the first label
        // placed is the one with the date.
        if (dated < 0 || spans.isEmpty() || spans.first().tick == dated)
            break;
        // NaN withdraws the tick's position while keeping its slot, so span.tick still indexes
        // texts and lengths correctly.
        placed[dated] = std::numeric_limits<double>::quiet_NaN();
        dated = spans.first().tick > dated ? spans.first().tick : dated + 1;
    }
    for (const ZScaleLabelLayout::Span& span : spans) {
        QRectF box;
        if (m_horizontal) {
            const double edge = m_rightSide ? r.bottom() : r.top();
            box = QRectF(span.from, m_rightSide ? edge - offset - height : edge + offset,
                         span.to - span.from, height);
        } else {
            const double edge = m_rightSide ? r.left() : r.right();
            // Negating back swaps the ends: a span from -110 to -98 becomes a box with its top at
            // 98 and a height of 12. All boxes share the widest width, so right-aligned numbers
            // line up in one column.
            box = QRectF(m_rightSide ? edge + offset : edge - offset - widest, -span.to, widest,
                         span.to - span.from);
        }
        labels.append({texts.at(span.tick), box});
    }
    return labels;
}

// Measures how far end labels may reach past the axis into its parent. LayoutLabels and
// boundingRect both use the result, so labels stay inside the area the scene repaints. Without a
// parent item both rooms are 0.
void ZLinearAxis::UpdateLabelRoom()
{
    double before = 0.0;
    double after = 0.0;
    if (const QGraphicsItem* parent = parentItem()) {
        // Mapped into the axis' own coordinates, so it can be compared with rect() directly.
        const QRectF room = mapRectFromParent(parent->boundingRect());
        const QRectF own = rect();
        before = m_horizontal ? own.left() - room.left() : own.top() - room.top();
        after = m_horizontal ? room.right() - own.right() : room.bottom() - own.bottom();
    }
    // No more than an end label can need: half of a long label.
    const QFontMetricsF metrics(m_font);
    const double most = m_horizontal ? metrics.horizontalAdvance(QStringLiteral("00000000")) / 2.0
                                     : metrics.height();
    // An axis that reaches beyond its parent gives a negative room, which becomes 0.
    before = std::clamp(before, 0.0, most);
    after = std::clamp(after, 0.0, most);
    // Unchanged rooms return here, sparing the scene a needless geometry update.
    if (before == m_labelRoomBefore && after == m_labelRoomAfter)
        return;
    // Has to come before the two fields change, because boundingRect reads them and the scene
    // needs the old bounds to clear the old area.
    prepareGeometryChange();
    m_labelRoomBefore = before;
    m_labelRoomAfter = after;
}

QRectF ZLinearAxis::boundingRect() const
{
    const QRectF own = rect();
    return m_horizontal ? own.adjusted(-m_labelRoomBefore, 0.0, m_labelRoomAfter, 0.0)
                        : own.adjusted(0.0, -m_labelRoomBefore, 0.0, m_labelRoomAfter);
}

QPainterPath ZLinearAxis::shape() const
{
    // QGraphicsWidget's own shape covers rect() only. This one also takes in the label overhang,
    // so the pointer hits the axis there too.
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

// --- Painting ----------------------------------------------------------------------------------

void ZLinearAxis::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setBrush(Qt::NoBrush);
    const QRectF inner = rect().adjusted(3.0, 3.0, -3.0, -3.0);
    painter->setFont(m_font);
    if (m_horizontal)
        PaintHorizontalScale(painter);
    else
        PaintVerticalScale(painter);

    const int mode = ToolMode();
    if (mode != 0 && m_owner->IsVerticalAxis(this)) {
        // The frame needs the pointer over the axis, which is why the hover handlers ask for a
        // repaint while a tool is active.
        if (mode == 1 && m_hovered) {
            QColor fill(QStringLiteral("lightYellow"));
            fill.setAlpha(128);
            QColor outline(QStringLiteral("darkRed"));
            outline.setAlpha(128);
            painter->fillRect(inner, fill);
            painter->setPen(QPen(outline, 3.0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
            painter->drawRect(inner);
        }
    } else if (hasFocus()) {
        // Reached with no tool active, and also while one is active if the owner does not count
        // this axis as vertical.
        painter->setPen(
            QPen(QColor(188, 202, 255, 180), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter->drawRect(rect().adjusted(2.0, 2.0, -2.0, -2.0));
    }
}

QColor ZLinearAxis::PaintColour(const QColor& colour) const
{
    if (!m_dimWhenInactive)
        return colour;
    // Dimmed only while painting: the settings keep their own alpha.
    QColor dimmed = colour;
    // Focus outranks hover. The alpha is replaced, not multiplied, so a colour's own transparency
    // has no effect while dimming is on.
    dimmed.setAlpha(hasFocus() ? 220 : m_hovered ? 128 : 64);
    return dimmed;
}

void ZLinearAxis::PaintHorizontalScale(QPainter* painter)
{
    // Fills the member lists first, since the label layout reads the majors and DrawScale later
    // draws both lists.
    BuildHorizontalTickLines(m_majorTickLines, m_minorTickLines);
    // Metrics for the painter's own device make the measured widths agree with the text drawn
    // there.
    const QFontMetricsF metrics(painter->font(), painter->device());
    DrawScale(painter, LayoutLabels(metrics, m_majorTickLines),
              Qt::AlignHCenter | (m_rightSide ? Qt::AlignBottom : Qt::AlignTop));
}

void ZLinearAxis::PaintVerticalScale(QPainter* painter)
{
    BuildVerticalTickLines(m_majorTickLines, m_minorTickLines);
    const QFontMetricsF metrics(painter->font(), painter->device());
    // Right alignment serves both sides of the plot, as the boxes all have the same width.
    DrawScale(painter, LayoutLabels(metrics, m_majorTickLines), Qt::AlignRight | Qt::AlignVCenter);
}

void ZLinearAxis::DrawScale(QPainter* painter, const QVector<ScaleLabel>& labels,
                            Qt::Alignment alignment)
{
    // Cleared before the early return, so hidden labels no longer answer IsOverScaleLabel. That
    // return also skips the tick lines: with scale values off, neither is drawn.
    m_labelRectangles.clear();
    if (!m_showScaleValues)
        return;

    painter->setPen(PaintColour(m_scaleValueColor));
    painter->setRenderHint(QPainter::Antialiasing, true);
    const Qt::LayoutDirection direction = painter->layoutDirection();
    for (const ScaleLabel& label : labels) {
        // Numbers read left to right in every language; only digit-free labels of a
        // right-to-left program follow its direction.
        const bool keepDirection = QGuiApplication::isRightToLeft() && !LabelHasDigit(label.text);
        painter->setLayoutDirection(keepDirection ? direction : Qt::LeftToRight);
        painter->drawText(label.box, int(alignment), label.text);
        m_labelRectangles.append(label.box);
    }
    painter->setLayoutDirection(direction);
    painter->setRenderHint(QPainter::Antialiasing, false);

    // Only the labels reach beyond the axis' ends: a tick laid out past an end (the vertical
    // axis lays out its whole major count) stays unseen, as it did before, not a stray dash
    // beside the neighbouring axis' first label.
    painter->save();
    painter->setClipRect(rect(), Qt::IntersectClip);
    if (m_showMajorDivisions && !m_majorTickLines.isEmpty()) {
        // A pen of width 0 is cosmetic: the line stays one pixel wide under any painter scaling.
        painter->setPen(QPen(PaintColour(m_majorGridColor), 0.0, Qt::SolidLine));
        painter->drawLines(m_majorTickLines);
    }
    if (m_showMinorDivisions && !m_minorTickLines.isEmpty()) {
        painter->setPen(QPen(PaintColour(m_minorGridColor), 0.0, Qt::SolidLine));
        painter->drawLines(m_minorTickLines);
    }
    painter->restore();
}

// --- Data selector -----------------------------------------------------------------------------

void ZLinearAxis::InitializeDataSelector()
{
    // Creation may yield no selector. The rest of the class therefore tests m_dataSelector before
    // using it.
    m_dataSelector = CreateDataSelector();
    if (m_dataSelector) {
        if (m_dataSelector->parentItem() != this)
            m_dataSelector->setParentItem(this);
        m_dataSelector->SetSuppressMenu(false);
        m_dataSelector->SetNamingConvention(2);
        m_dataSelector->SetDataBundle(m_channel, m_bundle);
        m_dataSelector->setCursor(QCursor(Qt::PointingHandCursor));
        m_dataSelector->SetOrientation(m_horizontal ? 1 : 2, false);
        m_dataSelector->setVisible(true);
        ZAxisDataSelector* selector = m_dataSelector;
        // Connected after the set-up calls above, so a signal that one of them emits does not
        // reach these slots.
        connect(selector, &ZAxisDataSelector::UserRequestMeasurementChange, this,
                &ZLinearAxis::SlotUserRequestMeasurementChange);
        connect(selector, &ZAxisDataSelector::UserRequestAddMeasurement, this,
                &ZLinearAxis::SlotUserRequestAddMeasurement);
        connect(selector, &ZAxisDataSelector::UserRequestRemoveMeasurement, this,
                &ZLinearAxis::SlotUserRequestRemoveMeasurement);
        connect(selector, &ZAxisDataSelector::UserRequestUnitChange, this,
                &ZLinearAxis::SlotUserRequestUnitChange);
        connect(selector, &ZAxisDataSelector::UserRequestAdapterChange, this,
                &ZLinearAxis::SlotUserRequestAdapterChange);
        connect(selector, &ZAxisDataSelector::SizeChanged, this,
                &ZLinearAxis::SlotMeasurementSelectorSizeChanged);
        connect(selector, &ZAxisDataSelector::ReplaceMeasurement, this,
                &ZLinearAxis::SlotReplaceMeasurement);
        connect(selector, &ZAxisDataSelector::ReplaceAddedMeasurement, this,
                &ZLinearAxis::SlotReplaceAddedMeasurement);
    }
    // Cleared before the container is told, and also when no selector was created.
    m_settingUp = false;
    NotifySizeContainer();
    update();
}

void ZLinearAxis::PositionDataSelector()
{
    if (!m_dataSelector)
        return;
    // Mapped to the axis' coordinates, so width and height are those of the selector as it appears
    // after its rotation.
    const QRectF selector = m_dataSelector->mapRectToParent(m_dataSelector->boundingRect());
    const double w = selector.width();
    const double h = selector.height();
    const QRectF r = rect();
    double x = 0.0;
    double y = 0.0;
    if (m_horizontal) {
        x = r.center().x() - w * 0.5;
        y = m_rightSide ? r.top() + m_selectorMargin : r.bottom() - h - m_selectorMargin;
    } else {
        // The vertical selector is turned by -90 degrees: its origin is its lower end.
        x = m_rightSide ? r.right() - m_selectorMargin - w : r.left() + m_selectorMargin;
        // On an axis from y 0 to 300, a selector 80 high gets y 190 and covers 110 to 190, centred
        // on 150.
        y = std::max(r.center().y() + h * 0.5, r.top());
    }
    m_dataSelector->setPos(x, y);
}

void ZLinearAxis::SetSelectorDisplayOption(bool flag)
{
    // The selector's option has the opposite sense, so the flag is inverted on the way.
    if (m_dataSelector)
        m_dataSelector->SetDisplayOption(!flag);
}

void ZLinearAxis::SetShowCustomName(bool show)
{
    m_showCustomName = show;
    if (!m_dataSelector)
        return;
    // Custom names take precedence. Otherwise the owner's kind serves as the convention, and
    // without an owner it is 2, as set in InitializeDataSelector.
    m_dataSelector->SetNamingConvention(show ? 5 : m_owner ? m_owner->GetOwnerKind() : 2);
}

QString ZLinearAxis::GetSelectorCaption() const
{
    return m_dataSelector ? m_dataSelector->GetCaptionText() : QString();
}

void ZLinearAxis::SetSelectorCaption(const QString& text)
{
    if (m_dataSelector)
        m_dataSelector->SetCaptionText(text);
}

QString ZLinearAxis::GetSelectorText() const
{
    // Asks for the caption belonging to this axis' channel, where GetSelectorCaption returns the
    // caption text the selector holds.
    return m_dataSelector ? m_dataSelector->CaptionForInput(m_channel) : QString();
}

void ZLinearAxis::SlotMeasurementSelectorSizeChanged(ZDataSelectorGraphicsItem*, QSizeF)
{
    // The position is centred on the selector's size, so it is worked out again before the
    // container is told.
    PositionDataSelector();
    NotifySizeContainer();
}

// Tells customers which measurement is about to go, so it has to run before the change is
// requested or applied. The token is read once, and each customer receives that same one. Without
// a bundle nobody is told.
void ZLinearAxis::AnnounceMeasurementChange()
{
    const ZDataToken current = CurrentDataToken();
    NotifyEachCustomer([this, &current](ZLinearAxisCustomer* c) {
        if (m_bundle)
            c->OnAxisMeasurementChanging(this, current);
    });
}

void ZLinearAxis::SlotUserRequestMeasurementChange(IDataSelector*, ZDataToken& token)
{
    AnnounceMeasurementChange();
    // The owner receives the request and the current token; an axis standing alone applies the new
    // token itself.
    if (m_owner)
        m_owner->RequestMeasurementChange(this, token, CurrentDataToken());
    else
        ApplyMeasurement(token);
}

void ZLinearAxis::SlotUserRequestAddMeasurement(IDataSelector*, ZDataToken& token)
{
    // Without an owner the request has no effect, unlike a change of measurement or unit, which
    // the axis can apply alone.
    if (m_owner)
        m_owner->RequestAddDependentMeasurement(this, token);
}

void ZLinearAxis::SlotUserRequestRemoveMeasurement(IDataSelector*, ZDataToken& token)
{
    if (m_owner)
        m_owner->RequestRemoveMeasurement(this, token);
}

void ZLinearAxis::SlotUserRequestUnitChange(IDataSelector*, ZData::UnitType::Enum unit)
{
    if (m_owner)
        m_owner->RequestUnitChange(this, unit);
    else
        ApplyUnit(unit);
}

void ZLinearAxis::SlotUserRequestAdapterChange(IDataSelector*, const AdapterChangeRequest& adapter)
{
    // Without an owner the option goes straight to the bundle for this axis' channel; with
    // neither, the request is dropped.
    if (m_owner)
        m_owner->RequestAdapterChange(this, adapter);
    else if (m_bundle)
        m_bundle->SetInputAdapterOption(m_channel, adapter);
}

void ZLinearAxis::SlotReplaceMeasurement(IDataSelector*, ZDataToken& token, ZDataToken& oldToken,
                                         bool isReversal)
{
    // A reversal returns before customers are told, so they see no announcement for it.
    if (isReversal)
        return;
    AnnounceMeasurementChange();
    // Passes on the old token given by the selector rather than the axis' current one. Without an
    // owner the old token is not used.
    if (m_owner)
        m_owner->RequestMeasurementChangeAlternate(this, token, oldToken);
    else
        ApplyMeasurement(token);
}

void ZLinearAxis::SlotReplaceAddedMeasurement(IDataSelector*, ZDataToken& token,
                                              ZDataToken& oldToken, bool isReversal)
{
    if (isReversal)
        return;
    ZDataToken shown;
    // The added measurement is read from input 1. Without a bundle the new token is compared with
    // a default-constructed one.
    if (m_bundle)
        m_bundle->GetInputToken(shown, 1);
    // Tokens compare by their ids and unit: an equal one is already shown.
    if (token != shown && m_owner)
        m_owner->RequestReplaceAddedMeasurement(this, token, oldToken, false);
}
