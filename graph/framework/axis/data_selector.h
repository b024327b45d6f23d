// The in-graph chooser of an axis' measurement, as the axis drives it. The selectors themselves
// belong to the graph tools (ZDataSelectorGraphicsItem); the axis creates one through its
// CreateDataSelector and connects, by name, the signals every selector has:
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
class ZDataSelectorGraphicsItem;

// What axes, table headers and pages ask of any data selector. Every setter stores its value
// first.
class IDataSelector {
public:
    virtual ~IDataSelector() = default;

    // On rebinding, the source's own display options are not adopted.
    virtual void SetIgnoreSourceOptions(bool ignore) = 0;
    virtual bool IgnoresSourceOptions() const = 0;
    virtual void SetShowDataSetName(bool show) = 0;
    virtual bool ShowsDataSetName() const = 0;
    virtual void SetShowDataSetSymbol(bool show) = 0;
    virtual bool ShowsDataSetSymbol() const = 0;
    virtual void SetShowMeasurementSymbol(bool show) = 0;
    virtual bool ShowsMeasurementSymbol() const = 0;
    virtual void SetShowUnits(bool show) = 0;
    virtual bool ShowsUnits() const = 0;
    virtual void SetShowChannelName(bool show) = 0;
    virtual bool ShowsChannelName() const = 0;
    // How the caption names the measurement: 2 by default for axes, 5 for a custom name.
    virtual void SetNamingConvention(int convention) = 0;
    virtual int GetNamingConvention() const = 0;
    // The bound input's source keeps one data set per run.
    virtual bool InputTracksRuns() const = 0;
    virtual ZDataSelectorGraphicsItem* GraphicsItem() = 0;
};

// The graphics side of a selector that an axis places, sizes and binds. Save and Load take the
// element that holds the axis' element.
class ZAxisDataSelector : public QGraphicsWidget, public IDataSelector, public ISavable {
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
