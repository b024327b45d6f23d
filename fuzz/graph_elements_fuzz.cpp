// The saved forms of the graph's tool parts: each restored from a damaged document into an
// offscreen scene, asked where lines attach and clip, painted, and saved again as a document
// writes it, which must read back.
//
// Input: one byte choosing the part (0 a smart-tool box, 1 a smart-tool line, 2 an attachable
// annotation, 3 a coordinates tool, 4 a range selection tool, 5 a moving tool, 6 a curve-fit
// display item of the root's "ZCFDICurveFitType", 7 a spectrum coordinates tool, 8 a spectrum
// selection tool, 9 a spectrum text note, the last three on a spectrum plot area with one
// spectrum shown), then the XML of a document whose root holds the part's element.
#include "app/graphs/spec_coordinates_tool.h"
#include "app/graphs/spec_selection_tool.h"
#include "app/graphs/spec_text_annotation_tool.h"
#include "app/graphs/spectrometer_plot_area.h"
#include "foundation/xml_text.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "graph/tools/attachable_annotation.h"
#include "graph/tools/coordinates_tool.h"
#include "graph/tools/curve_fit_display_item.h"
#include "graph/tools/graph_selection_tool.h"
#include "graph/tools/restricted_move_tool.h"
#include "graph/tools/smart_tool_box.h"
#include "graph/tools/smart_tool_line.h"

#include <QApplication>
#include <QDomDocument>
#include <QGraphicsScene>
#include <QGraphicsWidget>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

namespace {

enum Part {
    Box = 0,
    Line = 1,
    Annotation = 2,
    CoordinatesTool = 3,
    SelectionTool = 4,
    MoveTool = 5,
    CurveFitItem = 6,
    SpectrumCoordinatesTool = 7,
    SpectrumSelectionTool = 8,
    SpectrumTextNote = 9,
    PartCount
};

void MakeApplication()
{
    // Graphics widgets and fonts need a GUI application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own statics may go first at exit.
    new QApplication(argc, argv);
}

void Paint(QGraphicsScene& scene)
{
    QImage image(96, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, 400, 300));
}

void SaveAgain(void (*save)(void*, QDomElement&), void* part)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Saved"));
    document.appendChild(root);
    save(part, root);
    // Written as a document writes it, the part reads back.
    QDomDocument reread;
    FUZZ_CHECK(FuzzSupport::ReadInputXml(XmlText(document, 1), reread));
}

void RestoreBox(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    auto* box = new ZSmartToolBox(parent, true, nullptr);
    box->Restore(root);
    box->UpdateBorderLines();
    for (int spot = 0; spot <= 9; ++spot)
        box->AttachmentSpotPosition(spot);
    QPointF position;
    box->NearestAttachmentSpot(QPointF(-20, 500), position);
    box->NearestBorderPoint(QPointF(500, -20));
    box->AttachmentPoint(QPointF(10, 10));
    QPointF crossing;
    box->BorderCrossing(QPointF(-1000, 150), QPointF(1000, 150), crossing);
    box->SetControlPointsVisible(true);
    for (int shape :
         {ZSmartToolBox::RectangleShape, ZSmartToolBox::ArrowShape, ZSmartToolBox::CalloutShape}) {
        box->SetShape(shape);
        box->SetFocused(shape == ZSmartToolBox::ArrowShape);
        Paint(scene);
    }
    box->SetText(box->GetLabelText(), QFont());
    Paint(scene);
    SaveAgain([](void* part, QDomElement& root) { static_cast<ZSmartToolBox*>(part)->Save(root); },
              box);
}

void RestoreLine(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    auto* line = new ZSmartToolLine(parent, nullptr);
    line->setGeometry(parent->rect());
    line->Restore(root);
    Paint(scene);
    line->SetShown(true);
    line->UpdateDrawnSegment();
    line->SetFocused(true);
    Paint(scene);
    SaveAgain([](void* part, QDomElement& root) { static_cast<ZSmartToolLine*>(part)->Save(root); },
              line);
}

// Without a plot area the annotation's boxes keep their pixel places; its line, overlap and
// off-screen rules and its saved form still run.
void RestoreAnnotation(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    auto* annotation = new ZAttachableAnnotation(parent, nullptr, QSizeF(40, 20), QPointF(100, 100),
                                                 QPointF(200, 50));
    annotation->Restore(root);
    annotation->ReplaceFromUnits();
    annotation->MoveBy(1, QPointF(5, 5));
    annotation->OnAnchorMovedBy(1, QPointF(-3, 2));
    annotation->AnchorBox()->SetShape(ZSmartToolBox::ArrowShape);
    annotation->UpdateAnchorArrow();
    annotation->SetPartsShown(true);
    Paint(scene);
    SaveAgain([](void* part, QDomElement& root) {
        static_cast<ZAttachableAnnotation*>(part)->Save(root);
    }, annotation);
}

// The tool's own element is the root; without a plot area no renderer is found again.
void RestoreCoordinatesTool(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    auto* tool = new ZCoordinatesTool(parent, nullptr, nullptr, 0);
    tool->Restore(root);
    tool->RefreshFromData();
    tool->SnapToDataPoint(3);
    tool->UpdateFocusState();
    Paint(scene);
    SaveAgain([](void* part, QDomElement& root) { static_cast<ZCoordinatesTool*>(part)->Save(root); },
              tool);
    delete tool;
}

// Without a plot area the tool has no curve: the ranges are read but handed to no bundle.
void RestoreSelectionTool(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    auto* tool = new ZGraphSelectionTool(parent, QUuid(), nullptr, nullptr, 0);
    tool->Restore(root);
    tool->UpdateBoundsFromBox();
    tool->UpdateBoxFromSelection();
    tool->ReapplyBox();
    Paint(scene);
    SaveAgain([](void* part, QDomElement& root) { static_cast<ZGraphSelectionTool*>(part)->Save(root); },
              tool);
    delete tool;
}

void RestoreMoveTool(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    auto* tool = new ZVerticalMovingTool(parent, nullptr);
    tool->Restore(root);
    Paint(scene);
    SaveAgain([](void* part, QDomElement& root) { static_cast<ZVerticalMovingTool*>(part)->Save(root); },
              tool);
    delete tool;
}

// The item with the box look a subclass supplies.
class FuzzCurveFitItem : public ZCurveFitDisplayItem {
public:
    using ZCurveFitDisplayItem::ZCurveFitDisplayItem;
    QColor GetAnnotationFillColor() const override { return QColor(); }
    void SetAnnotationFillColor(const QColor&) override {}
    QColor GetAnnotationTextColor() const override { return QColor(); }
    void SetAnnotationTextColor(const QColor&) override {}
    bool IsAnnotationBorderShown() const override { return false; }
    void SetAnnotationBorderShown(bool) override {}
};

// A document's fit item of any type, with any model indices, counts, term counts and status;
// every parameter and result index around the lists is asked, and the item is saved again.
void RestoreCurveFitItem(QGraphicsScene& scene, QGraphicsWidget* parent, const QDomElement& root)
{
    const int type = root.attribute(QStringLiteral("ZCFDICurveFitType")).toInt();
    auto* item = new FuzzCurveFitItem(parent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      type, true);
    item->Restore(root);
    const int descriptions = item->GetParameterDescriptions().size();
    for (int i = -2; i < descriptions + 2; ++i) {
        item->GetParameterAbbreviation(i);
        item->GetParameterDescription(i);
        item->GetParameterValue(i);
        item->GetParameterError(i);
        item->SetParameterInitialValue(i, item->GetParameterInitialValue(i));
        item->SetParameterLocked(i, item->IsParameterLocked(i));
    }
    for (int i = -2; i < item->GetResultCount() + 2; ++i) {
        item->GetResultValue(i);
        item->IsResultValid(i);
    }
    item->GetStatusText();
    item->GetParameterCount();
    item->SetTermCount(item->GetTermCount() + 1);
    item->GetAnchorPoint();
    Paint(scene);
    SaveAgain(
        [](void* part, QDomElement& root) { static_cast<ZCurveFitDisplayItem*>(part)->Save(root); },
        item);
    delete item;
}

// The spectrum tools read their own elements ("CoordinatesTool", "GraphSelectionTool",
// "TextAnnotation" with its "SpectrometerTextEdit") on a spectrum plot area; renderer ids name
// nothing there.
void RestoreSpectrumTool(QGraphicsScene& scene, int part, const QDomElement& root)
{
    ZGraphVisualLayerer layerer;
    auto* area = new SpectrometerPlotArea(nullptr, nullptr, nullptr, true, true, false, &layerer, 0);
    scene.addItem(area);
    area->resize(400, 300);
    area->LayoutDataArea();
    auto* dataArea = qobject_cast<QGraphicsWidget*>(area->DataAreaWidget());
    ZGraphTool* tool = nullptr;
    if (part == SpectrumCoordinatesTool) {
        auto* coordinates = new SpecCoordinatesTool(dataArea, area, &layerer, 0);
        coordinates->Restore(root);
        coordinates->SlotRightArrowPressed();
        coordinates->SlotLeftArrowPressed();
        coordinates->SlotToggleExpandedFormat();
        coordinates->SlotWaveLenthAccepted();
        tool = coordinates;
    } else if (part == SpectrumSelectionTool) {
        auto* selection = new SpecSelectionTool(dataArea, QUuid(), area, &layerer, 0);
        selection->Restore(root);
        selection->RefreshDataAssociation();
        tool = selection;
    } else {
        auto* note = new SpecTextAnnotationTool(dataArea, &layerer, 0, area);
        note->Restore(root);
        note->FinishAttachment();
        note->UpdateVisibility();
        tool = note;
    }
    Paint(scene);
    SaveAgain([](void* part, QDomElement& saved) { static_cast<ZGraphTool*>(part)->Save(saved); },
              tool);
    delete tool;
    delete area;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!QCoreApplication::instance())
        MakeApplication();
    FuzzSupport::InitialiseOnce();
    FuzzInput input(data, size);
    const std::uint8_t part = input.Byte() % PartCount;
    QDomDocument document;
    if (!FuzzSupport::ReadInputXml(input.Rest(), document))
        return 0;
    const QDomElement root = document.documentElement();

    QGraphicsScene scene;
    auto* parent = new QGraphicsWidget;
    scene.addItem(parent);
    parent->setGeometry(0, 0, 400, 300);
    if (part == Box)
        RestoreBox(scene, parent, root);
    else if (part == Line)
        RestoreLine(scene, parent, root);
    else if (part == Annotation)
        RestoreAnnotation(scene, parent, root);
    else if (part == CoordinatesTool)
        RestoreCoordinatesTool(scene, parent, root);
    else if (part == SelectionTool)
        RestoreSelectionTool(scene, parent, root);
    else if (part == MoveTool)
        RestoreMoveTool(scene, parent, root);
    else if (part == CurveFitItem)
        RestoreCurveFitItem(scene, parent, root);
    else
        RestoreSpectrumTool(scene, part, root);
    return 0;
}
