// Setting the solution's analysis wavelength as a user does on "Analyze Solution": the
// coordinates tool from the display tool bar, a wavelength typed into its entry line and the
// accept control clicked, during a recording and after one; the read-out against the data it
// reads; the box, its editor and its controls whole inside the graph.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "foundation/number_formatter.h"
#include "graph/framework/plotarea/data_area.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/visual_control_element.h"
#include "tests/app/shell/solution_bench_fixture.h"

#include <QLabel>
#include <QRegularExpression>

using namespace ShellTest;

namespace {

class AnalysisWavelengthEndToEnd : public SolutionBenchFixture {
protected:
    SpecCoordinatesTool* AddTool(SpectrometerView* view)
    {
        Window()->DisplayTools()->CoordinatesButton()->click();
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        return tools.isEmpty() ? nullptr : qobject_cast<SpecCoordinatesTool*>(tools.last());
    }
    static QRectF AreaOf(SpecCoordinatesTool* tool)
    {
        return tool->GetPlotArea()->GetDataArea()->sceneBoundingRect();
    }
    // The box, its editor, the delete control and (while shown) the accept control lie whole
    // inside the graph's data area.
    static ::testing::AssertionResult WholeInside(SpecCoordinatesTool* tool)
    {
        const QRectF area = AreaOf(tool);
        SpecCoordinatesToolWavelengthLineRenderer* line = tool->LineRenderer();
        QList<QPair<const char*, QGraphicsItem*>> parts = {
            {"box", tool->ReadOutBox()}, {"editor", line->Editor()}, {"delete", tool->DeleteControl()}};
        if (line->AcceptControl() && line->AcceptControl()->isVisible())
            parts.append({"accept", line->AcceptControl()});
        for (const auto& part : parts) {
            if (!area.contains(part.second->sceneBoundingRect()))
                return ::testing::AssertionFailure()
                       << part.first << " at " << part.second->sceneBoundingRect().x() << ","
                       << part.second->sceneBoundingRect().right() << " leaves the graph "
                       << area.x() << "," << area.right();
        }
        return ::testing::AssertionSuccess();
    }
    // The value of the dependent line of the read-out ("A: 0.812 AU").
    static bool ReadOutValue(SpecCoordinatesTool* tool, double& value)
    {
        const QStringList& lines = tool->ReadOutLines();
        if (lines.size() < 2)
            return false;
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^A: (-?[0-9.]+) AU$")).match(lines.at(1));
        bool ok = false;
        value = match.hasMatch() ? match.captured(1).toDouble(&ok) : 0.0;
        return ok;
    }
    // The read-out against the point the tool sits on, read from its bundle at the same moment.
    static void ExpectReadOutOfPoint(SpecCoordinatesTool* tool, double nm)
    {
        auto* points = dynamic_cast<ZData::IDataBundle2D*>(tool->Bundle());
        ASSERT_NE(points, nullptr);
        ZDataValue x;
        ZDataValue y;
        ASSERT_EQ(points->GetPoint(tool->PointIndex(), x, y), 0);
        EXPECT_NEAR(x.ToDouble(), nm, 0.5);
        double shown = 0.0;
        ASSERT_TRUE(ReadOutValue(tool, shown)) << tool->ReadOutLines().join(QLatin1Char('|'));
        EXPECT_NEAR(shown, y.ToDouble(), 0.0006);
        // The dye's band at its strength, not a value from the anchor's height on the axis.
        EXPECT_NEAR(shown, 0.8, 0.1);
    }
    // The recorded spectrum's value nearest the wavelength.
    double RecordedAbsorbance(ZData::ZRunNumber run, double nm) const
    {
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(Controller()->AbsorbanceSpectrumID());
        ZData::IDataInfo* info = measurement ? measurement->FindDataSetInfo(1, qint32(run)) : nullptr;
        ZData::IDataRead* read = info ? measurement->GetDataSetRead(info->GetDataSetID()) : nullptr;
        SpectrometerTwoDimensionDataRender* renderer =
            SolutionView()->MainGraph()->FindRunRenderer(info ? info->GetDataSetID() : QUuid());
        auto* points = renderer ? dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle()) : nullptr;
        double x = 0.0;
        double y = 0.0;
        if (!read || !PointNear(points, nm, x, y))
            return -1.0;
        // The bundle's index is the data set's: read the stored value there.
        for (int i = 0; i < points->GetCount(); ++i) {
            ZDataValue px;
            ZDataValue py;
            if (points->GetPoint(i, px, py) == 0 && px.ToDouble() == x) {
                QVector<ZDataValue> values;
                quint32 count = 1;
                read->GetValues(quint32(i), count, values);
                return values.isEmpty() ? -1.0 : values.first().ToDouble();
            }
        }
        return -1.0;
    }
    // Clicks into the editor, types, and presses Return, as a user does.
    void Enter(SpectrometerView* view, SpecCoordinatesTool* tool, const QString& text)
    {
        ClickItem(view, tool->LineRenderer()->Editor());
        Type(view, text);
        Press(view, Qt::Key_Return);
    }
    bool MarksShown() const
    {
        SpectrometerMainTools* tools = Window()->MainTools();
        return tools->ConcentrationMark()->isVisibleTo(tools) || tools->TimeMark()->isVisibleTo(tools);
    }
};

TEST_F(AnalysisWavelengthEndToEnd, ATypedWavelengthIsAcceptedWithOneClickDuringAndAfterRecording)
{
    ASSERT_TRUE(StartAndCalibrate());
    SpectrometerView* view = SolutionView();
    // The page's own tool, as the window opens with it.
    const QList<ZGraphTool*> existing = view->MainGraph()->ToolList();
    SpecCoordinatesTool* tool =
        existing.isEmpty() ? nullptr : qobject_cast<SpecCoordinatesTool*>(existing.first());
    ASSERT_NE(tool, nullptr);
    // Its box lies inside the graph, prompting.
    EXPECT_TRUE(WholeInside(tool));
    EXPECT_TRUE(tool->LineRenderer()->Editor()->isVisible());
    EXPECT_TRUE(tool->LineRenderer()->Editor()->IsShowingPrompt());
    EXPECT_TRUE(MarksShown());

    // Before any run, a wavelength typed and the marker then dragged to the left: the
    // entry line names where the marker now stands, and the recording puts the tool there, not
    // at the wavelength typed first.
    Enter(view, tool, QStringLiteral("612"));
    const QPointF from = tool->Marker()->sceneBoundingRect().center();
    MouseAt(view, QEvent::MouseButtonPress, from);
    for (int step = 1; step <= 4; ++step)
        MouseAt(view, QEvent::MouseMove, from - QPointF(20.0 * step, 0.0));
    MouseAt(view, QEvent::MouseButtonRelease, from - QPointF(80.0, 0.0));
    ASSERT_FALSE(tool->IsAssociatedWithData());
    bool invalid = true;
    const double named =
        ZNumberFormatter::ParseNumber(tool->LineRenderer()->EnteredText(), &invalid);
    ASSERT_FALSE(invalid) << tool->LineRenderer()->EnteredText().toStdString();
    EXPECT_LT(named, 590.0);

    // Typed while the dye is recorded: the tool goes onto the dye's spectrum at 520 nm and
    // offers its accept control, clear of the delete control.
    PutInCuvette("dye");
    const ZData::ZRunNumber first = StartRecording();
    ASSERT_NE(ShownRenderer(view, DyeShown), nullptr);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return tool->IsAssociatedWithData(); }));
    EXPECT_NEAR(tool->Point().x(), named, 1.0);
    // The line holds that wavelength now: it is replaced.
    TypeWavelength(view, tool, QStringLiteral("520"));
    ASSERT_TRUE(tool->IsAssociatedWithData());
    EXPECT_NEAR(tool->Point().x(), 520.0, 0.5);
    ExpectReadOutOfPoint(tool, 520.0);
    ZVisualControlElement* accept = tool->LineRenderer()->AcceptControl();
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(accept->isVisible());
    EXPECT_TRUE(WholeInside(tool));
    const QRectF acceptRect = accept->sceneBoundingRect();
    const QRectF deleteRect = tool->DeleteControl()->sceneBoundingRect();
    EXPECT_GE(deleteRect.left() - acceptRect.right(), 12.0);

    // One click on it sets the solution's wavelength; the pages' marks go, the tool stays.
    const int tools = view->MainGraph()->ToolList().size();
    ClickItem(view, accept);
    double wavelength = 0.0;
    ASSERT_TRUE(Controller()->GetWavelength(first, wavelength));
    EXPECT_NEAR(wavelength, 520.0, 0.05);
    EXPECT_FALSE(accept->isVisible());
    EXPECT_TRUE(TestSupport::WaitUntil([&] { return !MarksShown(); }));
    EXPECT_EQ(view->MainGraph()->ToolList().size(), tools);

    // Stopped, the read-out still shows the recorded value there.
    StopRecording();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Controller()->IsRecording(); }));
    ExpectReadOutOfPoint(tool, 520.0);
    double shown = 0.0;
    ASSERT_TRUE(ReadOutValue(tool, shown));
    EXPECT_NEAR(shown, RecordedAbsorbance(first, 520.0), 0.03);

    // After a second recording: a new tool, a value typed, replaced (Ctrl+A) and accepted.
    const ZData::ZRunNumber second = StartRecording();
    ASSERT_NE(ShownRenderer(view, [&](ZData::IDataBundle2D* points) {
                  return DyeShown(points) && view->RunLegend()->Items().size() == 2;
              }),
              nullptr);
    StopRecording();
    ASSERT_TRUE(Activate());
    SpecCoordinatesTool* next = AddTool(view);
    ASSERT_NE(next, nullptr);
    ASSERT_NE(next, tool);
    EXPECT_TRUE(WholeInside(next));
    Enter(view, next, QStringLiteral("530"));
    ASSERT_TRUE(next->IsAssociatedWithData());
    EXPECT_NEAR(next->Point().x(), 530.0, 0.5);
    // Ctrl+A as a keyboard delivers it, with its control character.
    Press(view, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
    Type(view, QStringLiteral("515"));
    Press(view, Qt::Key_Return);
    EXPECT_NEAR(next->Point().x(), 515.0, 0.5);
    ExpectReadOutOfPoint(next, 515.0);
    ASSERT_TRUE(next->LineRenderer()->AcceptControl()->isVisible());
    EXPECT_TRUE(WholeInside(next));
    ClickItem(view, next->LineRenderer()->AcceptControl());
    ASSERT_TRUE(Controller()->GetWavelength(second, wavelength));
    EXPECT_NEAR(wavelength, 515.0, 0.05);
    ASSERT_TRUE(Controller()->GetWavelength(first, wavelength));
    EXPECT_NEAR(wavelength, 520.0, 0.05);
}

} // namespace
