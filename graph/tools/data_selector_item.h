// The caption that names the data of one bundle input on axes, table headers and pages: the
// measurement with its unit in brackets, or the data set. It follows the data layer's events,
// offers other measurements, data sets and units in menus and lets the user rename the
// measurement, its unit or the data set in place. A choice never changes the bundle: it leaves
// as a request signal that the owner carries out; only renames and unit texts are written to
// the data source or data set directly.
#pragma once

#include "data/repository/data_summary.h"
#include "foundation/data_token.h"
#include "foundation/events.h"
#include "graph/framework/axis/data_selector.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <memory>

class AdapterChangeRequest;
class QAction;
class QMenu;
class QSignalMapper;
class QWidgetAction;
class ZTextItemWidget;
namespace ZData {
class IDataBundle;
class IDataInfo;
class IDataSource;
class IRepository;
class ISensorMeasurement;
class ZDataBundleDeletedEventArgs;
class ZDataSetNameChangedEventArgs;
class ZDataSourceReplacedEventArgs;
class ZDataSymbolChangedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZInputDataSourceReplacedEventArgs;
class ZInputUnitChangedEventArgs;
class ZNameChangedEventArgs;
class ZSensorMeasurementEventArgs;
class ZUnitChangedEventArgs;
} // namespace ZData

class ZDataSelectorGraphicsItem : public ZAxisDataSelector, public ZEventHandlerHost {
    Q_OBJECT

public:
    // Parts of the caption, also the part being edited.
    enum Part { NoPart = 0, UnitPart = 1, MeasurementPart = 2, DataSetPart = 4 };

    // Shown when the input has nothing to name, returned by DefaultCaption, and (when not empty)
    // what switches on in-place editing and the hit regions. Start-up sets all three.
    static QString NoDataText;
    static QString DefaultCaptionText;
    static QString EditPromptText;

    // queryFlags bit 0 adds the index measurements to the menus, bit 1 the frequency
    // measurements; queuedEditorSize delivers the editor's size changes through the event loop.
    explicit ZDataSelectorGraphicsItem(QGraphicsItem* parent = nullptr, int queryFlags = 0,
                                       bool queuedEditorSize = false);
    ~ZDataSelectorGraphicsItem() override;

    // ZAxisDataSelector.
    void SetSuppressMenu(bool suppress) override { m_suppressMenu = suppress; }
    void SetDataBundle(int input, ZData::IDataBundle* bundle) override;
    // Orientation 1 horizontal, 2 turned by -90 degrees; multi-line puts the unit on a line of
    // its own, centred.
    void SetOrientation(int orientation, bool multiLine) override;
    // The passive display: no hover frame, no menu.
    void SetDisplayOption(bool passive) override;
    void SetCaptionText(const QString& text) override;
    QString GetCaptionText() const override { return m_captionText; }
    QString CaptionForInput(int input) const override;
    // The item keeps nothing of its own in documents; its owners save what they set.
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}

    // IDataSelector.
    void SetIgnoreSourceOptions(bool ignore) override { m_ignoreSourceOptions = ignore; }
    bool IgnoresSourceOptions() const override { return m_ignoreSourceOptions; }
    void SetShowDataSetName(bool show) override;
    bool ShowsDataSetName() const override { return m_showDataSetName; }
    void SetShowDataSetSymbol(bool show) override;
    bool ShowsDataSetSymbol() const override { return m_showDataSetSymbol; }
    void SetShowMeasurementSymbol(bool show) override;
    bool ShowsMeasurementSymbol() const override { return m_showMeasurementSymbol; }
    void SetShowUnits(bool show) override;
    bool ShowsUnits() const override { return m_showUnits; }
    void SetShowChannelName(bool show) override { m_showChannelName = show; }
    bool ShowsChannelName() const override { return m_showChannelName; }
    void SetNamingConvention(int convention) override;
    int GetNamingConvention() const override { return m_namingConvention; }
    bool InputTracksRuns() const override;
    ZDataSelectorGraphicsItem* GraphicsItem() override { return this; }

    void SetText(const QString& text);
    QString Text() const;
    void SetMeasurementNameEditable(bool editable);
    void SetDataSetNameEditable(bool editable);
    void SetUnitEditable(bool editable);
    bool IsMeasurementNameEditable() const { return m_measurementPart; }
    bool IsDataSetNameEditable() const { return m_dataSetPart; }
    bool IsUnitEditable() const { return m_unitPart; }
    // Data-source type code of input n's source; 0 without one.
    int InputSourceType(int input) const;
    QString GetDisplayName(ZData::IDataSource* source) const;
    // Only an item with a warning icon sizes itself; owners size the others.
    void UpdateSize();
    bool HasInputSource() const;
    QString InputUnitName() const;
    // Writes a new measurement name back as the naming convention says.
    void SetNameByConvention(const QString& name);
    static void ClampEditorCursor(ZDataSelectorGraphicsItem* item);

    // Options owners set.
    void SetReplaceMode(bool on) { m_replaceMode = on; }
    void SetKeepNamingConvention(bool keep) { m_keepNamingConvention = keep; }
    void SetAllowChannelName(bool allow) { m_allowChannelName = allow; }
    void SetRequiredGenericType(qint32 type) { m_requiredGenericType = type; }
    void SetRequiredUnit(qint32 unit) { m_requiredUnit = unit; }
    void SetUseOwnQuery(bool own) { m_useOwnQuery = own; }
    // Not owned.
    void SetExternalQuery(ZDataSummaryDefinition* query) { m_externalQuery = query; }
    const ZDataSummaryDefinition& OwnQuery() const { return m_ownQuery; }
    void SetOfferAddMeasurementMenu(bool offer) { m_offerAddMenu = offer; }
    void SetElideText(bool elide) { m_elideText = elide; }
    void SetAlwaysFramed(bool framed) { m_alwaysFramed = framed; }
    void SetWarningIcon(const QIcon& icon) { m_warningIcon = icon; }
    const QIcon& WarningIcon() const { return m_warningIcon; }
    void SetUnitChoicesOverride(const QList<QPair<qint32, QString>>& choices)
    {
        m_unitChoicesOverride = choices;
    }
    void SetTextColor(const QColor& colour) { m_textColor = colour; }
    void SetIconSize(const QSize& size) { m_iconSize = size; }
    // The owner fills it while the item raises RequestConnectedDataSources.
    QSet<QUuid>& ConnectedSources() { return m_connectedSources; }
    bool IsPassive() const { return m_passive; }
    bool IsMultiLine() const { return m_multiLine; }
    int Orientation() const { return m_orientation; }
    int HoveredPart() const { return m_hoveredPart; }
    bool IsEditing() const { return m_editing; }
    bool IsMenuOpen() const { return m_menuOpen; }
    QMenu* MainMenu() const { return m_menu.get(); }
    ZTextItemWidget* TextItem() const { return m_textItem; }
    int TextFlags() const { return m_textFlags; }
    Qt::Alignment TextAlignment() const { return m_textAlignment; }

    // Caption regions in item coordinates.
    QRectF TextLineRect() const;
    QRectF NameRect() const;
    QRectF UnitRect() const;
    int IconAllowance() const;
    // Where the main menu opens on screen: below the hovered part, or above it when the
    // screen's available height is short.
    QPoint MenuPosition() const;

    void setGeometry(const QRectF& rect) override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The request signals the axes connect to are ZAxisDataSelector's: the user's choice of a
    // measurement, unit or adapter, SizeChanged, ReplaceMeasurement and ReplaceAddedMeasurement.
signals:
    void AboutToShowMenu(ZDataSelectorGraphicsItem* selector, QMenu* menu);
    void DataSetNameChanged(ZDataSelectorGraphicsItem* selector, QString& newName);
    void DataMeasurementNameChanged(ZDataSelectorGraphicsItem* selector, QString& newName,
                                    ZData::NamingConventionID::Enum namingConventionID);
    void DataMeasurementUnitNameChanged(ZDataSelectorGraphicsItem* selector, QString& newName);
    void UserRequestRunChange(IDataSelector* selector, ZDataToken& dataToken);
    void NamingConventionChanged(IDataSelector* selector,
                                 ZData::NamingConventionID::Enum namingConvention);
    void RequestConnectedDataSources(ZDataSelectorGraphicsItem* selector);

public slots:
    virtual void EditTriggered(bool delayConnection);
    virtual void EditingFinished();
    virtual void EditingCanceled();
    virtual void SlotChangeMeasurement(const QString& measurementID);
    virtual void SlotAddMeasurement(const QString& measurementID);
    virtual void SlotChangeDataSet(const QString& datasetID);
    virtual void SlotDataSetNameChanged(ZDataSelectorGraphicsItem* selector, QString& newName);
    virtual void SlotDataUnitChanged(int unit);
    virtual void SlotDataMeasurementNameChanged(ZDataSelectorGraphicsItem* selector,
                                                QString& newName,
                                                ZData::NamingConventionID::Enum namingConvention);
    virtual void SlotDataMeasurementUnitNameChanged(ZDataSelectorGraphicsItem* selector,
                                                    QString& newName);
    virtual void EditorSizeChanged(const QSizeF& size);
    virtual void EditorCursorPositionChanged();
    virtual void SlotSkipToUnitEditing();
    // Offers the add-measurement submenu when asked to; the item's own AboutToShowMenu calls it.
    virtual void AddExtraMenuOptions(ZDataSelectorGraphicsItem* selector, QMenu* menu);
    // Edits name and unit in one go: Enter in the name moves to the unit.
    void EditMeasurementAndUnits();
    void EditTriggered() { EditTriggered(false); }

public:
    virtual bool AcceptsDataToken(const ZDataToken& token) const;

protected:
    virtual void OnDataBundleDeleted(ZData::IDataBundle& bundle,
                                     ZData::ZDataBundleDeletedEventArgs& args);
    virtual void OnInputDataSetChanged(ZData::IDataBundle& bundle,
                                       ZData::ZInputDataSetChangedEventArgs& args);
    virtual void OnInputDataSourceChanged(ZData::IDataBundle& bundle,
                                          ZData::ZInputDataSourceChangedEventArgs& args);
    virtual void OnDataSetNameChanged(ZData::IDataInfo* set,
                                      ZData::ZDataSetNameChangedEventArgs& args);
    virtual void OnSourceNameChanged(ZData::IDataSource* source,
                                     ZData::ZNameChangedEventArgs& args);
    virtual void OnSourceChanged(ZData::IDataSource* source);
    virtual void OnInputUnitChanged(ZData::IDataBundle& bundle,
                                    ZData::ZInputUnitChangedEventArgs& args);
    virtual void OnSourceUnitChanged(ZData::IDataSource* source,
                                     ZData::ZUnitChangedEventArgs& args);
    virtual void OnSensorDisconnected(ZData::ISensorMeasurement* sensor,
                                      ZData::ZSensorMeasurementEventArgs& args);
    virtual void OnSensorConnected(ZData::ISensorMeasurement* sensor,
                                   ZData::ZSensorMeasurementEventArgs& args);
    virtual void OnDataSymbolChanged(ZData::IDataInfo* set,
                                     ZData::ZDataSymbolChangedEventArgs& args);
    virtual void OnInputDataSourceReplaced(ZData::IDataBundle& bundle,
                                           ZData::ZInputDataSourceReplacedEventArgs& args);
    virtual void OnDataSourceReplaced(ZData::IRepository& repository,
                                      ZData::ZDataSourceReplacedEventArgs& args);
    virtual void BuildMeasurementMenu();
    virtual void UnsubscribeDataEvents();
    virtual void SubscribeDataEvents();
    // Text flags of multi-line captions: wrap anywhere.
    virtual int MultiLineTextFlags() const;
    virtual QString DefaultCaption() const { return DefaultCaptionText; }

    // The caption of the source: its name by the convention, with the unit in brackets when
    // units are shown (an empty unit only when forced).
    QString BuildCaption(ZData::IDataSource* source, bool showUnits, bool forced) const;
    QString NameByConvention(ZData::IDataSource* source, int convention) const;
    // Shown for an input without a data set to name: the measurement's caption while the input
    // has one, else NoDataText; the placeholder of the data-set flags is that or nothing.
    QString NoDataSetCaption() const;
    QString DataSetPlaceholder(bool showName, bool showSymbol) const;
    qint32 NameFlags() const;
    // The bound input's source as the repository holds it; null when there is none.
    ZData::IDataSource* InputSource() const;
    ZData::IDataInfo* InputDataSet() const;
    bool InputReadsDataSet() const;
    bool IsDisconnectedSensor() const;
    // Shows the caption, sizes the item (unless multi-line), lays it out and repaints it.
    void ShowCaption(const QString& text);
    void Relayout();

    void BuildMenu();
    void BuildDataSetMenu();
    void BuildUnitMenu();
    void BuildAddMeasurementMenu();
    void AddMeasurementAction(ZData::IDataSource* current, ZData::IDataSource* candidate,
                              const ZDataToken& token, bool relaxed);
    QAction* MakeMeasurementAction(ZData::IDataSource* source, const ZDataToken& token,
                                   bool qualify, bool withIcon, QObject* parent);
    bool IsConnectedSource(const QUuid& id) const { return m_connectedSources.contains(id); }
    // Executes the main menu at MenuPosition; the fall-back when no transformer opens it.
    void ShowMenu();

    bool event(QEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint) const override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

    ZData::IDataBundle* m_bundle = nullptr;
    int m_input = -1;
    int m_namingConvention = 2;
    bool m_measurementPart = true;
    bool m_unitPart = true;
    bool m_dataSetPart = false;
    bool m_showUnits = true;
    bool m_showDataSetName = false;
    bool m_showDataSetSymbol = false;
    bool m_showMeasurementSymbol = false;
    bool m_showChannelName = false;
    bool m_allowChannelName = true;
    bool m_ignoreSourceOptions = false;
    bool m_keepNamingConvention = false;
    bool m_useOwnQuery = true;
    ZDataSummaryDefinition m_ownQuery;
    ZDataSummaryDefinition* m_externalQuery = nullptr;
    qint32 m_requiredGenericType = -1;
    qint32 m_requiredUnit = -1;
    bool m_passive = false;
    bool m_multiLine = false;
    int m_orientation = 1;
    bool m_replaceMode = false;
    bool m_offerAddMenu = false;
    bool m_suppressMenu = true;
    bool m_elideText = false;
    bool m_alwaysFramed = false;
    QString m_captionText;
    QIcon m_warningIcon;
    QSet<QUuid> m_connectedSources;
    QList<QPair<qint32, QString>> m_unitChoicesOverride;
    QColor m_textColor = Qt::black;
    QSize m_iconSize;
    Qt::Alignment m_textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int m_textFlags = Qt::TextSingleLine;
    int m_hoveredPart = NoPart;
    // In-place editing: the editing flags, where the editable text starts and what followed the
    // edited part when editing began.
    bool m_editing = false;
    bool m_unitEditing = false;
    bool m_nameAndUnit = false;
    int m_editStart = 0;
    QString m_suffix;
    bool m_menuOpen = false;
    ZTextItemWidget* m_textItem = nullptr;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QMenu> m_addHolderMenu;
    QMenu* m_addMenu = nullptr;
    QWidgetAction* m_addMenuAction = nullptr;
    QSignalMapper* m_menuMapper = nullptr;
    QSignalMapper* m_addMapper = nullptr;

private:
    // Subscribe to (follow) or unsubscribe from the events of the bundle and the repository,
    // of a source, of a data set.
    void FollowBundle(bool follow);
    void FollowSource(ZData::IDataSource* source, bool follow);
    void FollowDataSet(ZData::IDataInfo* set, bool follow);
    // A menu entry of the main menu, mapped to the text or number the menu's slot takes.
    QAction* AddMappedAction(const QString& text, const QVariant& mapped);
    // The end of the text the current edit may change.
    int EditableEnd() const;
    void ConnectEditorSignals(bool skipToUnit);
    void DisconnectEditorSignals();
    void SelectSpan(int start, int end, bool rightToLeft);
    // x of a character position of the first line, in item coordinates.
    double CaptionX(int position) const;
    // Where the name-unit separator starts in the caption; -1 when it is not there.
    int SeparatorIndex() const;
    // Widest line over all blocks, or over the first block only.
    double WidestLine(bool firstBlockOnly) const;
    void UpdateHoveredPart(const QPointF& pos);
    bool CanDropToken(const QMimeData* mime, ZDataToken& token) const;
};
