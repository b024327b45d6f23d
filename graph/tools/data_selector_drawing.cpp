// How a data selector lays itself out and draws: orientation and size, the regions of its
// caption's parts, hover highlighting, drops of data tokens, and the frame, text and icon.
#include "graph/tools/data_selector_item.h"

#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "graph/framework/render/data_symbol_renderer.h"
#include "graph/tools/text_item_widget.h"
#include "widgets/gui_appearance.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneResizeEvent>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Acts as "no limit": the largest size a multi-line caption accepts, and the height offered when
// UpdateSize measures wrapped text.
constexpr double kMaximumExtent = 16777215.0;
// Space between an icon and the text beside it, and the inset of text and icon.
constexpr int kIconGap = 6;
constexpr double kInset = 4.0;

} // namespace

// --- Orientation and size ----------------------------------------------------------------------

void ZDataSelectorGraphicsItem::SetOrientation(int orientation, bool multiLine)
{
    // Turning undo off clears the document's history, so the option changes below cannot be undone
    // by someone editing the caption later.
    QTextDocument* document = m_textItem->document();
    document->setUndoRedoEnabled(false);
    m_orientation = orientation;
    m_multiLine = multiLine;
    // Orientation 2 turns the whole item a quarter turn and 1 sets it upright again; other values
    // leave the rotation alone. The layout code keeps working in unrotated item coordinates.
    if (orientation == 2 && rotation() != -90.0)
        setRotation(-90.0);
    else if (orientation == 1)
        setRotation(0.0);
    if (multiLine) {
        m_textAlignment = Qt::AlignHCenter;
        m_textFlags = MultiLineTextFlags();
        QTextOption option = document->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAnywhere);
        document->setDefaultTextOption(option);
    } else {
        m_textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        m_textFlags = Qt::TextSingleLine;
    }
    document->setUndoRedoEnabled(true);
    // One line is as large as its text, two lines take the size they are given.
    updateGeometry();
}

// This is the one source for the room left of the text. Layout, size hints and hit regions all use
// it, so they must change together. A null warning icon gives 0 even where a data set symbol would
// be shown.
int ZDataSelectorGraphicsItem::IconAllowance() const
{
    if (m_warningIcon.isNull())
        return 0;
    const int iconWidth = m_iconSize.width();
    // A vertical caption is the same line turned: its data set's symbol needs the same room, or
    // it is painted over the first letters.
    if (m_dataSetPart && InputReadsDataSet()) {
        // With an icon 16 wide, symbol and name together need 16 + 6 = 22, a symbol alone needs
        // 16, and a hidden symbol needs nothing.
        if (m_showDataSetName && m_showDataSetSymbol)
            return iconWidth + kIconGap;
        return m_showDataSetSymbol ? iconWidth : 0;
    }
    return IsDisconnectedSensor() && m_measurementPart ? iconWidth + kIconGap : 0;
}

void ZDataSelectorGraphicsItem::setGeometry(const QRectF& rect)
{
    QGraphicsWidget::setGeometry(rect);
    if (!m_textItem)
        return;
    qreal left = 0;
    qreal top = 0;
    qreal right = 0;
    qreal bottom = 0;
    if (const QGraphicsLayoutItem* layout = parentLayoutItem())
        layout->getContentsMargins(&left, &top, &right, &bottom);
    const int allowance = IconAllowance();
    // Read back from the item instead of taken from rect, because the base class may have bounded
    // the requested size by the size hints.
    const QSizeF extent = size();
    // The text item starts after the icon's room and loses the same amount in width: in an item
    // 100 wide with an allowance of 22 it is 78 wide.
    m_textItem->setGeometry(
        QRectF(left + allowance, top, extent.width() - allowance, extent.height()));
    // An undefined page size lifts the width limit, so a single line does not wrap and its
    // measured width is that of the text.
    if (!m_multiLine)
        m_textItem->document()->setPageSize(QSizeF(-1, -1));
}

// Uses the natural width of the lines, which leaves out the free space that alignment adds. In a
// two-line caption the first block holds the name, which is why NameRect asks for that block
// alone.
double ZDataSelectorGraphicsItem::WidestLine(bool firstBlockOnly) const
{
    QTextDocument* document = m_textItem->document();
    document->size(); // lays the text out
    double widest = 0.0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i)
            widest = qMax(widest, layout->lineAt(i).naturalTextWidth());
        if (firstBlockOnly)
            break;
    }
    return widest;
}

// For a single line the minimum, preferred and maximum hints are equal, which pins the item to its
// text. A multi-line caption accepts sizes from zero up to kMaximumExtent and reports its text as
// the preferred size.
QSizeF ZDataSelectorGraphicsItem::sizeHint(Qt::SizeHint which, const QSizeF&) const
{
    if (!m_textItem)
        return QSizeF();
    QTextDocument* document = m_textItem->document();
    document->size(); // lays the text out
    const double margin = document->documentMargin();
    const int allowance = IconAllowance();
    if (m_multiLine) {
        if (which == Qt::MinimumSize)
            return QSizeF(0, 0);
        if (which == Qt::MaximumSize)
            return QSizeF(kMaximumExtent, kMaximumExtent);
        double height = 0.0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            for (int i = 0; layout && i < layout->lineCount(); ++i)
                height += layout->lineAt(i).height();
        }
        // With a margin of 4, a widest line of 60 and an allowance of 22, the width is 8 + 60 + 22
        // = 90.
        return QSizeF(2 * margin + WidestLine(false) + allowance, 2 * margin + height);
    }
    const QTextLayout* layout = document->firstBlock().layout();
    const bool hasLine = layout && layout->lineCount() > 0;
    const double lineHeight = hasLine ? layout->lineAt(0).height() : 0.0;
    const double lineWidth = hasLine ? layout->lineAt(0).naturalTextWidth() : 0.0;
    // The name is hidden here but still in the document, so its width is left out while its line
    // height is kept for the symbol.
    if (m_dataSetPart && !m_showDataSetName && InputReadsDataSet())
        return QSizeF(allowance + 2 * margin, lineHeight + 2 * margin);
    return QSizeF(lineWidth + 2 * margin + allowance, lineHeight + 2 * margin);
}

// Does nothing while the warning icon is null. A single line is resized to its preferred size. A
// multi-line caption takes the preferred width too, but its height comes from wrapping the text at
// the width the item has now.
void ZDataSelectorGraphicsItem::UpdateSize()
{
    if (!m_textItem || m_warningIcon.isNull())
        return;
    updateGeometry();
    const QSizeF preferred = sizeHint(Qt::PreferredSize, QSizeF());
    if (!m_multiLine) {
        resize(preferred);
    } else {
        // An item 108 wide leaves 100 for the text, or 78 beside a warning icon 16 wide. The qMax
        // below keeps a very narrow item from asking for a negative width.
        double available = size().width() - 2 * kInset;
        if (IsDisconnectedSensor())
            available -= m_iconSize.width() + kIconGap;
        const QRectF bounds =
            QFontMetricsF(font()).boundingRect(QRectF(0, 0, qMax(0.0, available), kMaximumExtent),
                                               int(m_textAlignment) | m_textFlags, Text());
        resize(preferred.width(), bounds.height() + 2 * kInset);
    }
    updateGeometry();
    update();
}

bool ZDataSelectorGraphicsItem::event(QEvent* event)
{
    // An item that takes the font it inherits before it is polished hears of no change: the
    // polish hands that font to the text, which the caption is measured by, as a change does.
    // Otherwise a caption drawn in its font would be cut to the length of the old one.
    const bool polishedAnew =
        event->type() == QEvent::Polish && m_textItem && m_textItem->font() != font();
    // The text item gets the font first, since UpdateSize measures through its document. A
    // multi-line caption just has its size hint invalidated and keeps the size it was given.
    if ((event->type() == QEvent::FontChange || polishedAnew) && m_textItem) {
        m_textItem->setFont(font());
        // The size measured in the old font goes with it.
        updateGeometry();
        if (!m_multiLine)
            UpdateSize();
    }
    return QGraphicsWidget::event(event);
}

void ZDataSelectorGraphicsItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    emit SizeChanged(this, event->newSize());
}

QVariant ZDataSelectorGraphicsItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // The text item's keys pass this item's filter, which needs both in one scene.
    if (change == ItemSceneHasChanged && m_textItem && scene()) {
        // Removing the filter before installing it keeps a single registration, so a key event
        // does not pass through sceneEventFilter twice.
        m_textItem->removeSceneEventFilter(this);
        m_textItem->installSceneEventFilter(this);
    }
    return QGraphicsWidget::itemChange(change, value);
}

// --- Regions of the caption --------------------------------------------------------------------

double ZDataSelectorGraphicsItem::CaptionX(int position) const
{
    QTextDocument* document = m_textItem->document();
    document->size(); // lays the text out
    const QTextBlock block = document->findBlock(position);
    const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
    if (!layout || layout->lineCount() == 0)
        return m_textItem->pos().x();
    // The layout counts from the start of its own block: in a block starting at 6, document
    // position 9 is 3.
    const int inBlock = position - block.position();
    QTextLine line = layout->lineForTextPosition(inBlock);
    // A position that belongs to no line falls back to the first one, which the check above
    // guarantees to exist.
    if (!line.isValid())
        line = layout->lineAt(0);
    // The text item's offset, the layout's offset and the cursor's x add up to a coordinate of
    // this item, comparable with rect().
    return m_textItem->pos().x() + layout->position().x() + line.cursorToX(inBlock);
}

// Returns a position in the caption, or -1 when there is no separator. Convention 3 is treated as
// a single line even in multi-line mode, and NameRect and UnitRect make the same distinction.
int ZDataSelectorGraphicsItem::SeparatorIndex() const
{
    const bool twoLines = m_multiLine && m_namingConvention != 3;
    bool unitAfterName = true;
    const QString separator = GetNameUnitSeparator(twoLines, unitAfterName);
    if (separator.isEmpty())
        return -1;
    const QString caption = Text();
    if (twoLines)
        return caption.lastIndexOf(separator);
    int from = 0;
    // The search starts behind the name, because the name may contain the separator itself. If the
    // separator were " (", the name "Force (x)" in "Force (x) (N)" would end at 9, so the match is
    // at 9 and not at 5. Convention 5 searches from the start.
    if (m_namingConvention != 5) {
        const QString name = NameByConvention(InputSource(), m_namingConvention);
        const int at = name.isEmpty() ? -1 : caption.indexOf(name);
        if (at >= 0)
            from = at + name.size();
    }
    return caption.indexOf(separator, from);
}

// Gives the strip that the caption really covers, used for the frame, the shape and hit testing.
// In an item 200 wide with a widest line of 60, a margin of 4 and an allowance of 22, half is 30 +
// 4 + 11 = 45, so the strip runs from 55 to 145.
QRectF ZDataSelectorGraphicsItem::TextLineRect() const
{
    const QRectF bounds = rect();
    if (!m_multiLine || !m_textItem)
        return bounds;
    const double margin = m_textItem->document()->documentMargin();
    const double allowance = IconAllowance();
    const double centre = bounds.center().x();
    const double half = m_dataSetPart && !m_showDataSetName
                            ? margin + allowance / 2
                            : WidestLine(false) / 2 + margin + allowance / 2;
    return QRectF(QPointF(centre - half, bounds.top()), QPointF(centre + half, bounds.bottom()));
}

QRectF ZDataSelectorGraphicsItem::NameRect() const
{
    if (!m_textItem || EditPromptText.isEmpty())
        return QRectF();
    if (!m_showUnits)
        return TextLineRect();
    const QRectF bounds = rect();
    const double allowance = IconAllowance();
    if (m_multiLine && m_namingConvention != 3) {
        const double margin = m_textItem->document()->documentMargin();
        // This is as wide as the name's block but as tall as the item, so it can overlap UnitRect.
        // UpdateHoveredPart therefore tests the unit first.
        const double half = WidestLine(true) / 2 + margin + allowance / 2;
        return QRectF(QPointF(bounds.center().x() - half, bounds.top()),
                      QPointF(bounds.center().x() + half, bounds.bottom()));
    }
    if (NameByConvention(InputSource(), m_namingConvention).isEmpty())
        return QRectF();
    const int separator = SeparatorIndex();
    if (separator < 0)
        return TextLineRect();
    bool unitAfterName = true;
    const int separatorLength = GetNameUnitSeparator(false, unitAfterName).size();
    // In a right-to-left layout the name lies to the right of the separator. In both directions
    // the name's region ends at the x where UnitRect begins, so there is no gap between them.
    if (QApplication::layoutDirection() == Qt::RightToLeft)
        return QRectF(QPointF(CaptionX(separator) + 1, bounds.top()), bounds.bottomRight());
    return QRectF(bounds.topLeft(),
                  QPointF(CaptionX(separator + separatorLength), bounds.bottom()));
}

QRectF ZDataSelectorGraphicsItem::UnitRect() const
{
    if (!m_textItem || EditPromptText.isEmpty() || !m_showUnits)
        return QRectF();
    const QRectF bounds = rect();
    const double allowance = IconAllowance();
    const double centre = bounds.center().x();
    QTextDocument* document = m_textItem->document();
    const double margin = document->documentMargin();
    if (m_multiLine && m_namingConvention != 3) {
        document->size(); // lays the text out
        const QTextBlock second = document->firstBlock().next();
        const QTextLayout* layout = second.isValid() ? second.layout() : nullptr;
        if (!layout)
            return QRectF();
        double height = 0.0;
        double widest = 0.0;
        for (int i = 0; i < layout->lineCount(); ++i) {
            height += layout->lineAt(i).height();
            widest = qMax(widest, layout->lineAt(i).naturalTextWidth());
        }
        // The unit is centred in the area beside the icon, so its region is shifted right by half
        // the allowance. It is measured up from the bottom: with a height of 50, a margin of 4 and
        // one line of 14 it spans y 32 to 46.
        const double half = widest / 2 + margin;
        return QRectF(QPointF(centre - half + allowance / 2, bounds.bottom() - margin - height),
                      QPointF(centre + half + allowance / 2, bounds.bottom() - margin));
    }
    const int separator = SeparatorIndex();
    if (separator < 0)
        return QRectF();
    bool unitAfterName = true;
    const int separatorLength = GetNameUnitSeparator(false, unitAfterName).size();
    const QTextLayout* layout = document->firstBlock().layout();
    const double lineWidth =
        layout && layout->lineCount() > 0 ? layout->lineAt(0).naturalTextWidth() : 0.0;
    // When the item is over 10 wider than its line, the region stops at the end of the text
    // instead of the item's edge. With no allowance and a width of 100, a line of 60 ends at 50 +
    // 30 = 80, while a line of 95 uses the full 100.
    const bool narrow = lineWidth < bounds.width() - 10;
    if (QApplication::layoutDirection() == Qt::RightToLeft) {
        const double left = narrow ? centre - lineWidth / 2 - allowance / 2 : bounds.left();
        return QRectF(QPointF(left, bounds.top()),
                      QPointF(CaptionX(separator) + 1, bounds.bottom()));
    }
    const double right = narrow ? centre + lineWidth / 2 + allowance / 2 : bounds.right();
    return QRectF(QPointF(CaptionX(separator + separatorLength), bounds.top()),
                  QPointF(right, bounds.bottom()));
}

// Limits mouse hits to the caption's strip, so the empty sides of a wide multi-line item do not
// react.
QPainterPath ZDataSelectorGraphicsItem::shape() const
{
    QPainterPath path;
    path.addRect(TextLineRect());
    return path;
}

// --- Hover and drops ---------------------------------------------------------------------------

void ZDataSelectorGraphicsItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    if (m_passive) {
        event->ignore();
        return;
    }
    // The part stays unknown until the first move gives a position. During an edit it must not be
    // touched, because EditingFinished chooses which rename to raise by it.
    if (!m_editing)
        m_hoveredPart = NoPart;
}

void ZDataSelectorGraphicsItem::UpdateHoveredPart(const QPointF& pos)
{
    const bool unitAvailable =
        (HasInputSource() || !m_unitChoicesOverride.isEmpty()) && m_showUnits;
    int part = NoPart;
    // The order decides where regions overlap. Without a unit to choose, the whole line counts as
    // the measurement; otherwise the unit wins over the name, and the data set takes what is left
    // of the line.
    if (TextLineRect().contains(pos) && !unitAvailable && m_measurementPart)
        part = MeasurementPart;
    else if (m_unitPart && unitAvailable && UnitRect().contains(pos))
        part = UnitPart;
    else if (m_measurementPart && NameRect().contains(pos))
        part = MeasurementPart;
    else if (m_dataSetPart && (m_showDataSetName || m_showDataSetSymbol) &&
             TextLineRect().contains(pos))
        part = DataSetPart;
    m_hoveredPart = part;
    if (part != NoPart) {
        setCursor(Qt::PointingHandCursor);
    } else {
        // No part is hit, so the item shows its parent's cursor, or the plain arrow if it has no
        // parent.
        const QGraphicsWidget* parent = parentWidget();
        setCursor(parent ? parent->cursor() : QCursor(Qt::ArrowCursor));
    }
}

void ZDataSelectorGraphicsItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (m_passive) {
        event->ignore();
        return;
    }
    if (m_editing)
        return;
    UpdateHoveredPart(event->pos());
    update();
}

void ZDataSelectorGraphicsItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    // An open menu belongs to the highlighted part, so the highlight stays when the pointer moves
    // off to the menu.
    if (m_menuOpen || m_editing)
        return;
    m_hoveredPart = NoPart;
    update();
}

// Besides answering, this fills token from the mime data, which dropEvent then passes on. The
// token is meaningful to the caller when the result is true.
bool ZDataSelectorGraphicsItem::CanDropToken(const QMimeData* mime, ZDataToken& token) const
{
    return mime && mime->hasFormat(ZDataToken::MimeFormat) && token.FromMimeData(mime) &&
           AcceptsDataToken(token) && !IsMediaSourceType(token.SourceType());
}

void ZDataSelectorGraphicsItem::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    ZDataToken token;
    event->setAccepted(CanDropToken(event->mimeData(), token));
}

void ZDataSelectorGraphicsItem::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    ZDataToken token;
    if (!CanDropToken(event->mimeData(), token)) {
        event->ignore();
        return;
    }
    event->accept();
    // The position does not matter for a drop: wherever the token lands it asks for a new
    // measurement, so that part is highlighted.
    m_hoveredPart = MeasurementPart;
    update();
}

void ZDataSelectorGraphicsItem::dragLeaveEvent(QGraphicsSceneDragDropEvent*)
{
    if (!m_editing)
        m_hoveredPart = NoPart;
    update();
}

void ZDataSelectorGraphicsItem::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    ZDataToken token;
    if (!CanDropToken(event->mimeData(), token)) {
        event->ignore();
        return;
    }
    // The drop raises a request and leaves the input and the caption as they are; whoever handles
    // the signal makes the change.
    emit UserRequestMeasurementChange(this, token);
    event->accept();
}

// --- Painting ----------------------------------------------------------------------------------

void ZDataSelectorGraphicsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setFont(font());
    // The frame's pen straddles the edge of the rectangle, so the clip is widened by one unit to
    // keep the outer half of the outline.
    if (painter->hasClipping())
        painter->setClipRect(painter->clipBoundingRect().adjusted(-1, -1, 1, 1));
    const bool hasSource = HasInputSource();
    const bool readsDataSet = InputReadsDataSet();
    // Outside an edit, a frame appears while a part is hovered or the menu is open, or when there
    // is no input at all, which marks the empty selector as something to click. A passive item
    // gets one just through m_alwaysFramed.
    const bool framed =
        m_alwaysFramed ||
        (!m_editing && (((m_hoveredPart != NoPart || m_menuOpen) && !m_passive) ||
                        (!hasSource && !readsDataSet && !m_dataSetPart && !m_passive)));
    if (framed) {
        const QRectF bounds = rect();
        QLinearGradient gradient = m_hoveredPart != NoPart
                                       ? GUIAppearanceOrDefault::SelectorActiveGradient(bounds)
                                       : GUIAppearanceOrDefault::SelectorGradient(bounds);
        gradient.setStart(bounds.topLeft());
        gradient.setFinalStop(bounds.bottomLeft());
        painter->setPen(GUIAppearanceOrDefault::SelectorPen());
        painter->setBrush(gradient);
        painter->drawRoundedRect(m_hoveredPart == UnitPart ? UnitRect() : TextLineRect(), 5, 5);
    }

    const QString text = Text();
    const int iconWidth = m_iconSize.width();
    const int flags = int(m_textAlignment) | m_textFlags | Qt::TextIncludeTrailingSpaces;
    const bool disconnectedSensor = m_measurementPart && IsDisconnectedSensor();
    QRectF textRect;
    if (m_multiLine) {
        textRect = rect().adjusted(kInset, kInset, -kInset, -kInset);
        if ((readsDataSet && m_showDataSetSymbol) || disconnectedSensor) {
            textRect.setLeft(textRect.left() + iconWidth + kIconGap);
            QRectF textBounds = painter->boundingRect(textRect, flags, text);
            // Text that fits beside the icon is centred in the remaining area; longer text stays
            // where the alignment put it. With an icon 16 wide, a text of 60 needs 60 + 8 + 22 =
            // 90, which fits an item 200 wide.
            if (textBounds.width() + 2 * kInset + iconWidth + kIconGap <= size().width())
                textBounds.moveCenter(textRect.center());
            textRect = textBounds;
        } else if (readsDataSet) {
            QRectF textBounds = painter->boundingRect(textRect, flags, text);
            textBounds.moveCenter(textRect.center());
            textRect = textBounds;
        }
    } else {
        // The text item's geometry already leaves out the icon's allowance, so just the inset is
        // taken off.
        textRect = m_textItem->geometry().adjusted(kInset, kInset, -kInset, -kInset);
    }
    // During an edit the text item shows the caption itself, and drawing it here as well would
    // double the letters.
    if (!m_editing && (m_showDataSetName || m_measurementPart || m_unitPart ||
                       (m_dataSetPart && !readsDataSet))) {
        painter->setPen(m_textColor);
        const QString shown =
            !m_multiLine && m_elideText
                ? painter->fontMetrics().elidedText(text, Qt::ElideMiddle, int(size().width()))
                : text;
        painter->drawText(textRect, flags, shown);
    }

    const QSizeF iconSize(m_iconSize);
    QRectF iconRect;
    // While a multi-line caption is edited its strip changes width with each letter typed, so the
    // icon is placed at the item's left edge instead of following it.
    if (m_multiLine && m_editing) {
        iconRect = QRectF(QPointF(kInset, (size().height() - iconSize.height()) / 2), iconSize)
                       .intersected(rect());
    } else if (m_showDataSetName || m_measurementPart) {
        iconRect = QRectF(
            QPointF(TextLineRect().left() + kInset, (size().height() - iconSize.height()) / 2),
            iconSize);
    } else {
        // A symbol shown alone is centred on the place of the first text line, which keeps it
        // level with captions that do show text.
        const QRectF line = TextLineRect().adjusted(kInset, 0, -kInset, 0);
        const QTextLayout* layout = m_textItem->document()->firstBlock().layout();
        const double lineHeight =
            layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : size().height();
        const double lineCentre =
            m_textItem->pos().y() + m_textItem->document()->documentMargin() + lineHeight / 2;
        iconRect = QRectF(
            QPointF(line.center().x() - iconSize.width() / 2, lineCentre - iconSize.height() / 2),
            iconSize);
    }
    // A data set's symbol and the warning icon share iconRect and exclude each other: once there
    // is a set, the warning is not drawn, even if the set has no symbol.
    ZData::IDataInfo* set = m_dataSetPart ? InputDataSet() : nullptr;
    if (set) {
        if (const ZDataSymbol* symbol = set->GetDataSymbol()) {
            ZDataSymbolRenderer renderer(*symbol);
            if (QSvgRenderer* svg = renderer.Renderer())
                svg->render(painter, iconRect);
        }
    } else if (disconnectedSensor && !m_warningIcon.isNull()) {
        // The smoothing hint is restored afterwards, because the painter may go on to be used for
        // other drawing.
        const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        m_warningIcon.paint(painter, iconRect.toRect(), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
}
