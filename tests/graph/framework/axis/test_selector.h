// A data selector for axis tests: a fixed-size caption box that records what the axis asks of
// it; the tests emit the request signals every selector has.
#pragma once

#include "foundation/adapter_change_request.h"
#include "foundation/data_token.h"
#include "graph/framework/axis/data_selector.h"
#include "graph/framework/axis/linear_axis.h"

#include <QDomElement>
#include <QStringList>

namespace AxisTest {

// Stands in for a real data selector so that a test can see what an axis passes to it. Calls from
// the axis end up in public fields or in the item's rotation, which the test reads back directly,
// while the display options are dropped and answered with constants. SelectorAxis supplies such a
// selector through CreateDataSelector and returns it with its concrete type through Selector.
class TestSelector : public ZAxisDataSelector {
    Q_OBJECT

public:
    // SetCaptionText leaves this size alone, so a longer caption never widens the box.
    explicit TestSelector(QGraphicsItem* parent) : ZAxisDataSelector(parent) { resize(60, 14); }

    void SetNamingConvention(int convention) override { namingConvention = convention; }
    int GetNamingConvention() const override { return namingConvention; }
    // The display options the axis never sets.
    void SetIgnoreSourceOptions(bool) override {}
    bool IgnoresSourceOptions() const override { return false; }
    void SetShowDataSetName(bool) override {}
    bool ShowsDataSetName() const override { return false; }
    void SetShowDataSetSymbol(bool) override {}
    bool ShowsDataSetSymbol() const override { return false; }
    void SetShowMeasurementSymbol(bool) override {}
    bool ShowsMeasurementSymbol() const override { return false; }
    void SetShowUnits(bool) override {}
    // Units are the one display option reported as on, whatever the setter above was given.
    bool ShowsUnits() const override { return true; }
    void SetShowChannelName(bool) override {}
    bool ShowsChannelName() const override { return false; }
    bool InputTracksRuns() const override { return false; }
    ZDataSelectorGraphicsItem* GraphicsItem() override { return nullptr; }
    void SetSuppressMenu(bool suppress) override { menuSuppressed = suppress; }
    void SetDataBundle(int input, ZData::IDataBundle* bundle) override
    {
        boundInput = input;
        // Kept as a bare pointer and never deleted here, so the bundle must outlive its readers.
        boundBundle = bundle;
    }
    void SetOrientation(int orientation, bool) override
    {
        // Orientation 2 turns the box a quarter turn anticlockwise; other values put it upright
        // again.
        setRotation(orientation == 2 ? -90.0 : 0.0);
    }
    void SetDisplayOption(bool option) override { displayOption = option; }
    void SetCaptionText(const QString& text) override { caption = text; }
    QString GetCaptionText() const override { return caption; }
    QString CaptionForInput(int input) const override
    {
        return QStringLiteral("input %1").arg(input);
    }
    void Save(QDomElement& element) const override
    {
        element.setAttribute(QStringLiteral("TestSelectorSaved"), 1);
    }
    void Load(const QDomElement& element) override { loadedFrom = element.tagName(); }

    int namingConvention = -1;
    // Starts as true so that a call with false can be told from no call.
    bool menuSuppressed = true;
    int boundInput = -1;
    ZData::IDataBundle* boundBundle = nullptr;
    bool displayOption = false;
    QString caption;
    QString loadedFrom;
};

// An axis whose selector is a TestSelector.
class SelectorAxis : public ZLinearAxis {
public:
    using ZLinearAxis::ZLinearAxis;
    ZAxisDataSelector* CreateDataSelector() override { return new TestSelector(this); }
    // The cast is unchecked: it holds because CreateDataSelector makes a TestSelector, and a
    // subclass returning another type would break it.
    TestSelector* Selector() const { return static_cast<TestSelector*>(GetDataSelector()); }
};

} // namespace AxisTest
