// The road the solution-page tests of the main window share: the program with its own simulated
// "solution-bench", whose cuvette the test fills by writing the bench's file as a user does; the
// Analyze Solution absorbance tab with dark and reference taken from the display tool bar, a dye
// recorded, and its spectrum found on the main graph. Clicks and keys go through the window.
#pragma once

#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_independent_entry.h"
#include "app/graphs/spec_linear_curve_fit.h"
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/run_item_picker.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/tables/spectrometer_table.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "graph/tools/visual_control_element.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/data_set_values.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "widgets/app_dialog.h"
#include "widgets/menu.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGraphicsItem>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QQuickItem>
#include <QTabWidget>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace ShellTest {

class SolutionBenchFixture : public ShellFixture {
protected:
    SolutionBenchFixture()
        : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES")),
          m_previousBench(qgetenv("LUMETRA_SOLUTION_BENCH")),
          m_previousHost(Platform::UsbHost())
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "solution-bench");
        qputenv("LUMETRA_SOLUTION_BENCH", BenchFile().toLocal8Bit());
        PutInCuvette("blank");
        SetShellSubsystems(&program);
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    }
    ~SolutionBenchFixture() override
    {
        core.Shutdown();
        SetShellSubsystems(&subsystems);
        Platform::SetUsbHost(m_previousHost);
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
        if (m_previousBench.isNull())
            qunsetenv("LUMETRA_SOLUTION_BENCH");
        else
            qputenv("LUMETRA_SOLUTION_BENCH", m_previousBench);
    }

    QString BenchFile() const { return folder.FilePath(QStringLiteral("solution-bench.txt")); }
    // What stands in the cuvette, as the README tells a user to name it.
    void PutInCuvette(const QByteArray& line)
    {
        QFile file(BenchFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(line + '\n');
    }

    SpectrometerController* Controller() const { return core.GetController(); }
    MainWindow* Window() const { return core.GetMainWindow(); }
    SpectrometerPageManager* Pages() const { return Window()->PageManager(); }
    SpectrometerTabPage* Tab(int page, int tab) const
    {
        return dynamic_cast<SpectrometerTabPage*>(Pages()->GetTabPage(page, tab));
    }
    SpectrometerView* SolutionView() const { return Tab(1, 0)->View(); }
    // Shows the page from its button; its view (of the first tab on a tabbed page).
    SpectrometerView* ShowPageView(int page)
    {
        Window()->MainTools()->PageButton(page)->click();
        auto* single = qobject_cast<SpectrometerPage*>(Pages()->widget(page));
        return single ? single->View() : Tab(page, 0)->View();
    }
    void ShowTab(int page, int tab)
    {
        Window()->MainTools()->PageButton(page)->click();
        auto* tabbed = dynamic_cast<SpectrometerTabbedPage*>(Pages()->GetPage(page));
        ASSERT_NE(tabbed, nullptr);
        tabbed->TabWidget()->setCurrentIndex(tab);
        ASSERT_EQ(Controller()->CurrentPage(), page);
        ASSERT_EQ(Controller()->CurrentTab(), tab);
    }

    // Starts the program at its own size, shows Analyze Solution's absorbance tab and takes
    // dark and reference of the blank.
    ::testing::AssertionResult StartAndCalibrate()
    {
        if (core.Start() != 0)
            return ::testing::AssertionFailure() << "the program did not start";
        if (!TestSupport::WaitUntil([&] { return Controller()->RecordAction()->isEnabled(); }))
            return ::testing::AssertionFailure() << "no spectrometer";
        ShowTab(SpectrometerTypes::AnalyzeSolutionPage,
                SpectrometerTypes::AbsorbanceTransmittanceTab);
        SpectrometerDisplayTools* tools = Window()->DisplayTools();
        tools->DarkButton()->click();
        tools->ReferenceButton()->click();
        if (!Controller()->IsCalibrated(false) || !Controller()->IsCalibrated(true))
            return ::testing::AssertionFailure() << "not calibrated";
        return Activate();
    }

    // The window has the keyboard again, as a window manager gives it back after a dialog.
    ::testing::AssertionResult Activate()
    {
        Window()->activateWindow();
        if (!TestSupport::WaitUntil([&] { return Window()->isActiveWindow(); }))
            return ::testing::AssertionFailure() << "the window never became active";
        return ::testing::AssertionSuccess();
    }

    ZData::ZRunNumber StartRecording()
    {
        QAction* record = Controller()->RecordAction();
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return record->isEnabled(); }));
        record->toggle();
        EXPECT_TRUE(Controller()->IsRecording());
        return Controller()->RecordingRunNumber();
    }
    void StopRecording()
    {
        Controller()->RecordAction()->toggle();
        EXPECT_FALSE(Controller()->IsRecording());
    }

    // The main graph's renderer of the view's first legend run once its spectrum shows and the
    // condition on its points holds.
    SpectrometerTwoDimensionDataRender*
    ShownRenderer(SpectrometerView* view,
                  const std::function<bool(ZData::IDataBundle2D*)>& enough = {})
    {
        SpectrometerTwoDimensionDataRender* renderer = nullptr;
        TestSupport::WaitUntil([&] {
            const auto& items = view->RunLegend()->Items();
            renderer = items.isEmpty() ? nullptr
                                       : view->MainGraph()->FindRunRenderer(items.last().dataSetId);
            auto* points = renderer ? dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle())
                                    : nullptr;
            return renderer && renderer->isVisible() && points && points->GetCount() > 2 &&
                   (!enough || enough(points));
        }, 20000);
        return renderer;
    }
    // The point whose x is nearest to the wavelength.
    static bool PointNear(ZData::IDataBundle2D* points, double nm, double& x, double& y)
    {
        double best = 1e300;
        for (int i = 0; points && i < points->GetCount(); ++i) {
            ZDataValue px;
            ZDataValue py;
            if (points->GetPoint(i, px, py) != 0 || !px.IsValid())
                continue;
            if (std::abs(px.ToDouble() - nm) < best) {
                best = std::abs(px.ToDouble() - nm);
                x = px.ToDouble();
                y = py.ToDouble();
            }
        }
        return best < 1e300;
    }
    static bool DyeShown(ZData::IDataBundle2D* points)
    {
        double x = 0.0;
        double y = 0.0;
        return PointNear(points, 520.0, x, y) && std::abs(y - 0.8) < 0.1;
    }

    // Analyze Solution's absorbance tab: the content recorded until its band shows at 520 nm
    // (a dye of 0.8 unless named); the run.
    ZData::ZRunNumber RecordDye(const QByteArray& content = "dye")
    {
        PutInCuvette(content);
        SpectrometerView* view = SolutionView();
        const int before = view->RunLegend()->Items().size();
        const ZData::ZRunNumber run = StartRecording();
        const double peak = content == "dye" ? 0.8 : content.mid(4).toDouble();
        EXPECT_NE(ShownRenderer(view, [&](ZData::IDataBundle2D* points) {
                      double x = 0.0;
                      double y = 0.0;
                      return view->RunLegend()->Items().size() > before &&
                             PointNear(points, 520.0, x, y) && std::abs(y - peak) < 0.1;
                  }),
                  nullptr);
        StopRecording();
        EXPECT_TRUE(Activate());
        return run;
    }
    // The page's first coordinates tool.
    static SpecCoordinatesTool* PageTool(SpectrometerView* view)
    {
        const QList<ZGraphTool*> tools = view->MainGraph()->ToolList();
        return tools.isEmpty() ? nullptr : qobject_cast<SpecCoordinatesTool*>(tools.first());
    }
    // The wavelength typed into the tool's entry line and entered with Return, as a user reads
    // a value there.
    void TypeWavelength(SpectrometerView* view, SpecCoordinatesTool* tool, const QString& nm)
    {
        // A placed tool shows its entry line once its box is clicked.
        if (!tool->LineRenderer()->Editor()->isVisible())
            ClickItem(view, tool->ReadOutBox());
        ClickItem(view, tool->LineRenderer()->Editor());
        // Whatever the line holds is replaced, as after Ctrl+A.
        Press(view, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
        Type(view, nm);
        Press(view, Qt::Key_Return);
    }
    // The wavelength typed into the tool's entry line and accepted with its control, as a user
    // sets a solution's analysis wavelength.
    ::testing::AssertionResult AcceptWavelength(SpectrometerView* view, SpecCoordinatesTool* tool,
                                                const QString& nm)
    {
        if (!tool || !tool->LineRenderer())
            return ::testing::AssertionFailure() << "no coordinates tool";
        TypeWavelength(view, tool, nm);
        ZVisualControlElement* accept = tool->LineRenderer()->AcceptControl();
        if (!accept || !accept->isVisible())
            return ::testing::AssertionFailure()
                   << "no accept control: at " << tool->Point().x() << " editor \""
                   << tool->LineRenderer()->EnteredText().toStdString() << "\" associated "
                   << tool->IsAssociatedWithData() << " shown " << tool->ReadOutBox()->isVisible()
                   << " line " << tool->LineRenderer()->IsActive() << " pending "
                   << tool->LineRenderer()->IsAcceptPending();
        ClickItem(view, accept);
        return ::testing::AssertionSuccess();
    }
    // Shows the page's absorbance tab with the solution picked in the run picker.
    void PickSolution(int page, ZData::ZRunNumber solution)
    {
        ShowTab(page, SpectrometerTypes::AbsorbanceTransmittanceTab);
        SpectrometerRunItemPickerTool* picker = Window()->DisplayTools()->RunPicker();
        picker->SlotOnAboutToShowMenu();
        QAction* chosen = nullptr;
        for (QAction* action : picker->Menu()->actions())
            if (action->data().toUInt() == solution)
                chosen = action;
        ASSERT_NE(chosen, nullptr);
        picker->SlotMenuTriggered(chosen);
    }
    // A recording on the current page until the absorbance at the wavelength has that many
    // points; the run.
    ZData::ZRunNumber RecordSeries(int points)
    {
        const ZData::ZRunNumber run = StartRecording();
        ZData::IDataMeasurement* measurement =
            ZDataRepository::Instance()->FindMeasurement(Controller()->AbsorbanceID());
        EXPECT_TRUE(TestSupport::WaitUntil([&] {
            ZData::IDataInfo* info = measurement ? measurement->FindDataSetInfo(1, qint32(run))
                                                 : nullptr;
            ZData::IDataRead* read =
                info ? measurement->GetDataSetRead(info->GetDataSetID()) : nullptr;
            return read && int(read->GetCount()) >= points;
        }, 30000));
        StopRecording();
        EXPECT_TRUE(Activate());
        return run;
    }

    // The linear fit of the shown standards, once it has a result; null without one.
    SpecLinearCurveFit* ShowLinearFit(SpectrometerView* view)
    {
        Window()->DisplayTools()->LinearFitButton()->click();
        SpecLinearCurveFit* fit = nullptr;
        TestSupport::WaitUntil([&] {
            SpectrometerTwoDimensionDataRender* renderer = view->MainGraph()->CurrentRunRenderer();
            fit = renderer && !renderer->CurveFits().isEmpty()
                      ? dynamic_cast<SpecLinearCurveFit*>(renderer->CurveFits().front())
                      : nullptr;
            return fit && fit->IsCurveFitShown() && fit->IsCurveFitSuccessful();
        });
        return fit && fit->IsCurveFitSuccessful() ? fit : nullptr;
    }

    // Mouse and keys as the window gets them: through the view's viewport, at a scene point.
    static QPoint ViewportPoint(SpectrometerView* view, const QPointF& scenePoint)
    {
        return view->mapFromScene(scenePoint);
    }
    static void MouseAt(SpectrometerView* view, QEvent::Type type, const QPointF& scenePoint)
    {
        const QPoint at = ViewportPoint(view, scenePoint);
        QMouseEvent event(type, at, view->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
    static void ClickAt(SpectrometerView* view, const QPointF& scenePoint)
    {
        MouseAt(view, QEvent::MouseButtonPress, scenePoint);
        MouseAt(view, QEvent::MouseButtonRelease, scenePoint);
    }
    static void ClickItem(SpectrometerView* view, QGraphicsItem* item)
    {
        ClickAt(view, item->sceneBoundingRect().center());
    }
    static void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = {},
                      const QString& text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(target, &release);
    }
    static void Type(QWidget* target, const QString& text)
    {
        for (QChar character : text)
            Press(target, character.unicode(), Qt::NoModifier, QString(character));
    }
    // Keys as the user types them into a table's cell, the value committed with Return when an
    // editor opened.
    static void TypeIntoCell(SpectrometerTable* table, int row, int column, const QString& text)
    {
        SpectrometerContentTable* grid = table->Content();
        grid->SelectCell(row, column, false);
        grid->setFocus();
        for (const QChar c : text) {
            QGraphicsItem* target =
                grid->CellEditor() ? static_cast<QGraphicsItem*>(grid->CellEditor()) : grid;
            QKeyEvent key(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
            grid->scene()->sendEvent(target, &key);
        }
        if (grid->CellEditor()) {
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            grid->scene()->sendEvent(grid->CellEditor(), &enter);
        }
    }

    // The journal's camera button pressed and the journal closed again; the picture it took,
    // null when the journal holds no new one.
    QImage TakeJournalPicture()
    {
        ZSnapshotManager* journal = ZSnapshotManager::Instance();
        const int before = journal->Count();
        std::unique_ptr<QObject> driver(TestSupport::WhenDialogOpen([](ZAppDialog* dialog) {
            TestSupport::ClickItem(dialog,
                                   TestSupport::FindItem(dialog, QStringLiteral("closeButton")));
        }));
        Window()->MainTools()->SnapshotButton()->click();
        driver.release();
        QPixmap picture;
        if (journal->Count() != before + 1 || !journal->GetSnapshot(before, QSize(), picture))
            return QImage();
        return picture.toImage();
    }
    // How many pixels of the picture, up to dx across and dy down or up from a point, are of
    // about the colour.
    static int PixelsOfColourNear(const QImage& image, const QPoint& at, const QColor& colour,
                                  int dx, int dy)
    {
        int found = 0;
        for (int y = -dy; y <= dy; ++y)
            for (int x = -dx; x <= dx; ++x) {
                const QPoint pixel = at + QPoint(x, y);
                if (!image.rect().contains(pixel))
                    continue;
                const QColor seen(image.pixel(pixel));
                found += std::abs(seen.red() - colour.red()) <= 40 &&
                         std::abs(seen.green() - colour.green()) <= 40 &&
                         std::abs(seen.blue() - colour.blue()) <= 40;
            }
        return found;
    }

    // The program's own subsystems; the USB host is put back afterwards.
    ProgramSubsystems program;
    SpectrometerAppCore core;

private:
    QByteArray m_previousDevices;
    QByteArray m_previousBench;
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

} // namespace ShellTest
