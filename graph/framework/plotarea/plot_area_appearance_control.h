// The plot area's own appearance: its font, whether its independent axis is shown, further
// display flags and three colours whose use is the plot area's business.
#pragma once

#include <QColor>
#include <QFont>

class ZPlotAreaAppearanceControl {
public:
    static constexpr int FurtherDisplayFlagCount = 5;

    virtual ~ZPlotAreaAppearanceControl() = default;

    // The plot area also shows or hides its independent axis and lays itself out again.
    virtual void SetShowIndependentAxis(bool show) { m_showIndependentAxis = show; }
    virtual bool GetShowIndependentAxis() const { return m_showIndependentAxis; }
    // Stores the font, then calls OnFontChanged.
    virtual void SetFont(const QFont& font);
    // The plot area passes the font on to its parts.
    virtual void OnFontChanged() {}

    const QFont& GetAppearanceFont() const { return m_font; }
    bool GetDisplayFlag(int index) const;
    void SetDisplayFlag(int index, bool on);
    const QColor& GetAppearanceColor(int index) const;

protected:
    QFont m_font;
    bool m_showIndependentAxis = true;
    bool m_displayFlags[FurtherDisplayFlagCount] = {true, true, true, true, true};
    QColor m_colors[3] = {QColor(Qt::cyan), QColor(Qt::lightGray), QColor(Qt::black)};
};
