// The texts of a plot area's undo commands and macros. The application may give its own; these
// fixed English texts are the defaults. "%1", "%2" and "%3" are filled in by the callers.
#pragma once

#include <QString>

// Every text is a virtual method, so an application can derive from this class and replace single
// texts while the rest keep their defaults. The methods are const and the class holds no data: a
// text depends on nothing but the argument, if there is one. An override has to keep the markers
// of the text it replaces, because callers fill them in.
class ZPlotAreaUITextProvider {
public:
    virtual ~ZPlotAreaUITextProvider() = default;

    virtual QString CreateDependentAxisWithDataText() const
    {
        return QStringLiteral("ZPA Create Dependent Axis with Data");
    }
    virtual QString ChangeIndependentAxisText() const
    {
        // The first marker stands for the old axis and the second for the new one. An override
        // whose wording turns the order round must move the numbers along with the words.
        return QStringLiteral("ZPA Change Independent Axis from '%1' to '%2'");
    }
    // Gives the same default as ChangeIndependentAxisText, but as a method of its own, so an
    // override can word the two differently. Changing one default does not change the other.
    virtual QString ChangeIndependentAxisTextAlternate() const
    {
        return QStringLiteral("ZPA Change Independent Axis from '%1' to '%2'");
    }
    virtual QString LinearAxisCreationText() const
    {
        return QStringLiteral("ZPA Linear Axis Creation");
    }
    virtual QString LinearAxisDeletionText() const
    {
        return QStringLiteral("ZPA Linear Axis Deletion");
    }
    virtual QString LinearAxisMoveText() const { return QStringLiteral("ZPA Linear Axis Move"); }
    virtual QString ChangeIndependentUnitText() const
    {
        // The only text here with three markers: the first names what the unit belongs to, the
        // second the old unit and the third the new one.
        return QStringLiteral(
            "ZPA Change Independent Axis Unit of Measure for '%1' from '%2' to '%3'");
    }
    virtual QString MousewheelZoomText() const
    {
        return QStringLiteral("ZPA Data Area Mousewheel Zoom");
    }
    virtual QString TranslateText() const { return QStringLiteral("ZPA Data Area Translate"); }
    virtual QString HideActiveRenderersText() const
    {
        return QStringLiteral("ZPA Hide Active Renderers");
    }
    // User-entered data sets, runs and data streams each have four texts, for hide, show, lock and
    // unlock, each with one marker for the name. A change of wording usually has to be made in all
    // three groups.
    virtual QString HideUserDataSetText() const
    {
        return QStringLiteral("ZPA Hide this user entered data set: %1");
    }
    virtual QString ShowUserDataSetText() const
    {
        return QStringLiteral("ZPA Show this user entered data set: %1");
    }
    virtual QString LockUserDataSetText() const
    {
        return QStringLiteral("ZPA Lock this user entered data set: %1");
    }
    virtual QString UnlockUserDataSetText() const
    {
        return QStringLiteral("ZPA Unlock this user entered data set: %1");
    }
    virtual QString HideRunText() const { return QStringLiteral("ZPA Hide this run of data: %1"); }
    virtual QString ShowRunText() const { return QStringLiteral("ZPA Show this run of data: %1"); }
    virtual QString LockRunText() const { return QStringLiteral("ZPA Lock this run of data: %1"); }
    virtual QString UnlockRunText() const
    {
        return QStringLiteral("ZPA Unlock this run of data: %1");
    }
    virtual QString HideDataStreamText() const
    {
        return QStringLiteral("ZPA Hide data stream: %1");
    }
    virtual QString ShowDataStreamText() const
    {
        return QStringLiteral("ZPA Show data stream: %1");
    }
    virtual QString LockDataStreamText() const
    {
        return QStringLiteral("ZPA Lock data stream: %1");
    }
    virtual QString UnlockDataStreamText() const
    {
        return QStringLiteral("ZPA Unlock data stream: %1");
    }
    // Takes one marker, unlike the two texts for showing and hiding curve fits, which speak of the
    // active data as a whole and have nothing to fill in.
    virtual QString AddCurveFitText() const { return QStringLiteral("ZPA Add Curve Fit: %1"); }
    virtual QString RemoveCurveFitText() const
    {
        return QStringLiteral("ZPA Remove Curve Fit: %1");
    }
    // The name of a fit type; empty for a type without one.
    virtual QString CurveFitNameText(int fitType) const;
    virtual QString ShowCurveFitsText() const
    {
        return QStringLiteral("ZPA Show Curvefits for active data");
    }
    virtual QString HideCurveFitsText() const
    {
        return QStringLiteral("ZPA Hide Curvefits for active data");
    }
    // axes: 0 both offsets, 1 the dependent one, 2 the independent one.
    virtual QString IncrementOffsetText(int axes) const;
    // Only this one of the four offset texts answers an axes value outside 0 to 2 with a text; the
    // others return an empty string.
    virtual QString RemoveOffsetText(int axes) const;
    // The result still holds "%1" for the offset value, which the other offset texts do not have.
    virtual QString SetOffsetText(int axes) const;
    virtual QString IncrementOffsetShortText(int axes) const;
    virtual QString UpdateStatisticsText() const
    {
        return QStringLiteral("ZPA Update Selected Statistics");
    }
    virtual QString AllAxesScaleTogetherText() const
    {
        return QStringLiteral("ZPA All Axes Scale Together");
    }
};
