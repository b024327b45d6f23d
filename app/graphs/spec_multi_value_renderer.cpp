// The reference-spectrum and unknown-concentration overlays.
#include "app/graphs/spec_multi_value_renderer.h"

#include "data/repository/data_interfaces.h"
#include "foundation/data_token.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps pairs of x and y values and paints them over a plot area as sticks or as marks coloured by
// their error. The setters that take tokens read the data sets and end in the virtual SetValues,
// which filters the pairs, tracks the x bounds and fits the widget to them through UpdateGeometry.
// Both paint methods first ask PreparePaint for rectangle, colour and dependent range, then place
// each x with PixelX. The colour-coded class also keeps errors worked out from the pairs, an
// optional third set and the calibration; painting only reads them, so they have to be computed
// beforehand.
constexpr double MultiValueNaN = std::numeric_limits<double>::quiet_NaN();
// The half size of a point's mark, in pixels.
constexpr double kMarkHalfSize = 5.0;

// All values of a data set from index 0: the dependent ones, or the independent ones.
bool MultiValueRead(const ZDataToken& token, quint32 count, bool independent,
                    QVector<ZDataValue>& values)
{
    ZData::IDataInfo* info = DataSetInfoOfToken(token);
    ZData::IDataRead* read = info ? info->AsDataRead() : nullptr;
    if (!read)
        return false;
    // The read works with this copy, and the result is cut to it below, so the caller's count
    // stays as it was.
    quint32 wanted = count;
    values.clear();
    const quint32 status = independent ? read->GetIndependentValues(0, wanted, values)
                                       : read->GetValues(0, wanted, values);
    // Any status but 0 counts as a failed read; the caller then drops both vectors, so no
    // half-read set reaches SetValues.
    if (status != 0)
        return false;
    if (values.size() > int(wanted))
        values.resize(int(wanted));
    return true;
}

// A count of 0 can mean an empty data set or a token without readable data; found tells the two
// apart.
quint32 MultiValueCount(const ZDataToken& token, bool& found)
{
    ZData::IDataInfo* info = DataSetInfoOfToken(token);
    ZData::IDataRead* read = info ? info->AsDataRead() : nullptr;
    found = read != nullptr;
    return read ? read->GetCount() : 0;
}

} // namespace

// No spectrum is handed to the base, so the marker has no parent renderer. Virtual calls made
// while the base is being constructed do not reach this class's UpdateGeometry; the span is first
// set by SetValues. Until then both bounds equal the single value.
SpecMultiValueRenderer::SpecMultiValueRenderer(QGraphicsWidget* parent, ZLinearAxis* axis,
                                               IRenderSetPlotArea* plotArea, const QString& name,
                                               const ZDataValue& value, const QColor& colour,
                                               double opacity, const QFont& font,
                                               ZGraphVisualLayerer* layerer)
    : SpecSingleValueRenderer(parent, nullptr, axis, plotArea, name, value, colour, opacity, font,
                              layerer),
      m_minimumX(value.ToDouble()),
      m_maximumX(m_minimumX)
{
}

// True means that both inputs had entries, not that a pair was kept: if each pair is skipped as
// invalid, m_x ends up empty. SetFromThreeSources checks for that itself. Extra entries of the
// longer vector are ignored.
bool SpecMultiValueRenderer::SetValues(const QVector<ZDataValue>& x, const QVector<ZDataValue>& y)
{
    if (x.isEmpty() || y.isEmpty())
        return false;
    m_x.clear();
    m_y.clear();
    const int n = std::min(x.size(), y.size());
    for (int i = 0; i < n; ++i) {
        const ZDataValue xi = x.at(i);
        const ZDataValue yi = y.at(i);
        if (!xi.IsValid() || !yi.IsValid())
            continue;
        // The record is packed: its number is read by value.
        const double xn = xi.number;
        const double yn = yi.number;
        // The first kept pair sets both bounds, so the range of an earlier set cannot widen the
        // new one. For x values 3, 1, 2 the bounds go from 3..3 to 1..3 and stay there.
        if (m_x.isEmpty()) {
            m_minimumX = xn;
            m_maximumX = xn;
        } else if (xn < m_minimumX) {
            m_minimumX = xn;
        } else if (xn > m_maximumX) {
            m_maximumX = xn;
        }
        m_x.append(xn);
        m_y.append(yn);
    }
    // Runs after the loop because the geometry needs the final minimum and maximum.
    UpdateGeometry();
    return true;
}

// Both reads use the same count from one data set, so index i of x and of y belong together.
// SetValues is virtual: in the colour-coded class this call also renews the errors.
bool SpecMultiValueRenderer::SetFromSource(const ZDataToken& token)
{
    bool found = false;
    const quint32 count = MultiValueCount(token, found);
    if (!found)
        return false;
    QVector<ZDataValue> x;
    QVector<ZDataValue> y;
    if (!MultiValueRead(token, count, true, x) || !MultiValueRead(token, count, false, y))
        return false;
    return SetValues(x, y);
}

bool SpecMultiValueRenderer::SetFromTwoSources(const ZDataToken& xToken, const ZDataToken& yToken)
{
    bool xFound = false;
    bool yFound = false;
    // With 5 values in one set and 3 in the other, 3 pairs are read. A missing set counts as 0,
    // which is why the found flags are tested as well.
    const quint32 n = std::min(MultiValueCount(xToken, xFound), MultiValueCount(yToken, yFound));
    if (!xFound || !yFound || n == 0)
        return false;
    QVector<ZDataValue> x;
    QVector<ZDataValue> y;
    // Both sets give their dependent values here, x included; only SetFromSource reads independent
    // ones.
    if (!MultiValueRead(xToken, n, false, x) || !MultiValueRead(yToken, n, false, y))
        return false;
    return SetValues(x, y);
}

// The widget's geometry is left alone; with no pairs the paint loops have nothing to draw, and
// UpdateGeometry returns early until new pairs arrive.
void SpecMultiValueRenderer::Clear()
{
    m_x.clear();
    m_y.clear();
    m_minimumX = 0.0;
    m_maximumX = 0.0;
}

void SpecMultiValueRenderer::UpdateGeometry()
{
    QGraphicsWidget* parent = parentWidget();
    if (!Axis || !Owner || !parent || m_x.isEmpty())
        return;
    // The axis can only be asked for pixels once the plot area has its data area; before that the
    // old geometry stays.
    auto* plotArea = dynamic_cast<ZPlotArea*>(Owner);
    if (!plotArea || !plotArea->GetDataArea())
        return;
    QRectF area = parent->rect();
    const double left = Axis->ValueToPixel(m_minimumX);
    // setX moves the left edge and keeps the right one, so it changes the width; setWidth has to
    // come after it. With the bounds at pixels 100 and 340 the widget starts at 100 and is 240
    // wide, with the parent's height.
    area.setX(left);
    area.setWidth(Axis->ValueToPixel(m_maximumX) - left);
    setGeometry(area);
}

// These overlays paint no label or arrow, so the room the single-value marker adds for them is not
// needed.
QRectF SpecMultiValueRenderer::boundingRect() const
{
    return rect();
}

// Changes the painter's hints and background mode, so callers save the painter before the call and
// restore it on both outcomes. On false the output arguments are not filled in.
bool SpecMultiValueRenderer::PreparePaint(QPainter* painter, QRectF& area, QColor& colour,
                                          double& yMinimum, double& yMaximum) const
{
    auto* plotArea = dynamic_cast<ZPlotArea*>(Owner);
    if (!Axis || !Axis->IsHorizontal() || !plotArea)
        return false;
    ZLinearAxis* dependent = plotArea->GetLeftAxis(0);
    // An axis with equal ends has no scale; returning here keeps the callers from dividing by
    // yMaximum - yMinimum when it is zero.
    if (!dependent || dependent->GetMinimum() == dependent->GetMaximum())
        return false;
    yMinimum = dependent->GetMinimum();
    yMaximum = dependent->GetMaximum();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBackgroundMode(Qt::TransparentMode);
    area = rect().adjusted(0, 1, 0, -1);
    colour = BaseColor;
    // The opacity may come from a damaged document: NaN draws opaque.
    const double opacity = GetOpacity();
    // Opacity 0.5 gives alpha 100 and 1.0 gives 200; from 1.275 upwards it stays at 255. NaN is
    // tested first because clamp lets it through and its conversion to int is undefined.
    colour.setAlpha(std::isnan(opacity) ? 255 : int(std::clamp(opacity * 200, 0.0, 255.0)));
    return true;
}

// Interpolates inside the widget's own rectangle instead of asking the axis, so it is right only
// while the geometry matches the bounds. For bounds 200 to 400 and a width of 100, x 250 lands 25
// pixels from the left. Equal bounds would divide by zero and give the left edge.
double SpecMultiValueRenderer::PixelX(const QRectF& area, double x) const
{
    if (m_minimumX == m_maximumX)
        return area.left();
    return area.left() + (x - m_minimumX) * area.width() / (m_maximumX - m_minimumX);
}

// --- Reference spectrum -----------------------------------------------------------------------

void SpecReferenceSpectrumRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem*,
                                          QWidget*)
{
    QRectF area;
    QColor colour;
    double yMinimum = 0.0;
    double yMaximum = 0.0;
    painter->save();
    // With a maximum of 0 or less the zero line lies at or above the top edge, which leaves no
    // room for sticks to rise.
    if (!PreparePaint(painter, area, colour, yMinimum, yMaximum) || yMaximum <= 0.0) {
        painter->restore();
        return;
    }
    double baseline = area.bottom();
    // Lifts the foot of the sticks to the zero line when the axis reaches down to it. With an axis
    // from -20 to 80 and a height of 100, the baseline is 20 pixels above the bottom. An axis
    // starting above zero keeps the bottom edge.
    if (yMinimum <= 0.0)
        baseline = area.bottom() - (0.0 - yMinimum) * area.height() / (yMaximum - yMinimum);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colour, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int bottom = int(baseline);
    for (int i = 0; i < m_x.size(); ++i) {
        const int x = int(PixelX(area, m_x.at(i)));
        // y is a fraction of the room, not an axis value: 1 reaches the top, 0.5 stops halfway,
        // and 0 ends on the baseline.
        const int top = int(baseline - (baseline - area.top()) * m_y.at(i));
        painter->drawLine(x, top, x, bottom);
    }
    painter->restore();
}

// --- Colour-coded points ----------------------------------------------------------------------

SpecColorCodedPointsRenderer::Mark SpecColorCodedPointsRenderer::MarkForError(bool relative,
                                                                              double e,
                                                                              QColor& fill)
{
    // NaN fails every comparison below and takes the cross.
    if (relative) {
        // The green fades with the error: 0 gives 255, 2 gives 195, and 5, which still belongs to
        // the circle, gives 105.
        if (e <= 5.0) {
            fill = QColor(0, std::clamp(int((5.0 - e) * 30.0 + 105.0), 0, 255), 50);
            return Mark::Circle;
        }
        if (e <= 10.0) {
            // The yellow starts bright again just past 5 per cent, near 255, and darkens to 105 at
            // 10; an error of 6 gives 225.
            const int v = std::clamp(int((10.0 - e) * 30.0 + 105.0), 0, 255);
            fill = QColor(v, v, 0);
            return Mark::Square;
        }
    } else {
        // Absolute errors have narrower limits and their own slopes: green runs from 255 at 0 to
        // 127 at 0.5, yellow from about 255 just above that to 155 at 3.
        if (e <= 0.5) {
            fill = QColor(0, std::clamp(int((1.0 - e) * 255.0), 0, 255), 50);
            return Mark::Circle;
        }
        if (e <= 3.0) {
            const int v = std::clamp(int((3.0 - e) * 40.0 + 155.0), 0, 255);
            fill = QColor(v, v, 0);
            return Mark::Square;
        }
    }
    fill = QColor(255, 0, 50);
    return Mark::Cross;
}

// The errors are renewed only after the base has stored the new pairs. On false the old pairs
// stay, and so do the errors that belong to them. With colour coding off the errors stay empty and
// paint draws no marks.
bool SpecColorCodedPointsRenderer::SetValues(const QVector<ZDataValue>& x,
                                             const QVector<ZDataValue>& y)
{
    const bool result = SpecMultiValueRenderer::SetValues(x, y);
    if (result) {
        m_errors.clear();
        if (m_colorCoding)
            ComputeErrors();
    }
    return result;
}

bool SpecColorCodedPointsRenderer::SetFromTwoSources(const ZDataToken& x, const ZDataToken& y)
{
    // Cleared before the base call, because that call reaches this class's SetValues, which would
    // otherwise measure the new pairs against the old third set.
    m_third.clear();
    return SpecMultiValueRenderer::SetFromTwoSources(x, y);
}

// The pairs are loaded first, with errors based on y, and then recomputed once the third values
// are in. If the third set cannot be read, the result is false but the new pairs and their y-based
// errors remain.
bool SpecColorCodedPointsRenderer::SetFromThreeSources(const ZDataToken& x, const ZDataToken& y,
                                                       const ZDataToken& third)
{
    m_third.clear();
    if (!SpecMultiValueRenderer::SetFromTwoSources(x, y) || m_x.isEmpty())
        return false;
    bool found = false;
    const quint32 available = MultiValueCount(third, found);
    if (!found)
        return false;
    const quint32 n = std::min(quint32(m_x.size()), available);
    QVector<ZDataValue> values;
    if (n == 0 || !MultiValueRead(third, n, false, values) || values.isEmpty())
        return false;
    for (const ZDataValue& value : values)
        m_third.append(value.ToDouble());
    // ComputeErrors appends, so the y-based errors from loading the pairs have to go first.
    m_errors.clear();
    if (m_colorCoding)
        ComputeErrors();
    return true;
}

void SpecColorCodedPointsRenderer::Clear()
{
    SpecMultiValueRenderer::Clear();
    m_third.clear();
    m_errors.clear();
}

// Turning the coding off empties the errors, which is enough to make paint draw nothing; the pairs
// are kept for a later call that turns it on.
void SpecColorCodedPointsRenderer::SetCalibration(bool on, double m, double c)
{
    m_colorCoding = on;
    m_slope = m;
    m_intercept = c;
    m_errors.clear();
    if (!m_x.isEmpty() && m_colorCoding)
        ComputeErrors();
    update();
}

// Callers clear m_errors first. The line is solved for x from the third value, or from y without a
// third set. With slope 2, intercept 1 and value 21 the predicted x is 10; a point at x 9 is 10
// per cent off. A slope of 0 cannot be solved, so the vertical distance is taken instead.
void SpecColorCodedPointsRenderer::ComputeErrors()
{
    // A shorter third set ends the errors where it ends: points past it get no mark.
    const int n = m_third.isEmpty() ? m_x.size() : std::min(m_x.size(), m_third.size());
    for (int i = 0; i < n; ++i) {
        const double w = m_third.isEmpty() ? m_y.at(i) : m_third.at(i);
        if (m_slope != 0.0) {
            const double predicted = (w - m_intercept) / m_slope;
            // Per cent of the predicted value's size; no prediction (0) gives no closeness.
            const double error = predicted == 0.0
                                     ? MultiValueNaN
                                     : std::fabs(predicted - m_x.at(i)) / std::fabs(predicted) *
                                           100.0;
            m_errors.append(error);
        } else {
            m_errors.append(std::fabs(m_slope * m_x.at(i) + m_intercept - w));
        }
    }
}

int SpecColorCodedPointsRenderer::GetValues(QVector<double>& x, QVector<double>& y) const
{
    x = m_x;
    y = m_y;
    return m_x.size();
}

// Without pairs minY and maxY are not written, so the caller should look at the returned count
// before using them.
int SpecColorCodedPointsRenderer::GetRange(double& minX, double& maxX, double& minY,
                                           double& maxY) const
{
    minX = m_minimumX;
    maxX = m_maximumX;
    if (!m_y.isEmpty()) {
        const auto range = std::minmax_element(m_y.begin(), m_y.end());
        minY = *range.first;
        maxY = *range.second;
    }
    return m_x.size();
}

QRectF SpecColorCodedPointsRenderer::boundingRect() const
{
    // A mark's half size, half the cross's pen and a pixel of antialiasing.
    constexpr double kMarkReach = kMarkHalfSize + 1.5 + 1.0;
    // Adds 7.5 pixels on each side, so even a rectangle of zero width, as a single x gives, covers
    // its whole mark.
    return rect().adjusted(-kMarkReach, -kMarkReach, kMarkReach, kMarkReach);
}

void SpecColorCodedPointsRenderer::paint(QPainter* painter, const QStyleOptionGraphicsItem*,
                                         QWidget*)
{
    QRectF area;
    QColor colour;
    double yMinimum = 0.0;
    double yMaximum = 0.0;
    painter->save();
    if (!PreparePaint(painter, area, colour, yMinimum, yMaximum) || m_errors.isEmpty()) {
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing, false);
    const QPen pen(colour, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(pen);
    // Has to be the same test ComputeErrors uses, or per cent errors would be judged by the
    // absolute limits.
    const bool relative = m_slope != 0.0;
    const int n = std::min(m_errors.size(), m_x.size());
    for (int i = 0; i < n; ++i) {
        const double x = PixelX(area, m_x.at(i));
        // Here y is a value on the left axis, unlike the reference sticks: on an axis from 0 to 10
        // with a height of 100, y 2.5 lies 75 pixels below the top.
        const double y =
            area.top() + area.height() -
            (m_y.at(i) - yMinimum) * area.height() / (yMaximum - yMinimum);
        QColor fill;
        switch (MarkForError(relative, m_errors.at(i), fill)) {
        case Mark::Circle:
            painter->setBrush(fill);
            painter->drawEllipse(QPointF(x, y), kMarkHalfSize, kMarkHalfSize);
            break;
        case Mark::Square:
            painter->setBrush(fill);
            painter->drawRect(
                QRectF(x - kMarkHalfSize, y - kMarkHalfSize, 2 * kMarkHalfSize, 2 * kMarkHalfSize));
            break;
        case Mark::Cross:
            // A cross has no area to fill, so its colour goes into the pen; the shared pen is put
            // back afterwards for the outlines of the next marks.
            painter->setPen(QPen(fill, 3, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter->drawLine(QPointF(x - kMarkHalfSize, y - kMarkHalfSize),
                              QPointF(x + kMarkHalfSize, y + kMarkHalfSize));
            painter->drawLine(QPointF(x + kMarkHalfSize, y - kMarkHalfSize),
                              QPointF(x - kMarkHalfSize, y + kMarkHalfSize));
            painter->setPen(pen);
            break;
        // MarkForError does not return None; the case only completes the switch.
        case Mark::None:
            break;
        }
    }
    painter->restore();
}
