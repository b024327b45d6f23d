// The data selector's menus: measurements, data sets and units of the hovered part, the
// add-measurement submenu, and where and how the menu opens.
#include "graph/tools/data_selector_item.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_summary.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/unit_codes.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/framework/render/data_symbol_renderer.h"
#include "graph/tools/selector_input.h"
#include "widgets/source_warning.h"
#include "widgets/view_scene_transformer.h"

#include <QAction>
#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSignalMapper>
#include <QSvgRenderer>
#include <QWidgetAction>

namespace {

// The data-set kind that never appears in the data-set menu.
constexpr qint32 kHiddenDataSetKind = 1536;
// The data-set list the menu offers.
constexpr qint32 kMenuDataSetFilter = 5;

// In Qt menu texts a single ampersand marks the shortcut letter and is not shown, so each one is
// doubled: "R&D" is passed on as "R&&D" and appears as "R&D".
QString MenuText(const QString& name)
{
    QString text = name;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The data-source entries (item type 11) of a query's answer, in answer order.
void CollectSources(const ZDataSummary& node, QList<ZData::IDataSource*>& sources,
                    QList<qint32>& groupTypes, qint32 groupType)
{
    // The walk is depth first, an entry before its children. The two lists grow together, so
    // groupTypes[i] is the type of the entry directly above sources[i], or the caller's value (0
    // in both menu builders) at the top level.
    for (int i = 0; i < node.GetCount(); ++i) {
        const ZDataSummary* entry = node.GetSummaryEntry(i);
        if (!entry)
            continue;
        if (entry->GetType() == 11 && entry->GetObject()) {
            sources.append(entry->GetObject());
            groupTypes.append(groupType);
        }
        // The children are searched whether or not the entry itself was collected. They get the
        // entry's own type as their group, so a source nested under another source entry has group
        // 11.
        CollectSources(*entry, sources, groupTypes, entry->GetType());
    }
}

// Returns a null icon when the set has no symbol or its SVG is not valid; BuildDataSetMenu tests
// for that and then leaves the entry without an icon.
QIcon SymbolIcon(ZData::IDataInfo& set, const QSize& size)
{
    const ZDataSymbol* symbol = set.GetDataSymbol();
    if (!symbol)
        return QIcon();
    ZDataSymbolRenderer renderer(*symbol);
    QSvgRenderer* svg = renderer.Renderer();
    if (!svg || !svg->isValid())
        return QIcon();
    QPixmap pixmap(size);
    // A new pixmap has undefined content, so it is cleared before the symbol is drawn over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    svg->render(&painter);
    return QIcon(pixmap);
}

} // namespace

// The type of the mapped value decides which mapper signal fires: an int is delivered by
// mappedInt, everything else as a string by mappedString. The calling builder has to connect the
// matching signal, or the entry does nothing when chosen.
QAction* ZDataSelectorGraphicsItem::AddMappedAction(const QString& text, const QVariant& mapped)
{
    QAction* action = m_menu->addAction(text);
    action->setData(mapped);
    connect(action, &QAction::triggered, m_menuMapper, qOverload<>(&QSignalMapper::map));
    if (mapped.userType() == QMetaType::Int)
        m_menuMapper->setMapping(action, mapped.toInt());
    else
        m_menuMapper->setMapping(action, mapped.toString());
    return action;
}

void ZDataSelectorGraphicsItem::BuildMenu()
{
    if (!m_menu) {
        LogSourceWarning(QStringLiteral("ZDataSelectorGraphicsItem"), __LINE__,
                         QStringLiteral(" - No menu is set on the data selector"));
        return;
    }
    // The owner refills this set through ConnectedSources() while the signal is raised. Emptying
    // it first drops stale ids, and both steps must come before entries are made, because
    // MakeMeasurementAction reads the set for its check marks.
    m_connectedSources.clear();
    emit RequestConnectedDataSources(this);
    // Each builder connects its own slot to the shared mapper. Without this, opening the data-set
    // menu and later the measurement menu would leave both slots on mappedString, and one choice
    // would call both.
    m_menuMapper->disconnect();
    m_addMapper->disconnect();
    // The holder's action belongs to the add submenu and is used again on later openings, so it is
    // taken out by itself, while clear() deletes the entries this menu owns.
    m_menu->removeAction(m_addHolderMenu->menuAction());
    m_menu->clear();
    switch (m_hoveredPart) {
    case DataSetPart:
        BuildDataSetMenu();
        break;
    case MeasurementPart:
        BuildMeasurementMenu();
        break;
    case UnitPart:
        BuildUnitMenu();
        break;
    default:
        break;
    }
}

void ZDataSelectorGraphicsItem::BuildMeasurementMenu()
{
    // Either the item's own query or the owner's external one supplies the candidates. With the
    // external one selected but not set, the menu stays empty.
    const ZDataSummaryDefinition* query = m_useOwnQuery ? &m_ownQuery : m_externalQuery;
    if (!query)
        return;
    ZDataSummary result;
    GraphDataServices().ConstructDataSummaryGroup(result, *query, 0, 1, m_requiredGenericType,
                                                  m_requiredUnit, QList<qint32>());
    const ZDataToken current = SelectorInput::Token(m_bundle, m_input);
    QList<ZData::IDataSource*> sources;
    QList<qint32> groups;
    CollectSources(result, sources, groups, 0);
    for (ZData::IDataSource* source : sources) {
        QAction* action =
            AddMappedAction(MenuText(FormatNameAndUnit(source->GetLongName(), source->GetUnitName(),
                                                       m_multiLine, false)),
                            source->GetEUID().toString());
        action->setCheckable(true);
        // The tick shows the state at opening; a choice travels as the id string to
        // SlotChangeMeasurement.
        action->setChecked(source->GetEUID() == current.EUID());
    }
    connect(m_menuMapper, &QSignalMapper::mappedString, this,
            &ZDataSelectorGraphicsItem::SlotChangeMeasurement);
}

void ZDataSelectorGraphicsItem::BuildDataSetMenu()
{
    if (!m_bundle) {
        LogSourceWarning(QStringLiteral("ZDataSelectorGraphicsItem"), __LINE__,
                         QStringLiteral(" - Data Channel not set."));
        return;
    }
    ZData::IDataSource* source = InputSource();
    if (!source)
        return;
    const ZData::IDataInfo* currentSet = InputDataSet();
    const QUuid current = currentSet ? currentSet->GetDataSetID() : QUuid();
    QList<ZData::IDataInfo*> sets;
    // The sets come from the measurement the input's source belongs to. If none is found the list
    // stays empty and the menu gets no entries.
    if (const ZData::IDataMeasurement* measurement =
            GraphDataServices().FindMeasurement(source->GetEUID()))
        measurement->GetDataSets(sets, kMenuDataSetFilter);
    for (ZData::IDataInfo* set : sets) {
        if (!set) {
            LogSourceWarning(QStringLiteral("ZDataSelectorGraphicsItem"), __LINE__,
                             QStringLiteral(" - Null found in data set list while building menu."));
            continue;
        }
        if (set->GetDataGroupKind() == kHiddenDataSetKind)
            continue;
        QAction* action = AddMappedAction(MenuText(set->GetName()), set->GetDataSetID().toString());
        const QIcon icon = SymbolIcon(*set, m_iconSize);
        if (!icon.isNull())
            action->setIcon(icon);
        // Just the entry of the current set is made checkable, so the others carry no check state
        // at all.
        if (set->GetDataSetID() == current) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    connect(m_menuMapper, &QSignalMapper::mappedString, this,
            &ZDataSelectorGraphicsItem::SlotChangeDataSet);
}

void ZDataSelectorGraphicsItem::BuildUnitMenu()
{
    // Without a bundle the current unit is -1, and an override list can still be offered. With a
    // bundle, unit code 0 ends the build here, even when override choices are set.
    const qint32 current = m_bundle ? m_bundle->GetInputUnit(m_input) : -1;
    if (m_bundle && current == 0)
        return;
    QList<QPair<qint32, QString>> choices = m_unitChoicesOverride;
    if (choices.isEmpty()) {
        if (!m_bundle) {
            LogSourceWarning(QStringLiteral("ZDataSelectorGraphicsItem"), __LINE__,
                             QStringLiteral(" - Data Channel not set."));
            return;
        }
        ZData::IDataSource* source = InputSource();
        // A user-defined unit gets no alternatives from the source; for such an input the menu has
        // entries only through the override list.
        if (IsUserDefinedUnit(current) || !source)
            return;
        source->GetUnitChoices(choices);
    }
    for (const QPair<qint32, QString>& choice : choices) {
        QAction* action = AddMappedAction(MenuText(choice.second), int(choice.first));
        action->setCheckable(true);
        action->setChecked(choice.first == current);
    }
    connect(m_menuMapper, &QSignalMapper::mappedInt, this,
            &ZDataSelectorGraphicsItem::SlotDataUnitChanged);
}

void ZDataSelectorGraphicsItem::AddExtraMenuOptions(ZDataSelectorGraphicsItem*, QMenu* menu)
{
    // This runs on AboutToShowMenu, after BuildMenu has filled the menu, so the submenu can be
    // placed in front of the measurements.
    if (!m_offerAddMenu || m_hoveredPart != MeasurementPart || !menu)
        return;
    BuildAddMeasurementMenu();
    QAction* holder = m_addHolderMenu->menuAction();
    // With no source or nothing to add, the submenu is shown disabled instead of being left out.
    // Its action still counts as an entry, so the main menu opens even if the query gave no
    // measurements.
    holder->setEnabled(InputSource() && !m_addMenu->isEmpty());
    const QList<QAction*> actions = menu->actions();
    if (actions.isEmpty())
        menu->addAction(holder);
    else
        menu->insertAction(actions.first(), holder);
}

void ZDataSelectorGraphicsItem::BuildAddMeasurementMenu()
{
    // The widget action stays out of the holder menu while m_addMenu is emptied and refilled, and
    // is put back at the end on every path, also without a query.
    m_addHolderMenu->removeAction(m_addMenuAction);
    m_addMenu->clear();
    const ZDataSummaryDefinition* query = m_useOwnQuery ? &m_ownQuery : m_externalQuery;
    if (query) {
        ZDataSummary result;
        GraphDataServices().ConstructDataSummaryGroup(result, *query, 0, 1, m_requiredGenericType,
                                                      m_requiredUnit, QList<qint32>());
        ZData::IDataSource* current = InputSource();
        const ZDataToken token = SelectorInput::Token(m_bundle, m_input);
        QList<ZData::IDataSource*> sources;
        QList<qint32> groups;
        CollectSources(result, sources, groups, 0);
        for (int i = 0; current && i < sources.size(); ++i) {
            // The type of the parent entry chooses the test: 6 and 9 the strict one, 7, 8 and 11
            // the relaxed one. Sources under other types are not offered, so one at the top level,
            // with group 0, is skipped.
            const qint32 group = groups[i];
            if (group == 6 || group == 9)
                AddMeasurementAction(current, sources[i], token, false);
            else if (group == 7 || group == 8 || group == 11)
                AddMeasurementAction(current, sources[i], token, true);
        }
        connect(m_addMapper, &QSignalMapper::mappedString, this,
                &ZDataSelectorGraphicsItem::SlotAddMeasurement);
    }
    // The current source is not filtered out of the candidates, so a single entry may be just that
    // one. A list of one is therefore emptied, which makes AddExtraMenuOptions disable the
    // submenu.
    if (m_addMenu->actions().size() <= 1)
        m_addMenu->clear();
    m_addHolderMenu->addAction(m_addMenuAction);
}

void ZDataSelectorGraphicsItem::AddMeasurementAction(ZData::IDataSource* current,
                                                     ZData::IDataSource* candidate,
                                                     const ZDataToken& token, bool relaxed)
{
    // A candidate normally needs the same generic type and a convertible unit. The relaxed test
    // also accepts two user-defined units with equal names: if both are called "drops", the
    // candidate is offered even when the generic types differ, while the strict test would refuse
    // it.
    const bool sameKind = candidate->GetGenericType() == current->GetGenericType() &&
                          UnitsAreConvertible(candidate->GetUnit(), current->GetUnit());
    const bool sameCustomUnit = relaxed && IsUserDefinedUnit(candidate->GetUnit()) &&
                                IsUserDefinedUnit(current->GetUnit()) &&
                                candidate->GetUnitName() == current->GetUnitName();
    if (!sameKind && !sameCustomUnit)
        return;
    const bool sensor = candidate->GetSourceType() == DataSourceType::SensorMeasurement;
    // The action is made a child of m_addMenu, so the clear() at the next build deletes it, and
    // its mapping in m_addMapper goes with it.
    QAction* action = MakeMeasurementAction(candidate, token, false, sensor, m_addMenu);
    if (IsConnectedSource(candidate->GetEUID()))
        action->setChecked(true);
    const QString id = candidate->GetEUID().toString();
    connect(action, &QAction::triggered, m_addMapper, qOverload<>(&QSignalMapper::map));
    m_addMapper->setMapping(action, id);
    m_addMenu->addAction(action);
}

QAction* ZDataSelectorGraphicsItem::MakeMeasurementAction(ZData::IDataSource* source,
                                                          const ZDataToken& token, bool qualify,
                                                          bool withIcon, QObject* parent)
{
    // The flags start with quick calculations and gain the symbol if the source shows one. The
    // channel name needs both the caller's wish and the source's own qualifier flag.
    qint32 flags = SelectorInput::QuickCalculationFlag;
    if (qualify && source->GetQualifierFlag())
        flags |= SelectorInput::ChannelNameFlag;
    if (source->GetShowMeasurementSymbol())
        flags |= SelectorInput::SymbolFlag;
    QString text = MenuText(source->GetName(source->GetNamingConvention(), flags));
    if (flags & SelectorInput::ChannelNameFlag)
        text = CombineNameAndDetail(text, MenuText(source->GetQualifierText()));
    const QString unit = source->GetUnitName();
    if (!unit.isEmpty() && source->GetShowUnits())
        text = FormatNameAndUnit(text, unit, false, false);
    auto* action = new QAction(text, parent);
    action->setCheckable(true);
    const auto* sensor = dynamic_cast<const ZData::ISensorMeasurement*>(source);
    // The cast gives null for a source that is not a sensor measurement, so the warning icon marks
    // just sensors that are not ready to collect.
    if (withIcon && sensor && !sensor->IsReadyToCollect())
        action->setIcon(m_warningIcon);
    // An entry is ticked for either of two reasons: its token matches the input's token, or the
    // owner listed its source as connected.
    action->setChecked(GraphDataServices().CompareTokens(source->GetDataToken(), token, 0x10) ||
                       IsConnectedSource(source->GetEUID()));
    action->setData(source->GetEUID().toString());
    return action;
}

// --- Opening the menu --------------------------------------------------------------------------

void ZDataSelectorGraphicsItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // An ignored press is offered to the items beneath. The hovered part must be known already,
    // since it decides which menu is built and where it opens.
    if (!m_bundle || m_menu->isVisible() || event->button() != Qt::LeftButton ||
        m_hoveredPart == NoPart || m_editing || m_passive) {
        event->ignore();
        return;
    }
    m_menuOpen = true;
    BuildMenu();
    // Listeners may still add entries here, so the test for an empty menu has to come after the
    // signal.
    emit AboutToShowMenu(this, m_menu.get());
    if (!m_menu->actions().isEmpty()) {
        QRectF anchor = m_hoveredPart == UnitPart ? UnitRect() : TextLineRect();
        // A text line that begins left of the item is cut at its edge: a left of -12 becomes 0,
        // and the right edge stays put.
        if (m_hoveredPart != UnitPart)
            anchor.setLeft(qMax(0.0, anchor.left()));
        // Turned by -90 degrees, an item point (x, y) lands at (y, -x). For a rectangle from (0,
        // 0) to (80, 20) the top left corner is then the lower left one on screen, where an
        // upright item has its bottom left corner.
        const QPointF at = m_orientation == 2 ? anchor.topLeft() : anchor.bottomLeft();
        // The press made this item the scene's mouse grabber, but the open menu receives the
        // release. Giving up the grab first keeps later mouse events from still going to this
        // item.
        if (scene() && scene()->mouseGrabberItem() == this)
            ungrabMouse();
        ZViewSceneTransformer* transformer = ZViewSceneTransformer::Instance();
        if (!transformer || !transformer->ShowMenuAtItem(this, m_menu.get(), at))
            ShowMenu();
    }
    m_menuOpen = false;
    // A menu choice can start in-place editing, and the hovered part then names the part being
    // edited, so it is reset only when no edit is running.
    if (!m_editing)
        m_hoveredPart = NoPart;
    event->accept();
    update();
}

void ZDataSelectorGraphicsItem::ShowMenu()
{
    if (!m_menu)
        return;
    m_menuOpen = true;
    // exec() runs its own event loop and returns once the menu has closed, so the flag is set for
    // exactly that time.
    m_menu->exec(MenuPosition());
    m_menuOpen = false;
}

QPoint ZDataSelectorGraphicsItem::MenuPosition() const
{
    // The transformer maps from item coordinates, so the part's rectangle goes as it is.
    const QRectF part = m_hoveredPart == UnitPart ? UnitRect() : TextLineRect();
    // Without a transformer the item coordinates are used unchanged as the screen position.
    QRectF onScreen = part;
    if (ZViewSceneTransformer* transformer = ZViewSceneTransformer::Instance())
        onScreen =
            transformer->MapRectToScreen(const_cast<ZDataSelectorGraphicsItem*>(this), part, true);
    const QPoint corner = onScreen.topLeft().toPoint();
    const QScreen* screen = QGuiApplication::screenAt(corner);
    // screenAt() gives null for a point outside every screen; the primary screen's height is used
    // then.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int available = screen ? screen->availableGeometry().height() : 0;
    const int menuHeight = m_menu->sizeHint().height();
    // With 1040 available and a menu 200 high, a part 20 high at top 300 ends at 520, so the menu
    // opens below it at 320. At top 1000 the sum is 1220, so it opens above, at 800.
    const bool below = onScreen.height() + onScreen.top() + menuHeight <= available;
    QPoint at(qRound(onScreen.left()),
              qRound(below ? onScreen.top() + onScreen.height() : onScreen.top() - menuHeight));
    if (QApplication::layoutDirection() == Qt::RightToLeft)
        at.setX(qRound(onScreen.right()) - m_menu->sizeHint().width());
    return at;
}
