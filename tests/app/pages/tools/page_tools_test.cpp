// The page tools panel: its tools by mask, opening and closing, the tab strip's swipe, the
// "PageToolsInfo" element, what it hands the spectrometer, and how it follows runs.
#include "app/pages/run_item_picker.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/tools/text_tools.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "tests/app/pages/tools/tools_fixture.h"
#include "tests/support/wait.h"
#include "widgets/menu.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QSlider>
#include <QTimerEvent>

#include <limits>

namespace ControllerTest {
namespace {

using PageToolsPanel = ToolsFixture;

// The widgets of the tool column, top to bottom, by object name ("ToolSeparator" for the lines)
// or, for a tool, by its class.
QStringList Column(SpectrometerPageTools& tools)
{
    // The names are read from the layout itself, so the result shows the order on screen and not
    // the order in which the tools were created.
    QStringList names;
    QLayout* layout = tools.InternalFrame()->layout();
    for (int index = 0; index < layout->count(); ++index) {
        QWidget* widget = layout->itemAt(index)->widget();
        // Spacers and nested layouts have no widget and are left out, so they do not disturb the
        // comparison.
        if (!widget)
            continue;
        names << (widget->objectName() == QStringLiteral("ToolSeparator")
                      ? QStringLiteral("|")
                      : QString::fromLatin1(widget->metaObject()->className()));
    }
    return names;
}

void Release(QWidget* widget)
{
    // For a release, Qt expects the button that went up and, separately, the buttons still held,
    // here none. sendEvent delivers at once, so the event can live on the stack.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Each bit of the mask stands for one tool, and the column lists the tools from the lowest bit to
// the highest, with a separator only between two tools and none at the ends.
TEST_F(PageToolsPanel, BuildsTheToolsOfItsMaskInOrderWithSeparatorsBetween)
{
    // 1069 is 1024 + 32 + 8 + 4 + 1 and gives five tools; 43 is 32 + 8 + 2 + 1 and gives four; 896
    // is 512 + 256 + 128 and gives three. A single bit gives a tool without a line, and 0 gives an
    // empty column.
    const struct {
        int mask;
        QStringList column;
    } cases[] = {
        {1069,
         {"RunNameEditorTool", "|", "IntegrationTimeTool", "|", "NumberOfScansToAverageTool", "|",
          "SavitzkyGolaySmoothingTool", "|", "WavelengthCalibrationTool"}},
        {43,
         {"RunNameEditorTool", "|", "AnalysisWavelengthTool", "|", "NumberOfScansToAverageTool",
          "|", "SavitzkyGolaySmoothingTool"}},
        {896, {"SampleRateTool", "|", "BandwidthTool", "|", "LineFitTool"}},
        {0x400, {"WavelengthCalibrationTool"}},
        {0x10, {"SmoothingTool"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        SpectrometerPageTools tools(c.mask, 0, SpectrometerTypes::IntensitySpectrum,
                                    SpectrometerTypes::LightSourceRunType, nullptr);
        EXPECT_EQ(Column(tools), c.column);
        // The calibration tool is built but starts hidden. It has a separator only when another
        // tool stands above it, so a mask of 0x400 alone leaves that pointer null.
        if (c.mask & 0x400) {
            EXPECT_TRUE(tools.CalibrationTool()->isHidden());
            EXPECT_EQ(tools.CalibrationSeparator() != nullptr, c.mask != 0x400);
        }
        // A new panel is open at its full width of 284 whatever tools it has, even with none.
        EXPECT_EQ(tools.AnimateToolsWidth(), 284);
        EXPECT_EQ(tools.sizeHint().width(), 284);
    }
}

// The full way from 24 to 284 is 260 pixels and takes 300 ms; a shorter way takes its share of
// that, so the speed stays the same.
TEST_F(PageToolsPanel, OpeningAndClosingTakeTheTimeForTheDistanceLeft)
{
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    // From 154 there are 130 pixels left either way, half of 260, so 150 ms. From 50 up to 284
    // there are 234, and 234 / 260 * 300 is 270.
    const struct {
        int width;
        bool expand;
        int duration;
    } cases[] = {
        {284, false, 300}, {24, true, 300}, {154, true, 150}, {154, false, 150}, {50, true, 270}};
    for (const auto& c : cases) {
        // The trace number joins width and direction: 1541 is width 154 opening, 1540 the same
        // width closing.
        SCOPED_TRACE(c.width * 10 + c.expand);
        tools.SetAnimateToolsWidth(c.width);
        tools.SlotTabFrameStateChanged(c.expand);
        QPropertyAnimation* animation = tools.RunningAnimation();
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->duration(), c.duration);
        EXPECT_EQ(animation->endValue().toInt(), c.expand ? 284 : 24);
        // Stopping the animation keeps it from writing widths into the next case, which sets its
        // own starting width.
        animation->stop();
    }
}

TEST_F(PageToolsPanel, TheScrollButtonsFollowThePanelsHeightAfterItOpened)
{
    // Time's tools, opened tall enough for all of them, then made shorter and tall again as a
    // window resized by the user makes them.
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    tools.resize(284, 900);
    // isVisible is true only when the parents are shown too, so the button checks below need the
    // panel on screen.
    tools.show();
    // Pending events are handled here so that the layout has settled before the needed height is
    // read.
    QCoreApplication::processEvents();
    SpectrometerPageToolsTabFrame* strip = tools.TabFrame();
    const int needed = tools.InternalFrame()->sizeHint().height();
    // The case at height 900 expects no buttons, which only makes sense if all the tools fit in
    // that height.
    ASSERT_LT(needed, 900);
    // The buttons have to appear, go away and come back. The last height is only 20 pixels short
    // of what the tools need, so a small shortfall counts as well.
    const struct {
        int height;
        bool buttons;
    } cases[] = {{needed / 2, true}, {900, false}, {needed - 20, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        tools.resize(284, c.height);
        QCoreApplication::processEvents();
        EXPECT_EQ(strip->ScrollDownButton()->isVisible(), c.buttons);
        EXPECT_EQ(strip->ScrollUpButton()->isVisible(), c.buttons);
        if (c.buttons) {
            // At the top: only down goes anywhere.
            EXPECT_TRUE(strip->ScrollDownButton()->isEnabled());
            EXPECT_FALSE(strip->ScrollUpButton()->isEnabled());
        }
    }
}

// Reversing the direction in mid-animation must leave a single animation in charge of the width,
// or the two would pull it both ways.
TEST_F(PageToolsPanel, ClosingAtOnceAfterOpeningEndsClosed)
{
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    QList<int> widths;
    QObject::connect(&tools, &SpectrometerPageTools::SignalPageToolsWidthAnimated,
                     [&](int width) { widths << width; });
    // Starting at 100 leaves the panel between its closed width of 24 and its open width of 284,
    // so there is a way to go in either direction.
    tools.SetAnimateToolsWidth(100);
    tools.SlotTabFrameStateChanged(true);
    // The animation may be deleted once it stops. QPointer turns null in that case, and the check
    // below accepts both a deleted animation and one that is merely stopped.
    QPointer<QPropertyAnimation> opening = tools.RunningAnimation();
    tools.SlotTabFrameStateChanged(false);
    // The opening stops where it was instead of writing the width against the closing.
    EXPECT_TRUE(opening.isNull() || opening->state() == QAbstractAnimation::Stopped);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tools.RunningAnimation() == nullptr; }));
    EXPECT_EQ(tools.AnimateToolsWidth(), 24);
    // The width, the panel's state, the strip's state and the scroll area are checked separately,
    // since one could end closed while another still says open.
    EXPECT_FALSE(tools.IsExpanded());
    EXPECT_FALSE(tools.TabFrame()->IsExpanded());
    EXPECT_TRUE(tools.ScrollArea()->isHidden());
    ASSERT_FALSE(widths.isEmpty());
    // The last width announced must be the closed one; a late step of the opening would be the
    // last entry instead.
    EXPECT_EQ(widths.last(), 24);
}

TEST_F(PageToolsPanel, ASwipeTogglesOnceAndTheReleaseThatEndsItDoesNot)
{
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    SpectrometerPageToolsTabFrame* strip = tools.TabFrame();
    // Holds each state the strip asks for, so both the number of toggles and their direction can
    // be compared.
    QList<bool> states;
    QObject::connect(strip, &SpectrometerPageToolsTabFrame::SignalTabFrameStateChanged,
                     [&](bool expanded) { states << expanded; });
    // A swipe to the right on an open panel asks nothing.
    strip->HandleSwipe(false);
    EXPECT_TRUE(states.isEmpty());
    // The swipe closes the open panel at once. The mouse release that ends the same gesture would
    // count as a click and open it again, so it is ignored while the guard is up.
    strip->HandleSwipe(true);
    Release(strip);
    EXPECT_EQ(states, (QList<bool>{false}));
    // The guard drops by itself after a while. Only then does a release count as a click, which
    // adds the second state, true.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !strip->IsSwipeGuarded(); }));
    Release(strip);
    EXPECT_EQ(states, (QList<bool>{false, true}));
}

TEST_F(PageToolsPanel, SavesTheValuesOfItsMaskAndLoadsThemBack)
{
    // 0x11F is 0x100 + 0x10 + 0x8 + 0x4 + 0x2 + 0x1: bandwidth, boxcar, scans, integration time,
    // wavelength and run name. The tools used below must be in the mask, since they are built from
    // it.
    SpectrometerPageTools saved(0x11F, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                SpectrometerTypes::SolutionRunType, nullptr);
    saved.WavelengthTool()->SetWavelength(410.5);
    saved.IntegrationTool()->SetValue(50);
    saved.ScansTool()->SetValue(3);
    saved.BoxcarTool()->SetValue(4);
    saved.BandTool()->SetValue(20);
    QDomDocument dom;
    QDomElement page = dom.createElement(QStringLiteral("Page"));
    saved.SaveToolsInfo(page, 0x11F);
    const QDomElement info = page.firstChildElement(QStringLiteral("PageToolsInfo"));
    ASSERT_FALSE(info.isNull());
    // The element stores the sliders' own steps, not the device's units: 50 and not 50000 for the
    // time, 20 and not 2.0 for the bandwidth.
    EXPECT_EQ(info.attribute(QStringLiteral("PageToolIntegrationTime")), QStringLiteral("50"));
    EXPECT_EQ(info.attribute(QStringLiteral("PageToolNumScansToAvg")), QStringLiteral("3"));
    EXPECT_EQ(info.attribute(QStringLiteral("PageToolSmoothAmount")), QStringLiteral("4"));
    EXPECT_EQ(info.attribute(QStringLiteral("PageToolBandwidth")), QStringLiteral("20"));
    // The wavelength is compared as a number, so the test does not fix how many digits are
    // written.
    EXPECT_DOUBLE_EQ(info.attribute(QStringLiteral("PageToolWavelength")).toDouble(), 410.5);

    SpectrometerPageTools loaded(0x11F, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                 SpectrometerTypes::SolutionRunType, nullptr);
    // A mask without a bit leaves that value alone.
    loaded.LoadToolsInfo(page, 0x11F & ~0x008);
    EXPECT_DOUBLE_EQ(loaded.WavelengthTool()->Wavelength(), 410.5);
    EXPECT_EQ(loaded.IntegrationTool()->Value(), 50);
    // The element holds 3 scans, but the mask passed to the load lacks 0x008, so the new panel
    // keeps its starting value of 1.
    EXPECT_EQ(loaded.ScansTool()->Value(), 1);
    EXPECT_EQ(loaded.BoxcarTool()->Value(), 4);
    EXPECT_EQ(loaded.BandTool()->Value(), 20);
    // Loading also sends the values to the device, in its own units: 50 steps of 1000 make 50000,
    // and 20 tenths make 2.0.
    EXPECT_EQ(settings.integrationTime, 50000);
    EXPECT_DOUBLE_EQ(settings.bandwidth, 2.0);
}

TEST_F(PageToolsPanel, DocumentValuesReachTheDeviceOnlyWithinTheToolsRange)
{
    // The limits in these cases are 1 to 1000 steps for the time, 1 to 25 for the scans and at
    // most 100 tenths for the bandwidth. A time of 5000 ends at 1000 and is sent as 1000000; the
    // text "fast" ends at the lowest step, 1.
    const struct {
        const char* attribute;
        const char* text;
        int slider;
        // A function and not a value, because the setting has to be read after the load and the
        // table is filled before it.
        std::function<double()> device;
        double sent;
    } cases[] = {
        {"PageToolIntegrationTime", "fast", 1, [this] { return settings.integrationTime; }, 1000},
        {"PageToolIntegrationTime", "5000", 1000, [this] { return settings.integrationTime; },
         1000000},
        {"PageToolNumScansToAvg", "40", 25, [this] { return settings.scans; }, 25},
        {"PageToolNumScansToAvg", "-3", 1, [this] { return settings.scans; }, 1},
        {"PageToolBandwidth", "400", 100, [this] { return settings.bandwidth; }, 10.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + c.text);
        SpectrometerPageTools tools(0x10D, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                    SpectrometerTypes::SolutionRunType, nullptr);
        QDomDocument dom;
        QDomElement page = dom.createElement(QStringLiteral("Page"));
        QDomElement info = dom.createElement(QStringLiteral("PageToolsInfo"));
        info.setAttribute(QLatin1String(c.attribute), QLatin1String(c.text));
        page.appendChild(info);
        tools.LoadToolsInfo(page, 0x10D);
        // QLatin1String compares the characters, where comparing two const char* would compare
        // addresses. The casts give the three branches one common pointer type.
        PageSliderTool* tool = QLatin1String(c.attribute) == "PageToolIntegrationTime"
                                   ? static_cast<PageSliderTool*>(tools.IntegrationTool())
                               : QLatin1String(c.attribute) == "PageToolNumScansToAvg"
                                   ? static_cast<PageSliderTool*>(tools.ScansTool())
                                   : static_cast<PageSliderTool*>(tools.BandTool());
        // Both ends are checked: a slider that limits itself while the raw value goes to the
        // device would pass the first check and fail the second.
        EXPECT_EQ(tool->Value(), c.slider);
        EXPECT_DOUBLE_EQ(c.device(), c.sent);
    }
}

TEST_F(PageToolsPanel, AWavelengthThatIsNoUsableNumberIsIgnored)
{
    for (const char* text : {"-1", "nan", "inf", "blue", ""}) {
        SCOPED_TRACE(text);
        SpectrometerPageTools tools(43, 1, SpectrometerTypes::AbsorbanceSpectrum,
                                    SpectrometerTypes::SolutionRunType, nullptr);
        // The wavelength set here has to survive the load; a refused text must neither clear it
        // nor put a default in its place.
        tools.WavelengthTool()->SetWavelength(500.0);
        QDomDocument dom;
        QDomElement page = dom.createElement(QStringLiteral("Page"));
        QDomElement info = dom.createElement(QStringLiteral("PageToolsInfo"));
        info.setAttribute(QStringLiteral("PageToolWavelength"), QLatin1String(text));
        page.appendChild(info);
        tools.LoadToolsInfo(page, 43);
        EXPECT_DOUBLE_EQ(tools.WavelengthTool()->Wavelength(), 500.0);
    }
}

// A pause in typing hands on a slope that is one number; a text that is none waits for the end
// of the edit, which refuses it.
TEST_F(PageToolsPanel, APauseInTypingHandsOnOnlyASlopeThatIsOneNumber)
{
    // 0x200 alone builds just the line fit tool, whose slope field is typed into below.
    SpectrometerPageTools tools(0x200, 3, SpectrometerTypes::AbsorbanceSpectrum,
                                SpectrometerTypes::SolutionRunType, nullptr);
    ASSERT_NE(tools.FitTool(), nullptr);
    QList<double> slopes;
    QObject::connect(&tools, &SpectrometerPageTools::SignalSlopeInterceptChanged,
                     [&](double slope, double) { slopes << slope; });
    FocusNumberEdit* slope = tools.FitTool()->SlopeEdit();
    // The characters of "1-2" can each be part of a number, but together they are none; "2.5" is
    // one.
    for (const char* text : {"1-2", "2.5"}) {
        SCOPED_TRACE(text);
        // With everything selected, the first character typed replaces the old text, so the second
        // round does not continue "1-2".
        slope->selectAll();
        for (const QChar c : QString::fromLatin1(text)) {
            QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(slope, &typed);
        }
        ASSERT_NE(tools.SlopeTimer(), 0);
        // The pause is played by handing the panel a timer event with the id of its own timer, so
        // the test need not wait for the real one.
        QTimerEvent pause(tools.SlopeTimer());
        QCoreApplication::sendEvent(&tools, &pause);
        // The pause ends the timer even when the text was refused; otherwise it would keep firing
        // on the same text.
        EXPECT_EQ(tools.SlopeTimer(), 0);
    }
    // Exactly one slope may arrive: nothing for "1-2", not even the 1 at its start, and 2.5 once.
    EXPECT_EQ(slopes, QList<double>{2.5});
}

// ApplyToDevice sends just the tools named in the mask it is given, in a fixed order with the
// offset last.
TEST_F(PageToolsPanel, ApplyingToTheDeviceSendsTheMaskedValuesInOrder)
{
    OrderedSettings& ordered = settings;
    SpectrometerPageTools tools(0x51C | 0x100, 0, SpectrometerTypes::IntensitySpectrum,
                                SpectrometerTypes::LightSourceRunType, nullptr);
    tools.IntegrationTool()->SetValue(20);
    tools.ScansTool()->SetValue(2);
    tools.BoxcarTool()->SetValue(3);
    tools.BandTool()->SetValue(15);
    ordered.offset = 0.57;
    // Setting the sliders above may already have sent values, so the record is emptied to keep
    // only what ApplyToDevice does.
    ordered.calls.clear();
    tools.ApplyToDevice(0x51C | 0x100);
    // Putting a value on a slider that moves it hands the value over twice; the order counts.
    ordered.calls.removeDuplicates();
    // Steps become device units here: 20 * 1000 is 20000 and 15 / 10 is 1.5, while scans and
    // boxcar go over unchanged.
    EXPECT_EQ(ordered.calls,
              (QStringList{"time 20000", "scans 2", "boxcar 3", "bandwidth 1.5", "offset 0.57"}));
    // The device's own offset goes back as it was, shown to a tenth.
    EXPECT_DOUBLE_EQ(ordered.offset, 0.57);
    // 0.57 is 5.7 tenths and shows as 5: the rest is cut off, not rounded. Sending the slider's
    // value back would therefore turn 0.57 into 0.5.
    EXPECT_EQ(tools.CalibrationTool()->Value(), 5);
    EXPECT_FALSE(tools.CalibrationTool()->Slider()->isEnabled());
    EXPECT_FALSE(tools.CalibrationTool()->IncrementButton()->isEnabled());

    // With only 0x008 in the mask, the other tools keep quiet although they hold values too.
    ordered.calls.clear();
    tools.ApplyToDevice(0x008);
    EXPECT_EQ(ordered.calls, QStringList{"scans 2"});
}

TEST_F(PageToolsPanel, ARunsStoredSpanSetsTheSliderAsItsPageCountsIt)
{
    // On page type 1 the span is 29 + 2 * slider, so 31 gives 1 and 129 gives 50; on page type 0
    // it is 5 + 2 * slider, so 7 gives 1 and 105 gives 50. A span of 7 lies below page type 1's
    // range and leaves the slider alone, while a span of 0 on page type 0 puts it at 0.
    const struct {
        int pageType;
        int span;
        int slider;
    } cases[] = {{1, 29, 0}, {1, 31, 1},   {1, 129, 50}, {1, 7, 20},
                 {0, 7, 1},  {0, 105, 50}, {0, 0, 0}};
    ZData::ZRunNumber run = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageType * 1000 + c.span);
        // A run of its own for each case, so that no span stored by an earlier case is read again.
        ++run;
        AddTypedRun(run, c.pageType == 1 ? 1 : 0,
                    c.pageType == 1 ? SpectrometerTypes::SolutionRunType
                                    : SpectrometerTypes::LightSourceRunType);
        SetParameter(run, SpectrometerController::SGSmoothingParam, c.span);
        SpectrometerPageTools tools(0x20, c.pageType, SpectrometerTypes::IntensitySpectrum,
                                    SpectrometerTypes::LightSourceRunType, nullptr);
        // 20 stands for "where the slider was".
        tools.SGTool()->Slider()->setValue(20);
        tools.SlotRunItemSelected(run);
        EXPECT_EQ(tools.SGTool()->Value(), c.slider);
    }
}

// A run with no stored settings leaves tools and device as they are. As soon as it has one, the
// settings it lacks go back to their defaults instead of keeping those of the run shown before.
TEST_F(PageToolsPanel, ARunWithSomeSettingsResetsWhatItLacksAndOneWithoutNoneChangesNothing)
{
    SpectrometerPageTools tools(0x1D, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                SpectrometerTypes::SolutionRunType, nullptr);
    tools.IntegrationTool()->SetValue(70);
    tools.ScansTool()->SetValue(5);
    AddTypedRun(31, 3, SpectrometerTypes::SolutionRunType);
    // The device's record is set to 0, a value the tool would not send, so any write caused by run
    // 31 would show.
    settings.integrationTime = 0;
    tools.SlotRunItemSelected(31);
    EXPECT_EQ(tools.IntegrationTool()->Value(), 70);
    EXPECT_EQ(settings.integrationTime, 0);

    AddTypedRun(32, 3, SpectrometerTypes::SolutionRunType);
    // Only the number of scans is stored. The time therefore falls from 70 to its default of 10,
    // sent as 10000, while the scans take the stored 4.
    SetParameter(32, SpectrometerController::NumScansAvgParam, 4);
    tools.SlotRunItemSelected(32);
    EXPECT_EQ(tools.IntegrationTool()->Value(), 10);
    EXPECT_EQ(settings.integrationTime, 10000);
    EXPECT_EQ(tools.ScansTool()->Value(), 4);
    EXPECT_EQ(settings.scans, 4);
}

TEST_F(PageToolsPanel, ClearingAnotherRunReenablesTheNameToolAndResetOpensThePanel)
{
    AddTypedRun(50, 0, SpectrometerTypes::LightSourceRunType);
    SpectrometerPageTools tools(1069, 0, SpectrometerTypes::IntensitySpectrum,
                                SpectrometerTypes::LightSourceRunType, nullptr);
    // Activating the run makes it the selected one, which the two ClearRun calls below depend on.
    tools.SlotRunActivated(50);
    ZData::ZRunNumber run = 0;
    EXPECT_TRUE(tools.GetSelectedRun(run));
    EXPECT_EQ(run, 50u);
    tools.RunNameTool()->setEnabled(false);
    // 51 is not the selected run, so the selection stays at 50 and the name tool, switched off
    // just before, is usable again.
    tools.ClearRun(51);
    EXPECT_TRUE(tools.RunNameTool()->isEnabled());
    // Clearing the selected run itself drops the selection and disables the name tool, whose title
    // goes back to the general label.
    tools.ClearRun(50);
    EXPECT_FALSE(tools.GetSelectedRun(run));
    // When no run is selected, GetSelectedRun returns false and also sets its argument to 0, so
    // the old 50 does not linger.
    EXPECT_EQ(run, 0u);
    EXPECT_FALSE(tools.RunNameTool()->isEnabled());
    EXPECT_EQ(tools.RunNameTool()->TitleLabel()->text(),
              Text(STR_PAGE_TOOLBAR_LIGHT_SOURCE_EDIT_LABEL));

    // The panel is put in its closed width with the calibration tool showing, so both effects of
    // Reset can be seen: the tool is hidden and the panel opens to 284.
    tools.SetAnimateToolsWidth(24);
    tools.ShowCalibrationTool(true);
    tools.Reset();
    EXPECT_TRUE(tools.CalibrationTool()->isHidden());
    // Reset opens the panel with an animation, so the width is final only when no animation is
    // running.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tools.RunningAnimation() == nullptr; }));
    EXPECT_EQ(tools.AnimateToolsWidth(), 284);
}

TEST_F(PageToolsPanel, RecordingMakesTheAcquisitionToolsEditableAndLocksRateAndBandwidth)
{
    SpectrometerPageTools light(1069, 0, SpectrometerTypes::IntensitySpectrum,
                                SpectrometerTypes::LightSourceRunType, nullptr);
    // On this page the acquisition tools are locked until a recording begins.
    EXPECT_FALSE(light.IntegrationTool()->isEnabled());
    EXPECT_FALSE(light.ScansTool()->isEnabled());
    AddTypedRun(60, 0, SpectrometerTypes::LightSourceRunType);
    light.BeginRunRecording(60);
    EXPECT_TRUE(light.IntegrationTool()->isEnabled());
    EXPECT_TRUE(light.RunNameTool()->isEnabled());
    EXPECT_TRUE(light.SGTool()->isEnabled());

    SpectrometerPageTools time(896, 3, SpectrometerTypes::Absorbance,
                               SpectrometerTypes::TimeRunType, nullptr);
    // Run 61 is never added in this test: the lock follows the call itself. On this page recording
    // works the other way round and takes the rate and bandwidth tools away from the user.
    time.BeginRunRecording(61);
    EXPECT_FALSE(time.RateTool()->isEnabled());
    EXPECT_FALSE(time.BandTool()->isEnabled());
    time.SetRateAndBandwidthEnabled(true);
    EXPECT_TRUE(time.BandTool()->isEnabled());
}

TEST_F(PageToolsPanel, TheBandwidthToolTakesItsSolutionRunsBandwidth)
{
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    AddTypedRun(70, 1, SpectrometerTypes::SolutionRunType);
    // The controller holds the bandwidth in nanometres and the slider counts tenths of one, so 2.5
    // shows as 25.
    ASSERT_TRUE(controller->SetBandwidth(70, 2.5));
    tools.SetBandwidthRun(70);
    EXPECT_EQ(tools.BandTool()->Value(), 25);
    EXPECT_EQ(tools.BandTool()->Run(), 70u);
    // While the tool is bound to a run, moving its slider writes to that run: 30 steps are stored
    // as 3.0.
    tools.BandTool()->SetValue(30);
    double nm = 0.0;
    ASSERT_TRUE(controller->GetBandwidth(70, nm));
    EXPECT_DOUBLE_EQ(nm, 3.0);
}

// A bandwidth only shown stores nothing in a run: a page's saved bandwidth loaded while the tool
// is still bound to a run (of the document open before), and the first bandwidth the run picker
// hands the device for a solution it shows that has none; a solution the user picks keeps it.
TEST_F(PageToolsPanel, ABandwidthOnlyShownStoresNothingInARun)
{
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    AddTypedRun(70, 1, SpectrometerTypes::SolutionRunType);
    ASSERT_TRUE(controller->SetBandwidth(70, 2.5));
    // The binding is what makes this case matter: a value set on a bound tool would normally be
    // written into run 70.
    tools.SetBandwidthRun(70);
    QDomDocument dom;
    QDomElement page = dom.createElement(QStringLiteral("Page"));
    QDomElement info = dom.createElement(QStringLiteral("PageToolsInfo"));
    info.setAttribute(QStringLiteral("PageToolBandwidth"), QStringLiteral("40"));
    page.appendChild(info);
    // The flag is cleared just before the load, so that if it is set afterwards the load did it.
    controller->SetExperimentModified(false);
    tools.LoadToolsInfo(page, 896);
    EXPECT_EQ(tools.BandTool()->Value(), 40);
    // The loaded value does reach the device, 40 tenths as 4.0; only run 70 and the modified flag
    // stay as they were.
    EXPECT_DOUBLE_EQ(settings.bandwidth, 4.0);
    double nm = 0.0;
    ASSERT_TRUE(controller->GetBandwidth(70, nm));
    EXPECT_DOUBLE_EQ(nm, 2.5);
    EXPECT_FALSE(controller->IsExperimentModified());

    AddTypedRun(71, 1, SpectrometerTypes::SolutionRunType);
    SpectrometerRunItemPickerTool picker(nullptr);
    picker.SetController(controller.get());
    picker.SetPageOwner(&pages);
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    pages.page.analysesSolution = true;
    // The device is set away from 1.0, so the check below shows that the picker really sent the
    // first bandwidth.
    settings.bandwidth = 4.0;
    picker.SetSelectedRun(71);
    picker.ApplyRunBandwidth();
    EXPECT_DOUBLE_EQ(settings.bandwidth, 1.0);
    // The device works with 1.0 by now, yet run 71 must still report that it has no bandwidth of
    // its own.
    EXPECT_FALSE(controller->GetBandwidth(71, nm)) << nm;
    settings.bandwidth = 4.0;
    // Plays a menu entry: the picker reads the run number from the action's data. A choice made
    // this way is the user's, so the same 1.0 is now stored in the run too.
    QAction chosen(QStringLiteral("run"), nullptr);
    chosen.setData(71);
    picker.SlotMenuTriggered(&chosen);
    EXPECT_DOUBLE_EQ(settings.bandwidth, 1.0);
    ASSERT_TRUE(controller->GetBandwidth(71, nm));
    EXPECT_DOUBLE_EQ(nm, 1.0);
}

// A solution shown without a bandwidth of its own (a document saved before its analysis pages
// were shown) is analysed with the first bandwidth: the slider beside it shows that bandwidth,
// not the one of the solution shown before, in whichever order the page binds the tool and the
// run picker hands the device the bandwidth.
TEST_F(PageToolsPanel, ASolutionShownWithoutABandwidthShowsTheOneItIsAnalysedWith)
{
    SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                SpectrometerTypes::TimeRunType, nullptr);
    SpectrometerRunItemPickerTool picker(nullptr);
    picker.SetController(controller.get());
    picker.SetPageOwner(&pages);
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::AbsorbanceTransmittanceTab);
    pages.page.analysesSolution = true;
    AddTypedRun(70, 1, SpectrometerTypes::SolutionRunType);
    ASSERT_TRUE(controller->SetBandwidth(70, 2.5));
    AddTypedRun(71, 1, SpectrometerTypes::SolutionRunType);
    AddTypedRun(72, 1, SpectrometerTypes::SolutionRunType);
    // Both orders have to end alike, since the tool's binding and the picker's hand-over can each
    // come first.
    for (const bool toolFirst : {true, false}) {
        SCOPED_TRACE(toolFirst ? "tool bound first" : "device told first");
        // Each round starts from run 70, so that the slider stands at 25 and a value left over
        // from the earlier solution would be noticed.
        tools.SetBandwidthRun(70);
        picker.SetSelectedRun(70);
        picker.ApplyRunBandwidth();
        ASSERT_EQ(tools.BandTool()->Value(), 25);
        // A different run for each round, neither with a bandwidth, so the second round cannot
        // profit from something the first one stored.
        const ZData::ZRunNumber shown = toolFirst ? 71 : 72;
        if (toolFirst)
            tools.SetBandwidthRun(shown);
        picker.SetSelectedRun(shown);
        picker.ApplyRunBandwidth();
        if (!toolFirst)
            tools.SetBandwidthRun(shown);
        // The slider is compared with what the device really holds, rounded to whole tenths, and
        // not with a fixed number.
        EXPECT_EQ(tools.BandTool()->Value(), std::lround(settings.bandwidth * 10))
            << "the device analyses with " << settings.bandwidth << " nm";
        double nm = 0.0;
        // Showing another solution must not write the first bandwidth into run 70: it still has
        // 2.5 or, at most, none.
        EXPECT_TRUE(!controller->GetBandwidth(70, nm) || nm == 2.5) << nm;
    }
}

// A run's stored settings come from documents too: every road that hands them to the device
// (selecting or activating the run, the bandwidth tool, the run picker) hands them on only as a
// tool could have set them, and none that is no number at all.
TEST_F(PageToolsPanel, StoredRunSettingsReachTheDeviceOnlyWithinTheToolsRange)
{
    using Parameter = SpectrometerController::RunParameter;
    // The time is stored in the device's units, so -5000 ends at slider step 1, sent as 1000. The
    // largest and smallest int are there because arithmetic on them before the limit is applied
    // could overflow.
    const struct {
        Parameter parameter;
        QVariant stored;
        int slider;
        int sent;
    } cases[] = {
        {SpectrometerController::IntegrationTimeParam, std::numeric_limits<int>::max(), 1000,
         1000000},
        {SpectrometerController::IntegrationTimeParam, -5000, 1, 1000},
        {SpectrometerController::NumScansAvgParam, 40, 25, 25},
        {SpectrometerController::NumScansAvgParam, std::numeric_limits<int>::min(), 1, 1},
        {SpectrometerController::SmoothAmtParam, 1000, 25, 25},
    };
    SpectrometerRunItemPickerTool picker(nullptr);
    picker.SetController(controller.get());
    ZData::ZRunNumber run = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(int(c.parameter)).arg(c.stored.toString()).toStdString());
        ++run;
        AddTypedRun(run, 3, SpectrometerTypes::SolutionRunType);
        SetParameter(run, c.parameter, c.stored);
        SpectrometerPageTools tools(0x1D, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                    SpectrometerTypes::SolutionRunType, nullptr);
        PageSliderTool* tool = c.parameter == SpectrometerController::IntegrationTimeParam
                                   ? static_cast<PageSliderTool*>(tools.IntegrationTool())
                               : c.parameter == SpectrometerController::NumScansAvgParam
                                   ? static_cast<PageSliderTool*>(tools.ScansTool())
                                   : static_cast<PageSliderTool*>(tools.BoxcarTool());
        // Read anew at each call, since the settings change between the routes tested below.
        auto sent = [&] {
            return c.parameter == SpectrometerController::IntegrationTimeParam ? settings.integrationTime
                   : c.parameter == SpectrometerController::NumScansAvgParam   ? settings.scans
                                                                              : settings.boxcar;
        };
        // The first route: selecting the run sets the slider and sends the limited value.
        tools.SlotRunItemSelected(run);
        EXPECT_EQ(tool->Value(), c.slider);
        EXPECT_EQ(sent(), c.sent);
        // The tools are moved to values that no case expects, so the check after the activation
        // cannot pass on what the selection sent before.
        tools.IntegrationTool()->SetValue(10);
        tools.ScansTool()->SetValue(3);
        tools.BoxcarTool()->SetValue(3);
        tools.SlotRunActivated(run);
        EXPECT_EQ(sent(), c.sent);

        // The picker hands on all but the integration time.
        if (c.parameter == SpectrometerController::IntegrationTimeParam)
            continue;
        // These go straight into the device's record, not through the tools, because the picker on
        // the third route sends its values without the panel.
        settings.scans = 3;
        settings.boxcar = 3;
        QAction chosen(QStringLiteral("run"), nullptr);
        chosen.setData(run);
        picker.SlotMenuTriggered(&chosen);
        EXPECT_EQ(sent(), c.sent);
    }

    // A number outside the range is moved to its nearest limit, so 1e300 becomes 100 and -4
    // becomes 0. Infinity is not treated as a very large number: like NaN it counts as no
    // bandwidth and gives the first one, 10 steps or 1.0.
    const struct {
        double stored;
        int slider;
        double sent;
    } bandwidths[] = {
        {1e300, 100, 10.0},
        {-4.0, 0, 0.0},
        // No usable bandwidth: the run is analysed with the first one, and the slider says so.
        {std::numeric_limits<double>::quiet_NaN(), 10, 1.0},
        {std::numeric_limits<double>::infinity(), 10, 1.0},
    };
    for (const auto& c : bandwidths) {
        SCOPED_TRACE(c.stored);
        ++run;
        AddTypedRun(run, 1, SpectrometerTypes::SolutionRunType);
        SetParameter(run, SpectrometerController::BandwidthParam, c.stored);
        SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                    SpectrometerTypes::TimeRunType, nullptr);
        // 35 is none of the expected values, so a slider that did not move fails the check.
        tools.BandTool()->SetValue(35);
        tools.SetBandwidthRun(run);
        EXPECT_EQ(tools.BandTool()->Value(), c.slider);
        EXPECT_DOUBLE_EQ(settings.bandwidth, c.sent);
    }
}

using RecordedRuns = RecordedToolsFixture;

// Follows one solution through three assignments: without analysis runs it is stored silently,
// with one it is asked about and cancelled, then asked about and accepted.
TEST_F(RecordedRuns, ACancelledWavelengthOverwriteStoresNothing)
{
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab);
    const ZData::ZRunNumber solution = RecordRunWithData();
    SpectrometerPageTools tools(47, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                SpectrometerTypes::SolutionRunType, nullptr);
    // Without analysis runs the wavelength is stored at once.
    tools.AssignAnalysisWavelength(solution, QStringLiteral("400"), nullptr,
                                   SpectrometerTypes::Interactive);
    EXPECT_TRUE(prompts.shown.isEmpty());
    double nm = 0.0;
    ASSERT_TRUE(controller->GetWavelength(solution, nm));
    EXPECT_DOUBLE_EQ(nm, 400.0);

    // The solution is selected before the Time page records, so that the new run is an analysis of
    // that solution and a change of wavelength now concerns it.
    pages.page.selectedRun = solution;
    ShowPage(SpectrometerTypes::TimePage, SpectrometerTypes::Fluorescence405Tab);
    controller->SetResumeRun(false, 0);
    RecordRunWithData();
    // The prompt is answered with -1, which counts as cancelling; the answer of 1 further down
    // goes ahead.
    prompts.answer = [](const PromptRequest&) { return -1; };
    tools.AssignAnalysisWavelength(solution, QStringLiteral("410"), nullptr,
                                   SpectrometerTypes::Interactive);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, Text(STR_PROMPT_VERIFY_WAVELENGTH_CHANGE_MESSAGE));
    ASSERT_TRUE(controller->GetWavelength(solution, nm));
    EXPECT_DOUBLE_EQ(nm, 400.0);
    // The wavelength is kept both as a number and as the text typed, so a cancelled change must
    // leave both at 400.
    QString text;
    ASSERT_TRUE(controller->GetWavelengthText(solution, text));
    EXPECT_EQ(text, QStringLiteral("400"));

    prompts.answer = [](const PromptRequest&) { return 1; };
    tools.AssignAnalysisWavelength(solution, QStringLiteral("410"), nullptr,
                                   SpectrometerTypes::Interactive);
    ASSERT_TRUE(controller->GetWavelength(solution, nm));
    EXPECT_DOUBLE_EQ(nm, 410.0);
}

TEST_F(RecordedRuns, EnterCommitsTheNameOnceAndAPauseInTypingCommitsItLater)
{
    ShowPage(SpectrometerTypes::AnalyzeSolutionPage, SpectrometerTypes::Fluorescence405Tab);
    const ZData::ZRunNumber solution = RecordRunWithData();
    SpectrometerPageTools tools(47, 1, SpectrometerTypes::Fluorescence405Spectrum,
                                SpectrometerTypes::SolutionRunType, nullptr);
    QList<ZData::ZRunNumber> renamed;
    QObject::connect(
        &tools, &SpectrometerPageTools::SignalPageToolsRunNameChanged,
        [&](SpectrometerTypes::MeasurementType, ZData::ZRunNumber run) { renamed << run; });
    tools.SlotRunActivated(solution);
    ASSERT_TRUE(tools.RunNameTool()->isEnabled());
    EXPECT_EQ(tools.RunNameTool()->NameEdit()->text(), QStringLiteral("Solution #1"));

    FocusTextEdit* edit = tools.RunNameTool()->NameEdit();
    // Selecting all makes the typed B replace "Solution #1" instead of being added to it.
    edit->selectAll();
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("B"));
    QCoreApplication::sendEvent(edit, &typed);
    // A keystroke only starts the timer; the name is not stored yet.
    EXPECT_NE(tools.NameTimer(), 0);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &enter);
    // Enter stores the name and also stops the timer, which would otherwise store it again later.
    EXPECT_EQ(tools.NameTimer(), 0);
    // Leaving the field commits as well, but the name has not changed since Enter, so the list
    // still holds a single entry.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
    EXPECT_EQ(renamed, QList<ZData::ZRunNumber>{solution});
    EXPECT_EQ(RunName(solution), QStringLiteral("B"));
    EXPECT_EQ(tools.RunNameTool()->TitleLabel()->text(), QStringLiteral("B"));

    QKeyEvent more(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("l"));
    QCoreApplication::sendEvent(edit, &more);
    // This time the real timer is left to run out. Neither Enter nor a loss of focus follows, so
    // the second entry can come only from the pause.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return renamed.size() == 2; }));
    EXPECT_EQ(RunName(solution), QStringLiteral("Bl"));
    EXPECT_EQ(tools.NameTimer(), 0);
}

TEST_F(RecordedRuns, TheRateMenuOffersRatesUpToOneHertzAndKeepsAFractionalPeriod)
{
    ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor();
    ASSERT_NE(sensor, nullptr);
    auto seconds = [](double period) { return SamplingRate(period, std::int32_t(256)); };
    // The list is written through the reference the getter returns. The periods run from slow to
    // fast, and the last two, 0.5 s and 0.1 s, are faster than 1 Hz.
    sensor->GetAvailableRates() = {seconds(10), seconds(2.5), seconds(1), seconds(0.5),
                                   seconds(0.1)};
    SampleRateTool tool(nullptr, seconds(10));
    tool.SlotAboutToShowMenu();
    const QList<QAction*> actions = tool.RateMenu()->actions();
    // Of the five rates, 10 s, 2.5 s and 1 s remain; the limit of 1 Hz is itself still offered.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[2]->text(), SampleRateTool::FormatRate(seconds(1)));
    controller->SetExperimentModified(false);
    // The second entry is 2.5 s, a period that is no whole number, which a conversion to int would
    // turn into 2. The tool, the sensor and the button's text must all keep it.
    tool.SlotMenuTriggered(actions[1]);
    EXPECT_TRUE(SamplingRate::IsEqual(tool.Rate(), seconds(2.5)));
    EXPECT_TRUE(SamplingRate::IsEqual(sensor->GetSamplingRate(), seconds(2.5)));
    EXPECT_EQ(tool.Chooser()->text(), SampleRateTool::FormatRate(seconds(2.5)));
    EXPECT_TRUE(controller->IsExperimentModified());

    // Stepping goes along the offered entries and stops at 1 Hz.
    sensor->GetAvailableRates() = {seconds(10), seconds(2.5), seconds(1), seconds(0.5),
                                   seconds(0.1)};
    // Up means faster, so a shorter period: from 2.5 s to 1 s, the last rate offered, where the
    // increment button goes off.
    tool.StepRate(true);
    EXPECT_TRUE(SamplingRate::IsEqual(tool.Rate(), seconds(1)));
    EXPECT_FALSE(tool.IncrementButton()->isEnabled());
    sensor->GetAvailableRates() = {seconds(10), seconds(2.5), seconds(1), seconds(0.5),
                                   seconds(0.1)};
    // Called directly, the step has to stop by itself at the limit, since the disabled button is
    // not involved here.
    tool.StepRate(true);
    EXPECT_TRUE(SamplingRate::IsEqual(tool.Rate(), seconds(1)));

    // From a rate the menu does not offer (the starting 5 Hz, an opened document's), a step goes
    // to the nearest offered rate that way.
    const struct {
        // Both numbers are periods in seconds. From 5, down goes to 10 and up to 2.5. From 0.2,
        // down goes to 1, but up stays at 0.2 because nothing faster is offered.
        double shown;
        bool up;
        double after;
    } steps[] = {{0.2, false, 1}, {0.2, true, 0.2}, {5, false, 10}, {5, true, 2.5}, {20, true, 10}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.shown << (step.up ? " up" : " down"));
        // A rate set on the sensor gives it its own list again.
        sensor->GetAvailableRates() = {seconds(10), seconds(2.5), seconds(1), seconds(0.5),
                                       seconds(0.1)};
        tool.ShowRate(seconds(step.shown));
        tool.StepRate(step.up);
        EXPECT_TRUE(SamplingRate::IsEqual(tool.Rate(), seconds(step.after)))
            << tool.Rate().DebugText().toStdString();
    }
}

// The Time settings set's rate is the experiment's: a Time tab shown hands on its tool's rate
// only over the rate every set starts with, which the tool does not offer, and never over a rate
// an opened document holds or one chosen on another tab.
TEST_F(RecordedRuns, AShownTimeTabKeepsTheRateTheExperimentHolds)
{
    ExperimentControls::IExperimentSettings* time = SampleRateTool::TimeSettings();
    ASSERT_NE(time, nullptr);
    const SamplingRate hertz(1.0, std::int32_t(UnitCode::Hertz));
    const SamplingRate starting(5.0, std::int32_t(UnitCode::Hertz));
    // A rate chosen on another tab is one the menu offers: the one before 1 Hz.
    ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor();
    ASSERT_NE(sensor, nullptr);
    // The rates are copied, so the entry picked from them does not depend on the sensor's list,
    // which setting a rate can replace.
    QVector<SamplingRate> offered;
    for (const SamplingRate& rate : sensor->GetAvailableRates())
        offered.append(rate);
    const int count = SampleRateTool::SelectableRateCount(offered);
    // The entry before the last selectable one is used below, so at least two are needed to keep
    // the index from going below 0.
    ASSERT_GE(count, 2);
    const SamplingRate slow = offered[count - 2];
    // Only the first case changes: the starting 5 Hz on a live page gives way to the tool's 1 Hz.
    // The same 5 Hz from an opened document is kept, and so is a chosen rate in either situation.
    const struct {
        const char* what;
        SamplingRate held;
        bool opened;
        SamplingRate kept;
    } cases[] = {
        {"the starting rate, live", starting, false, hertz},
        {"a rate chosen on another tab", slow, false, slow},
        {"the starting rate, opened", starting, true, starting},
        {"a rate chosen, opened", slow, true, slow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new panel for each case, so that having loaded a document in one does not carry over
        // to the next.
        SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                    SpectrometerTypes::TimeRunType, nullptr);
        time->SetCommonSamplingRate(c.held);
        ASSERT_TRUE(SamplingRate::IsEqual(time->GetCommonSamplingRate(), c.held));
        // A set keeps the rate in two records that agree: the common one and its sensor's.
        if (ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor())
            sensor->SetSamplingRate(c.held, false);
        if (c.opened) {
            // The Page element is empty: calling the load is what marks the panel as opened from a
            // document, even when there is no tools element to read.
            QDomDocument dom;
            tools.LoadToolsInfo(dom.createElement(QStringLiteral("Page")), 896);
        }
        tools.ApplyToDevice(896);
        // The held rate and the text on the button are checked together, so the tool cannot show
        // one rate while the experiment keeps another.
        EXPECT_TRUE(SamplingRate::IsEqual(time->GetCommonSamplingRate(), c.kept));
        EXPECT_EQ(tools.RateTool()->Chooser()->text(), SampleRateTool::FormatRate(c.kept));
    }
}

// A Time tab shown over an opened document takes the document's rate as it stands. The rate the
// recording runs at is the rate sensor's, so the tool must not show a rate the sensor does not
// hold (the two differ in a document whose common rate was unreadable and fell back to the
// default while its sensor's record kept its own, or the other way round).
TEST_F(RecordedRuns, AnOpenedTimeTabShowsTheRateTheSensorRecordsAt)
{
    ExperimentControls::IExperimentSettings* time = SampleRateTool::TimeSettings();
    ExperimentControls::ISensorSettings* sensor = SampleRateTool::RateSensor();
    ASSERT_NE(time, nullptr);
    ASSERT_NE(sensor, nullptr);
    auto seconds = [](double period) {
        return SamplingRate(period, std::int32_t(UnitCode::Seconds));
    };
    const SamplingRate starting(5.0, std::int32_t(UnitCode::Hertz));
    const SamplingRate fallback(20.0, std::int32_t(UnitCode::Hertz));
    // The first case has both records equal; in the other two they differ, once with the fallback
    // in the common rate and once in the sensor's.
    const struct {
        const char* what;
        SamplingRate common;
        SamplingRate sensorRate;
    } cases[] = {
        {"saved before Time was shown", starting, starting},
        {"common rate unreadable, the sensor's kept", fallback, seconds(2.5)},
        {"the sensor's rate unreadable, the common kept", seconds(2.5),
         SamplingRate(1.0, std::int32_t(UnitCode::Hertz))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpectrometerPageTools tools(896, 3, SpectrometerTypes::Absorbance,
                                    SpectrometerTypes::TimeRunType, nullptr);
        time->SetCommonSamplingRate(c.common);
        // The sensor's rate is set second, so nothing that setting the common rate does to the
        // sensor can replace it.
        sensor->SetSamplingRate(c.sensorRate, false);
        QDomDocument dom;
        tools.LoadToolsInfo(dom.createElement(QStringLiteral("Page")), 896);
        tools.ApplyToDevice(896);
        SampleRateTool* tool = tools.RateTool();
        // The test asks only that tool and sensor agree after the page is applied; it does not fix
        // which of the two records wins when they differ.
        EXPECT_TRUE(SamplingRate::IsEqual(sensor->GetSamplingRate(), tool->Rate()))
            << "shown " << tool->Chooser()->text().toStdString() << ", recorded at "
            << SampleRateTool::FormatRate(sensor->GetSamplingRate()).toStdString();
    }
}

} // namespace
} // namespace ControllerTest
