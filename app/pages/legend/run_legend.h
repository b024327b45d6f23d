// The one-line strip above a page's spectrum graph that lists the page's runs: one rounded box
// per run with its colour and name. It chooses the active run and the runs on display, renames
// and deletes runs, scrolls when the boxes do not fit, and follows the runs of its measurement
// as they are recorded and deleted.
#pragma once

#include "app/core/spectrometer_types.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "foundation/savable.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QList>
#include <QRectF>
#include <QUuid>

#include <memory>

class ISpectrometerRunLegendListener;
class QSvgRenderer;
class SpectrometerTextEditor;
namespace ZData {
class IDataInfo;
class IDataMeasurement;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
} // namespace ZData

class SpectrometerRunLegend : public QGraphicsWidget, public ZEventHandlerHost, public ISavable {
    Q_OBJECT

public:
    // The legend of the Time page, "Analyze Light" or "Analyze Solution": the run type of the
    // runs it lists.
    enum LegendMode {
        TimeLegend = SpectrometerTypes::TimeRunType,
        LightLegend = SpectrometerTypes::LightSourceRunType,
        SolutionLegend = SpectrometerTypes::SolutionRunType,
    };
    // The name width of items loaded or rebuilt, and of a recorded run until it is measured.
    static constexpr int kUnmeasuredWidth = 40;
    static constexpr int kRecordedWidth = 100;
    // The edit and delete buttons live for 50 ticks of 100 ms and fade over the last 12.
    static constexpr int kButtonTicks = 50;
    static constexpr int kFadeTicks = 12;
    static constexpr int kTickMs = 100;
    // Run names are cut to this many characters while typing.
    static constexpr int kMaxNameLength = 32;

    struct RunItem {
        int nameWidth = kUnmeasuredWidth;
        int runNumber = 0;
        QUuid dataSetId;
        QUuid calculationSourceId;
        QUuid calculationDataSetId;
    };

    // The rectangles of one item: its name box, its outline with the buttons, and the two
    // buttons (edit on the left, delete on the right; swapped right to left).
    struct ItemGeometry {
        QRectF name;
        QRectF outline;
        QRectF leftButton;
        QRectF rightButton;
    };

    // The parent argument is not used: the view adds the legend to its scene.
    SpectrometerRunLegend(ISpectrometerRunLegendListener* listener, int measurementType,
                          int legendMode, QGraphicsItem* parent = nullptr,
                          Qt::WindowFlags flags = {});
    ~SpectrometerRunLegend() override;

    // Follows the data sets of the measurement (and, for absorbance spectra, of the
    // transmittance spectrum too).
    void TrackMeasurement(const QUuid& measurementId);
    // The data source whose data sets are the runs; set before TrackMeasurement.
    void SetMeasurementId(const QUuid& measurementId) { m_measurementId = measurementId; }
    // Replaces the items by the analysis runs of a solution run.
    void Rebuild(int solutionRunNumber);
    void SetActiveItem(int index, bool showButtons);
    bool GetActiveRunId(QUuid& id) const;
    bool ToggleComparisonMode();
    // Parallel pairs (source, data set) of what the graph draws for the selection.
    void GetSelectedRunTokens(QList<QUuid>& sourceIds, QList<QUuid>& dataSetIds,
                              int& seriesPerRun) const;
    // Measures the names of one item, or of all for a negative index.
    void UpdateItemWidths(int index);
    // direction > 0 an item was added, < 0 one went, 0 neither; true when the arrows came or
    // went.
    bool UpdateScrollState(int direction, bool reset);
    void EnsureActiveItemVisible();
    // False only for the run being recorded.
    bool CanDeleteActiveRun() const;
    bool GetRunName(int index, QString& name) const;
    void ConfirmDelete(int index);
    void StartRename(int index);
    void SetUsingCalculations(bool on);
    void UpdateCalculationTokens(const QVector<int>& runNumbers, const QVector<ZDataToken>& tokens);

    // Geometry in item coordinates.
    int ItemLeft(int index, int start, bool arrows) const;
    ItemGeometry ItemRects(int index) const;
    QRectF ItemRectFrom(int index, int start) const;
    QRectF LeftArrowRect() const;
    QRectF RightArrowRect() const;
    int ButtonSize() const;
    int ArrowSize() const;

    // State.
    const QList<RunItem>& Items() const { return m_items; }
    const QList<QUuid>& Selection() const { return m_selection; }
    int ActiveItemIndex() const { return m_activeItemIndex; }
    int ItemIndexOffset() const { return m_itemIndexOffset; }
    bool IsComparisonMode() const { return m_comparisonMode; }
    bool IsPendingComparisonMode() const { return m_pendingComparisonMode; }
    bool AreButtonsShown() const { return m_buttonsShown; }
    bool AreArrowsShown() const { return m_arrowsShown; }
    bool IsEditing() const { return m_editing; }
    bool IsUsingCalculations() const { return m_usingCalculations; }
    int TickCount() const { return m_tickCount; }
    int ButtonTimerId() const { return m_buttonTimerId; }
    int SolutionRun() const { return m_solutionRunNumber; }
    int PendingRunNumber() const { return m_pendingRunNumber; }
    int LegendModeValue() const { return m_legendMode; }
    int MeasurementType() const { return m_measurementType; }
    const QUuid& MeasurementId() const { return m_measurementId; }
    SpectrometerTextEditor* NameEditor() const { return m_nameEditor; }
    // The run id of an item: its calculation data set while using calculations.
    QUuid RunIdOf(const RunItem& item) const;

    // ISavable: the "RunLegend" element.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public slots:
    void SlotTokenSourceTypeChange(const ZDataToken& newToken);
    void SlotEditingAccepted();
    void SlotEditingCanceled();
    void SlotEditingSizeChanged(const QSizeF& size);

protected:
    void timerEvent(QTimerEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent*) override {}
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent*) override {}
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void OnDataSetAdded(ZData::IDataMeasurement* measurement, ZData::ZDataSetAddedEventArgs& args);
    void OnDataSetDeleted(ZData::IDataMeasurement* measurement,
                          ZData::ZDataSetDeletedEventArgs& args);
    // Adds the run a data-set-added event announced, once the recording has written the run's
    // parameters.
    void AddPendingRun();
    ZData::IDataMeasurement* Measurement() const;
    ZData::IDataInfo* DataSetOf(const RunItem& item) const;
    bool IsValidIndex(int index) const { return index >= 0 && index < m_items.size(); }
    bool HasActiveItem() const { return IsValidIndex(m_activeItemIndex); }
    int IndexOfRunId(const QUuid& id) const;
    void SelectItem(int index);
    bool DeselectAllExcept(const QUuid& id);
    // Source and run number of a selected id, for the listener.
    void SelectionSourceOf(const QUuid& id, QUuid& source, int& runNumber) const;
    int ItemWidth(int index) const;
    bool IsRightToLeft() const;
    void StartButtonTimer();
    void StopButtonTimer();
    void HideButtons();
    SpectrometerTextEditor* NameEditorItem();
    void OpenNameEditor(int index, const QString& name);
    void CloseNameEditor();
    void DrawArrows(QPainter* painter) const;
    void DrawItem(QPainter* painter, int index, bool printerFriendly) const;
    void DrawButtons(QPainter* painter, const ItemGeometry& rects) const;

    ISpectrometerRunLegendListener* m_listener;
    int m_measurementType;
    int m_legendMode;
    bool m_usingCalculations = false;
    bool m_comparisonMode = false;
    bool m_pendingComparisonMode = false;
    bool m_buttonsShown = false;
    bool m_arrowsShown = false;
    bool m_editing = false;
    int m_itemIndexOffset = 0;
    int m_activeItemIndex = -1;
    int m_editorWidth = 0;
    int m_buttonTimerId = 0;
    int m_tickCount = 0;
    int m_solutionRunNumber = 0;
    int m_pendingRunNumber = 0;
    QUuid m_measurementId;
    QList<QUuid> m_selection;
    QList<RunItem> m_items;
    SpectrometerTextEditor* m_nameEditor = nullptr;
    std::unique_ptr<QSvgRenderer> m_editIcon;
    std::unique_ptr<QSvgRenderer> m_deleteIcon;
    QFont m_font;
    int m_pressedButton = 0;
};
