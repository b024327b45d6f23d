// The tool base: its defaults, stacking and saved form.
#include "graph/tools/graph_tool.h"

#include "graph/framework/plotarea/plot_area.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"
#include "graph/tools/visual_control_element.h"

#include <QDomDocument>
#include <QDomElement>
#include <QPropertyAnimation>

#include <utility>

namespace {

// Keeps a tool's control elements with their fade animations and gives the base answers for
// stacking, saving and data matching. A control comes in through CreateControlElement, which pairs
// it with an animation of its Alpha property, or through AddControlElement; both watch for its
// destruction. ShowControls fades the controls in and arms their timers, a timer leads to
// SlotFadeOutControls, and SetControlsVisible cuts that link again. The data token runs apart from
// this: Save writes it, Restore reads it and IsAssociatedWith compares it.
const QString kGraphToolElement = QStringLiteral("GraphToolElement");
constexpr int kFadeInMs = 400;
constexpr int kFadeOutMs = 750;
// At or below this alpha a control has faded (or is fading) and is left alone.
constexpr double kFadedAlpha = 0.2;

} // namespace

ZGraphTool::ZGraphTool(QGraphicsWidget* parent, ZPlotArea* plotArea, int toolType)
    : QGraphicsWidget(parent), m_toolType(toolType), m_plotArea(plotArea)
{
}

ZGraphTool::~ZGraphTool()
{
    // The list is emptied before the deletes because deleting a control emits destroyed and runs
    // OnControlDestroyed. That slot then finds no list entry to erase, but still deletes the
    // control's animation from m_animations.
    const QList<ZVisualControlElement*> controls = std::exchange(m_controlElements, {});
    for (ZVisualControlElement* control : controls)
        delete control;
    // What is left here belongs to controls that RemoveControlElement took out; the animations go,
    // those controls do not.
    const QMap<ZVisualControlElement*, QPropertyAnimation*> animations =
        std::exchange(m_animations, {});
    qDeleteAll(animations);
}

ZVisualControlElement* ZGraphTool::CreateControlElement(const QString& svgFile,
                                                        QGraphicsWidget* parent)
{
    auto* element = new ZVisualControlElement(svgFile, parent);
    m_controlElements.append(element);
    // The animation gets no parent, so the tool itself must delete it, in OnControlDestroyed or in
    // the destructor.
    auto* animation = new QPropertyAnimation(element, QByteArrayLiteral("Alpha"));
    delete m_animations.value(element);
    m_animations.insert(element, animation);
    WatchControl(element);
    return element;
}

void ZGraphTool::AddControlElement(ZVisualControlElement* element)
{
    // The destructor deletes the listed controls, so adding one hands it over, and it must be
    // listed only once.
    m_controlElements.append(element);
    WatchControl(element);
}

void ZGraphTool::RemoveControlElement(ZVisualControlElement* element)
{
    // The destructor no longer deletes this control, but the destroyed connection stays, so its
    // animation still goes when the control does.
    m_controlElements.removeOne(element);
}

QPropertyAnimation* ZGraphTool::ControlAnimation(ZVisualControlElement* element) const
{
    return m_animations.value(element);
}

// A control may die before the tool (with a box it sits on); the tool then forgets it rather than
// keep a dangling pointer.
void ZGraphTool::WatchControl(ZVisualControlElement* element)
{
    // The unique connection lets a control be taken out and added again without a second call of
    // the slot.
    connect(element, &QObject::destroyed, this, &ZGraphTool::OnControlDestroyed,
            Qt::UniqueConnection);
}

void ZGraphTool::OnControlDestroyed(QObject* control)
{
    // When destroyed arrives, the control is down to its QObject part, so addresses are compared
    // and nothing is called on it.
    for (auto it = m_controlElements.begin(); it != m_controlElements.end();) {
        if (static_cast<QObject*>(*it) == control)
            it = m_controlElements.erase(it);
        else
            ++it;
    }
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        if (static_cast<QObject*>(it.key()) == control) {
            delete it.value();
            it = m_animations.erase(it);
        } else {
            ++it;
        }
    }
}

bool ZGraphTool::OwnsItem(QGraphicsItem*)
{
    return false;
}

// A token with null ids and unit type 0 is still written, since -1 alone stands for no unit type
// here.
void ZGraphTool::Save(QDomNode& parent)
{
    ZSmartToolBase::Save(parent);
    // The source type takes no part in whether a token is empty.
    if (m_dataToken.EUID().isNull() && m_dataToken.DataSetID().isNull() &&
        m_dataToken.UnitType() == -1)
        return;
    QDomDocument document = parent.isDocument() ? parent.toDocument() : parent.ownerDocument();
    QDomElement element = document.createElement(kGraphToolElement);
    m_dataToken.Save(element);
    parent.appendChild(element);
}

// Without the element the token keeps its present value and is not cleared, because an empty token
// was saved as no element.
void ZGraphTool::Restore(const QDomNode& parent)
{
    ZSmartToolBase::Restore(parent);
    const QDomElement element = parent.firstChildElement(kGraphToolElement);
    if (!element.isNull())
        m_dataToken.Load(element);
}

void ZGraphTool::HandleKeyPress(QKeyEvent*) {}

void ZGraphTool::Restack()
{
    if (ZGraphVisualLayerer* layerer = GetLayerer())
        layerer->AssignZValues(this);
    Restacked.Raise(this);
}

ZPlotArea* ZGraphTool::GetPlotArea() const
{
    return m_plotArea.data();
}

bool ZGraphTool::IsOnPlotArea(ZPlotArea* area) const
{
    return area == m_plotArea.data();
}

void ZGraphTool::keyReleaseEvent(QKeyEvent*) {}

void ZGraphTool::AssignLayers(QVector<ZGraphVisualLayeredItem>& items)
{
    for (ZVisualControlElement* control : qAsConst(m_controlElements))
        items.append(ZGraphVisualLayeredItem(m_toolType, control));
}

void ZGraphTool::AppendAnnotationLayers(QVector<ZGraphVisualLayeredItem>& items,
                                        ZAttachableAnnotation* annotation, int layer,
                                        QGraphicsObject* skipped)
{
    if (!annotation)
        return;
    QGraphicsObject* parts[] = {annotation->MainBox(), annotation->AnchorBox(), annotation->Line()};
    for (QGraphicsObject* part : parts) {
        if (part && part != skipped)
            items.append(ZGraphVisualLayeredItem(layer, part));
    }
}

void ZGraphTool::RegisterWithLayerer(ZGraphVisualLayerer* layerer)
{
    // Leaving the old layerer first keeps the tool out of two lists at once; passing null
    // therefore just unregisters.
    UnregisterFromLayerer();
    SetLayerer(layerer);
    if (layerer)
        layerer->AddElement(this);
}

void ZGraphTool::UnregisterFromLayerer()
{
    if (ZGraphVisualLayerer* layerer = GetLayerer()) {
        layerer->RemoveItem(this);
        SetLayerer(nullptr);
    }
}

void ZGraphTool::SetControlsVisible(bool visible)
{
    for (ZVisualControlElement* control : qAsConst(m_controlElements)) {
        // The link is cut when showing too, so that a timer started by an earlier ShowControls
        // cannot fade controls that are meant to stay.
        disconnect(control, &ZVisualControlElement::SignalTimerTimout, this,
                   &ZGraphTool::SlotFadeOutControls);
        control->setVisible(visible);
    }
}

void ZGraphTool::Animate(ZVisualControlElement* element, int milliseconds, double from, double to)
{
    QPropertyAnimation* animation = m_animations.value(element);
    // A control that came in through AddControlElement alone has no animation, and its alpha is
    // left as it is.
    if (!animation)
        return;
    animation->setDuration(milliseconds);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

void ZGraphTool::ShowControls()
{
    // Must come first, because it drops the timer links that the loop then restores for controls
    // with a positive fade delay.
    SetControlsVisible(true);
    for (ZVisualControlElement* control : qAsConst(m_controlElements)) {
        Animate(control, kFadeInMs, 0.0, 1.0);
        if (control->GetFadeDelay() > 0) {
            connect(control, &ZVisualControlElement::SignalTimerTimout, this,
                    &ZGraphTool::SlotFadeOutControls, Qt::UniqueConnection);
            control->StartFadeTimer();
        }
    }
}

void ZGraphTool::SlotFadeOutControls()
{
    // The sender is the control whose timer fired, so one call fades one control; a direct call
    // has no sender and does nothing.
    auto* control = qobject_cast<ZVisualControlElement*>(sender());
    if (!control || IsPointerOverAnyControl())
        return;
    // A control at alpha 0.2 is skipped and one at 0.5 fades. Without the check a faded control
    // would jump back to 1.0 before fading again.
    if (control->IsHeld() || control->GetFadeDelay() <= 0 || control->GetAlpha() <= kFadedAlpha)
        return;
    Animate(control, kFadeOutMs, 1.0, 0.0);
}

void ZGraphTool::FadeOutControls()
{
    for (ZVisualControlElement* control : qAsConst(m_controlElements)) {
        // Unlike the timer slot, this ignores the fade delay and the pointer position.
        if (!control->IsHeld() && control->GetAlpha() > kFadedAlpha)
            Animate(control, kFadeOutMs, 1.0, 0.0);
    }
}

void ZGraphTool::SetControlShown(ZVisualControlElement* element, bool shown)
{
    if (!m_controlElements.contains(element))
        return;
    // With a duration of 0 the animation goes straight to its end value. It sets the alpha and
    // leaves the item's visible flag alone.
    Animate(element, 0, shown ? 0.0 : 1.0, shown ? 1.0 : 0.0);
}

int ZGraphTool::MoveControlElements(int x, int y)
{
    for (ZVisualControlElement* control : qAsConst(m_controlElements)) {
        control->setPos(x, y);
        control->update();
    }
    return m_controlElements.size();
}

int ZGraphTool::OffsetControlElements(const QPointF& delta)
{
    for (ZVisualControlElement* control : qAsConst(m_controlElements)) {
        if (control->IsHeld())
            continue;
        control->moveBy(delta.x(), delta.y());
        control->update();
    }
    // Held controls count although they did not move: three controls with one held give 3.
    return m_controlElements.size();
}

bool ZGraphTool::IsPointerOverAnyControl() const
{
    for (ZVisualControlElement* control : m_controlElements) {
        if (control->IsPointerInside())
            return true;
    }
    return false;
}

bool ZGraphTool::IsAssociatedWith(const ZDataToken& token) const
{
    // The unit type is not compared, so tokens that differ in unit alone match.
    return token.EUID() == m_dataToken.EUID() && token.DataSetID() == m_dataToken.DataSetID();
}

void ZGraphTool::SlotDeleteToolPressed()
{
    // HideForData is virtual and an override need not touch the controls, so they are hidden here
    // first. The event comes last because its receiver is asked to delete the tool.
    SetControlsVisible(false);
    HideForData(m_dataToken);
    DeleteRequested.Raise(this);
}
