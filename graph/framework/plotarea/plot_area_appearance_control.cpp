// The plot area's appearance record.
#include "graph/framework/plotarea/plot_area_appearance_control.h"

// Guards the plot area's font, flags and colours behind small accessors. A new font is stored
// before the virtual OnFontChanged runs, so an override already reads the new one.
void ZPlotAreaAppearanceControl::SetFont(const QFont& font)
{
    m_font = font;
    OnFontChanged();
}

bool ZPlotAreaAppearanceControl::GetDisplayFlag(int index) const
{
    return index >= 0 && index < FurtherDisplayFlagCount && m_displayFlags[index];
}

void ZPlotAreaAppearanceControl::SetDisplayFlag(int index, bool on)
{
    if (index >= 0 && index < FurtherDisplayFlagCount)
        m_displayFlags[index] = on;
}

const QColor& ZPlotAreaAppearanceControl::GetAppearanceColor(int index) const
{
    // An index outside 0 to 2 yields the first colour, so the reference stays valid.
    return m_colors[index < 0 || index > 2 ? 0 : index];
}
