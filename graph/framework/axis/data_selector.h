// The in-graph chooser of an axis' measurement, as the axis drives it. The selectors themselves
// belong to the graph tools (ZDataSelectorGraphicsItem); the axis creates one through its
// CreateDataSelector and connects the request signals declared here, which every selector has.
#pragma once

#include "foundation/data_code_enums.h"
#include "foundation/savable.h"

#include <QGraphicsWidget>
#include <QMetaType>
#include <QSizeF>
#include <QString>

namespace ZData {
class IDataBundle;
}
class AdapterChangeRequest;
class ZDataSelectorGraphicsItem;
class ZDataToken;
// SizeChanged and the selector's own signals carry the graph tools' selector class, which this
// library cannot see; the pointer is registered as a meta type all the same.
Q_DECLARE_OPAQUE_POINTER(ZDataSelectorGraphicsItem*)
Q_DECLARE_METATYPE(ZDataSelectorGraphicsItem*)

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
    Q_OBJECT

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

signals:
    // The user's choices, which the selector leaves to its owner.
    void UserRequestMeasurementChange(IDataSelector* selector, ZDataToken& dataToken);
    void UserRequestAddMeasurement(IDataSelector* selector, ZDataToken& dataToken);
    void UserRequestRemoveMeasurement(IDataSelector* selector, ZDataToken& dataToken);
    void UserRequestUnitChange(IDataSelector* selector, ZData::UnitType::Enum unitID);
    // Selectors that offer adapters (offsets, smoothing) raise it.
    void UserRequestAdapterChange(IDataSelector* selector, const AdapterChangeRequest& request);
    // After every resize of the selector and after an editor size change.
    void SizeChanged(ZDataSelectorGraphicsItem* selector, QSizeF newSize);
    // In replace mode: the bundle replaced the input's source, or the repository replaced a
    // source by one of convertible unit.
    void ReplaceMeasurement(IDataSelector* selector, ZDataToken& dataToken,
                            ZDataToken& oldDataToken, bool isReversal);
    void ReplaceAddedMeasurement(IDataSelector* selector, ZDataToken& dataToken,
                                 ZDataToken& oldDataToken, bool isReversal);
};
