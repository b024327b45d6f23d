// The process-wide appearance pointer and the fallbacks used before the shell sets it.
#include "widgets/gui_appearance.h"

#include <QPointer>

namespace {

// Holds the single pointer to the application's appearance and answers drawing questions through
// it. SetGUIAppearance stores the pointer, and the functions of GUIAppearanceOrDefault fetch it
// again on every call, falling back to fixed values when it is null. The QPointer does not own the
// object and becomes null by itself when the object is destroyed.
QPointer<IGUIAppearance>& RegisteredAppearance()
{
    // Built at the first call, so it exists even for callers that run during static
    // initialisation.
    static QPointer<IGUIAppearance> appearance;
    return appearance;
}

} // namespace

IGUIAppearance::~IGUIAppearance() = default;

IGUIAppearance* GetGUIAppearance()
{
    return RegisteredAppearance().data();
}

void SetGUIAppearance(IGUIAppearance* appearance)
{
    RegisteredAppearance() = appearance;
}

namespace GUIAppearanceOrDefault {

int ScaleFactor()
{
    const IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetScaleFactor() : 1;
}

double LanguageFontScale()
{
    const IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetLanguageFontScale() : 1.0;
}

QPen SelectorPen()
{
    const IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetSelectorPen() : QPen(Qt::black);
}

QLinearGradient SelectorGradient(const QRectF& rect)
{
    const IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetSelectorGradient(rect) : QLinearGradient();
}

QLinearGradient SelectorActiveGradient(const QRectF& rect)
{
    const IGUIAppearance* appearance = GetGUIAppearance();
    return appearance ? appearance->GetSelectorActiveGradient(rect) : QLinearGradient();
}

} // namespace GUIAppearanceOrDefault
