// Painting, sizing and menu placement of the tool buttons, and the controllers' expand state.
#include "widgets/tool_button.h"

#include "foundation/resource_manager.h"
#include "widgets/view_scene_transformer.h"

#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

ZToolButton::ZToolButton(QWidget* parent) : QToolButton(parent) {}

ZToolButton::ZToolButton(int orientation, QWidget* parent)
    : QToolButton(parent), m_orientation(orientation)
{
}

ZToolButton::ZToolButton(QWidget* parent, int featureMask, int featureBits)
    : QToolButton(parent), m_featureMask(featureMask), m_featureBits(featureBits)
{
}

void ZToolButton::SetAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void ZToolButton::BuildStyleOption(QStyleOptionToolButton* option) const
{
    initStyleOption(option);
    option->features = QStyleOptionToolButton::ToolButtonFeatures(
        (int(option->features) & ~m_featureMask) | m_featureBits);

    // While the menu is open the button stays pressed.
    if (menu() && menu()->isVisible()) {
        option->state = QStyle::State_Active | QStyle::State_Sunken;
        if (isEnabled())
            option->state |= QStyle::State_Enabled;
        if (autoRaise())
            option->state |= QStyle::State_AutoRaise;
        if (isChecked())
            option->state |= QStyle::State_On;
        if (popupMode() == QToolButton::MenuButtonPopup) {
            option->activeSubControls = QStyle::SC_ToolButtonMenu;
            option->subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
        } else {
            option->activeSubControls = QStyle::SC_ToolButton;
            option->subControls = QStyle::SC_ToolButton;
        }
    }

    if (m_orientation == Vertical)
        option->rect.setSize(option->rect.size().transposed());
    option->text = text();
    option->icon = icon();
    option->iconSize = iconSize();
}

QSize ZToolButton::sizeHint() const
{
    const QSize hint = QToolButton::sizeHint();
    return m_orientation == Vertical ? hint.transposed() : hint;
}

QSize ZToolButton::minimumSizeHint() const
{
    return QToolButton::minimumSizeHint();
}

void ZToolButton::mousePressEvent(QMouseEvent* event)
{
    const bool popsUp =
        popupMode() == QToolButton::MenuButtonPopup || popupMode() == QToolButton::InstantPopup;
    if (event->button() == Qt::LeftButton && menu() && popsUp) {
        QStyleOptionToolButton option;
        BuildStyleOption(&option);
        const QRect menuPart = style()->subControlRect(QStyle::CC_ToolButton, &option,
                                                       QStyle::SC_ToolButtonMenu, this);
        ZViewSceneTransformer* transformer = ZViewSceneTransformer::Instance();
        if (menuPart.contains(event->pos()) && transformer &&
            transformer->ShowMenuForWidget(this, menu(), rect().bottomLeft())) {
            update();
            event->accept();
            return;
        }
    }
    QToolButton::mousePressEvent(event);
}

void ZToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_smoothPixmaps)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_orientation == Vertical) {
        painter.rotate(-90);
        painter.translate(-height(), 0);
    }
    painter.setOpacity(m_alpha);
    QStyleOptionToolButton option;
    BuildStyleOption(&option);
    style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
}

ZToolButtonController::ZToolButtonController(QWidget* controlled, QWidget* parent)
    : ZToolButtonController(controlled, true, parent)
{
}

ZToolButtonController::ZToolButtonController(QWidget* controlled, bool expanded, QWidget* parent)
    : ZToolButton(parent), m_expanded(expanded), m_controlled(controlled)
{
    setObjectName(QStringLiteral("toolButtonController"));
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setCheckable(true);
    setChecked(m_expanded);
    setIconSize(QSize(16, 16));
    UpdateArrowIcon();
    if (!m_expanded && m_controlled)
        m_controlled->hide();
    SetToggleConnected(true);
}

void ZToolButtonController::SetToggleConnected(bool on)
{
    disconnect(this, &QToolButton::toggled, this, &ZToolButtonController::SlotToggled);
    if (on)
        connect(this, &QToolButton::toggled, this, &ZToolButtonController::SlotToggled);
}

void ZToolButtonController::RemoveFromLayout(bool deleteControlled)
{
    QWidget* parent = parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    if (!layout)
        return;
    layout->removeWidget(this);
    if (deleteControlled && m_controlled) {
        layout->removeWidget(m_controlled);
        delete m_controlled.data();
        m_controlled = nullptr;
    }
}

void ZToolButtonController::SlotToggled(bool toggled)
{
    if (toggled == m_expanded || !m_controlled)
        return;
    m_expanded = toggled;
    m_controlled->setVisible(m_expanded);
    setChecked(m_expanded);
    UpdateArrowIcon();
}

void ZToolButtonController::UpdateArrowIcon()
{
    QString name = QStringLiteral("RightArrow.ico");
    if (m_expanded)
        name = QStringLiteral("DownArrow.ico");
    else if (layoutDirection() == Qt::RightToLeft)
        name = QStringLiteral("LeftArrow.ico");
    setIcon(QIcon(ZResourceManager::GetImagePath(name)));
}

void ZToolButtonControllerWithIcon::SetExtraIcon(const QIcon& icon, const QSize& size)
{
    m_extraIcon = icon;
    m_extraIconSize = size;
    update();
}

void ZToolButtonControllerWithIcon::ClearExtraIcon()
{
    m_extraIcon = QIcon();
    m_extraIconSize = QSize();
    update();
}

void ZToolButtonControllerWithIcon::paintEvent(QPaintEvent* event)
{
    ZToolButtonController::paintEvent(event);
    if (m_extraIcon.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(QPoint(0, 0),
                       m_extraIcon.pixmap(m_extraIconSize, QIcon::Normal, QIcon::Off));
}
