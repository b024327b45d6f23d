// The in-graph chooser of an axis' measurement, as the axis drives it. The selectors themselves
// belong to the graph tools; the axis creates one through its CreateDataSelector and connects,
// by name, the signals every selector has:
//   UserRequestMeasurementChange(IDataSelector*, ZDataToken&)
//   UserRequestAddMeasurement(IDataSelector*, ZDataToken&)
//   UserRequestRemoveMeasurement(IDataSelector*, ZDataToken&)
//   UserRequestUnitChange(IDataSelector*, int)
//   UserRequestAdapterChange(IDataSelector*, const AdapterChangeRequest&)
//   SizeChanged(ZDataSelectorGraphicsItem*, QSizeF)
//   ReplaceMeasurement(IDataSelector*, ZDataToken&, ZDataToken&, bool)
//   ReplaceAddedMeasurement(IDataSelector*, ZDataToken&, ZDataToken&, bool)
#pragma once

#include "foundation/savable.h"

#include <QGraphicsWidget>
#include <QString>

namespace ZData {
class IDataBundle;
}

class IDataSelector {
public:
    virtual ~IDataSelector() = default;
    // How the caption names the measurement: 2 by default for axes, 5 for a custom name.
    virtual void SetNamingConvention(int convention) = 0;
};

// Save and Load take the element that holds the axis' element.
class ZDataSelectorGraphicsItem : public QGraphicsWidget, public IDataSelector, public ISavable {
public:
    using QGraphicsWidget::QGraphicsWidget;

    virtual void SetSuppressMenu(bool suppress) = 0;
    // Binds the selector to one input of a bundle and refreshes the caption.
    virtual void SetDataBundle(int input, ZData::IDataBundle* bundle) = 0;
    // 1 horizontal text, 2 vertical text (the item turned by -90 degrees).
    virtual void SetOrientation(int orientation, bool flag) = 0;
    virtual void SetDisplayOption(bool option) = 0;
    virtual void SetCaptionText(const QString& text) = 0;
    virtual QString GetCaptionText() const = 0;
    // The caption of input n of the bound bundle; empty when there is none.
    virtual QString CaptionForInput(int input) const = 0;
};
