// The dependent axis' quick-calc button.
#include "app/graphs/spectrometer_quick_calc_button.h"

#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "graph/framework/axis/linear_axis.h"
#include "widgets/gui_appearance.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QIcon>
#include <QPainter>

namespace {

constexpr int QuickCalcNone = 0;
constexpr int QuickCalcReciprocal = 4;
constexpr int QuickCalcNaturalLog = 7;

bool QuickCalcButtonHighResolution()
{
    IGUIAppearance* appearance = GetGUIAppearance();
    return appearance && appearance->IsHighScaleFactor();
}

} // namespace

SpectrometerQuickCalcButtonWidget::SpectrometerQuickCalcButtonWidget(ZLinearAxis* axis,
                                                                     QObject* receiver)
    : QGraphicsWidget(axis)
{
    setObjectName(QStringLiteral("QuickCalcSelector"));
    setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    setAcceptHoverEvents(true);
    setToolTip(ZResourceManager::GetString(STR_BUTTON_WIDGET_CYCLE_THRU_QUICKCALCS_TOOLTIP));
    m_iconSize = QuickCalcButtonHighResolution() ? 56 : 28;
    m_icon = QIcon(QStringLiteral(":/Resources/Images/QuickCalc.ico"))
                 .pixmap(QSize(m_iconSize, m_iconSize), QIcon::Normal, QIcon::Off);
    resize(m_iconSize + 4, m_iconSize + 4);
    if (receiver)
        connect(this, SIGNAL(SignalChooseQuickCalc(int)), receiver, SLOT(SlotChooseQuickCalc(int)));
}

QSizeF SpectrometerQuickCalcButtonWidget::sizeHint(Qt::SizeHint which,
                                                   const QSizeF& constraint) const
{
    if (which == Qt::PreferredSize) {
        const qreal side = QuickCalcButtonHighResolution() ? 58.0 : 30.0;
        return QSizeF(side, side);
    }
    return QGraphicsWidget::sizeHint(which, constraint);
}

void SpectrometerQuickCalcButtonWidget::SlotNoQCSelected()
{
    m_type = QuickCalcNone;
    emit SignalChooseQuickCalc(m_type);
}

void SpectrometerQuickCalcButtonWidget::SlotInverseQCSelected()
{
    m_type = QuickCalcReciprocal;
    emit SignalChooseQuickCalc(m_type);
}

void SpectrometerQuickCalcButtonWidget::SlotNaturalLogQCSelected()
{
    m_type = QuickCalcNaturalLog;
    emit SignalChooseQuickCalc(m_type);
}

void SpectrometerQuickCalcButtonWidget::OnDataSelectorChanged(IDataSelector*, ZDataToken&)
{
    emit SignalChooseQuickCalc(m_type);
}

void SpectrometerQuickCalcButtonWidget::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressed = true;
    update();
    event->accept();
}

void SpectrometerQuickCalcButtonWidget::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressed = false;
    update();
    if (event->button() != Qt::LeftButton)
        return;
    if (m_type == QuickCalcNone)
        SlotNaturalLogQCSelected();
    else if (m_type == QuickCalcNaturalLog)
        SlotInverseQCSelected();
    else
        SlotNoQCSelected();
}

void SpectrometerQuickCalcButtonWidget::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = true;
    update();
}

void SpectrometerQuickCalcButtonWidget::hoverMoveEvent(QGraphicsSceneHoverEvent*)
{
    setCursor(QCursor(Qt::PointingHandCursor));
    m_hovered = true;
}

void SpectrometerQuickCalcButtonWidget::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    m_hovered = false;
    update();
}

void SpectrometerQuickCalcButtonWidget::paint(QPainter* painter,
                                              const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    const QRectF clip = painter->clipBoundingRect();
    if (!clip.isEmpty())
        painter->setClipRect(clip.adjusted(-1, -1, 1, 1));
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(QColor(QStringLiteral("#0066B0")), 1, Qt::SolidLine, Qt::SquareCap,
                         Qt::BevelJoin));
    if (m_hovered && m_pressed)
        painter->setBrush(QColor(QStringLiteral("#0066b0")));
    else
        painter->setBrush(Qt::NoBrush);
    QRectF circle(QPointF(0, 0), QSizeF(m_iconSize, m_iconSize));
    circle.moveCenter(rect().center());
    painter->drawEllipse(circle);
    if (!m_icon.isNull()) {
        QRectF image(QPointF(0, 0), QSizeF(m_icon.size()) / m_icon.devicePixelRatio());
        image.moveCenter(rect().center());
        painter->drawPixmap(image.topLeft(), m_icon);
    }
    painter->restore();
}
