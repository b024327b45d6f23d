// The data selector's model: construction, captions, binding to a bundle input, the data
// layer's events, the requests made of menu choices and the write-back of renames.
#include "graph/tools/data_selector_item.h"

#include "data/bundles/data_bundle.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_interfaces.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/repository_interface.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/unit_codes.h"
#include "graph/framework/axis/graph_data_services.h"
#include "graph/tools/selector_input.h"
#include "graph/tools/text_item_widget.h"
#include "widgets/source_warning.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegExpValidator>
#include <QSignalMapper>
#include <QStyle>
#include <QTextDocument>
#include <QWidgetAction>

// Static strings shared by all selectors. NoDataText is what NoDataSetCaption falls back on when
// the input has no source to name.
QString ZDataSelectorGraphicsItem::NoDataText;
QString ZDataSelectorGraphicsItem::DefaultCaptionText;
QString ZDataSelectorGraphicsItem::EditPromptText;

namespace {

const QString kSelectorSource = QStringLiteral("ZDataSelectorGraphicsItem");
// Matches exactly one character, so it states which characters a name may hold and not what a
// whole name looks like: "a" matches, "[" does not.
const QString kMeasurementNameCharacters = QStringLiteral("[^\\[\\]]");
// Stricter than the measurement pattern: a data set name may not hold round brackets or commas
// either.
const QString kDataSetNameCharacters = QStringLiteral("[^\\[\\]\\)\\(,]");

void WarnSelector(int line, const QString& message)
{
    LogSourceWarning(kSelectorSource, line, message);
}

// The validator is created without a parent, so its lifetime depends on whoever receives the
// pointer.
QRegExpValidator* NameValidator(const QString& characters)
{
    return new QRegExpValidator(QRegExp(characters));
}

} // namespace

// Builds the inline text editor, wires the selector's own signals to its write-back slots, creates
// the menus and fills the default query. queuedEditorSize decides whether EditorSizeChanged runs
// inside the document change that caused it or later, from the event loop.
ZDataSelectorGraphicsItem::ZDataSelectorGraphicsItem(QGraphicsItem* parent, int queryFlags,
                                                     bool queuedEditorSize)
    : ZAxisDataSelector(parent)
{
    setObjectName(QStringLiteral("ZDataSelectorGraphicsItem"));
    setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    setAcceptHoverEvents(true);
    setAcceptDrops(true);
    // Nothing is drawn outside the item's shape, and mouse, hover and drop events outside it do
    // not arrive either.
    setFlag(QGraphicsItem::ItemClipsToShape);
    const int iconExtent = QApplication::style()->pixelMetric(QStyle::PM_ButtonIconSize);
    m_iconSize = QSize(iconExtent, iconExtent);

    m_textItem = new ZTextItemWidget(this, false);
    m_textItem->setFont(font());
    // Edits in the caption cannot be stepped back through the document's own undo stack.
    m_textItem->document()->setUndoRedoEnabled(false);
    m_textItem->setAcceptHoverEvents(false);
    m_textItem->SetEditingEnabled(true);
    m_textItem->hide();
    // Starting rule for typed characters; SetMeasurementNameEditable and SetDataSetNameEditable
    // swap it when they switch their part on.
    m_textItem->SetValidator(NameValidator(kMeasurementNameCharacters));
    // The sender is the layout object the document has at this moment, so a different document or
    // layout would need this connection made again.
    connect(m_textItem->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZDataSelectorGraphicsItem::EditorSizeChanged,
            queuedEditorSize ? Qt::QueuedConnection : Qt::DirectConnection);

    // The selector listens to its own rename signals, so emitting one is what writes the name back
    // to the data layer. Sender and receiver are the same object, so the slot runs before the emit
    // returns and the QString reference in the signal stays valid.
    connect(this, &ZDataSelectorGraphicsItem::DataSetNameChanged, this,
            &ZDataSelectorGraphicsItem::SlotDataSetNameChanged);
    connect(this, &ZDataSelectorGraphicsItem::DataMeasurementNameChanged, this,
            &ZDataSelectorGraphicsItem::SlotDataMeasurementNameChanged);
    connect(this, &ZDataSelectorGraphicsItem::DataMeasurementUnitNameChanged, this,
            &ZDataSelectorGraphicsItem::SlotDataMeasurementUnitNameChanged);
    // The add-measurement submenu joins the menu just built, where the owner asks for it.
    connect(this, &ZDataSelectorGraphicsItem::AboutToShowMenu, this,
            &ZDataSelectorGraphicsItem::AddExtraMenuOptions);

    m_menuMapper = new QSignalMapper(this);
    m_addMapper = new QSignalMapper(this);
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("ZDataSelectorMenu"));
    // The holder menu owns the add submenu's action, and setDefaultWidget hands the submenu to
    // that action. m_addMenu and m_addMenuAction are therefore plain pointers that are valid only
    // while m_addHolderMenu lives.
    m_addHolderMenu = std::make_unique<QMenu>();
    m_addMenu = new QMenu(m_addHolderMenu.get());
    m_addMenuAction = new QWidgetAction(m_addHolderMenu.get());
    m_addMenuAction->setDefaultWidget(m_addMenu);
    m_addHolderMenu->addAction(m_addMenuAction);

    // An event filter needs both items in the same scene. At this point there is a scene only if
    // the parent passed in already belongs to one.
    if (scene())
        m_textItem->installSceneEventFilter(this);

    // The defaults go in first, then the optional entries. queryFlags is a bit mask: 1 adds entry
    // 13, 2 adds entry 15, and 3 adds both, each with an entry 11 added to what the first call
    // returns.
    GraphDataServices().FillDefaultSummaryDefinition(m_ownQuery);
    if (queryFlags & 1)
        m_ownQuery.AddEntry(13)->AddEntry(11);
    if (queryFlags & 2)
        m_ownQuery.AddEntry(15)->AddEntry(11);
}

ZDataSelectorGraphicsItem::~ZDataSelectorGraphicsItem()
{
    // Takes the add submenu's entry out of the main menu while both menus still exist.
    m_menu->removeAction(m_addHolderMenu->menuAction());
    // The text item goes first, while the selector is whole: neither its focus loss nor its
    // document may reach a selector that is half destroyed.
    disconnect(m_textItem, nullptr, this, nullptr);
    // The layout is a separate sender that the disconnect above does not cover, and it is reached
    // through the text item, so this has to come before the delete.
    disconnect(m_textItem->document()->documentLayout(), nullptr, this, nullptr);
    delete m_textItem;
    // Text() tests this pointer, so a call during the rest of the destruction gets an empty string
    // and not a dangling read.
    m_textItem = nullptr;
}

// --- Captions ----------------------------------------------------------------------------------

qint32 ZDataSelectorGraphicsItem::NameFlags() const
{
    // Quick calculation is on for every caption. The symbol follows its own switch, while the
    // channel name also needs a naming convention other than 0.
    qint32 flags = SelectorInput::QuickCalculationFlag;
    if (m_showMeasurementSymbol)
        flags |= SelectorInput::SymbolFlag;
    if (m_showChannelName && m_namingConvention != 0)
        flags |= SelectorInput::ChannelNameFlag;
    return flags;
}

// Makes the visible caption from a name and, if asked, a unit. The texts are looked up through the
// bundle and m_input; source is used only for its unit and generic type, so it must be the source
// of that same input. Without a source or a bundle the stored caption text is returned as it
// stands.
QString ZDataSelectorGraphicsItem::BuildCaption(ZData::IDataSource* source, bool showUnits,
                                                bool forced) const
{
    if (!source || !m_bundle)
        return m_captionText;
    const qint32 flags = NameFlags();
    // Convention 5 starts from the stored caption text; the other conventions take their name from
    // the input. Both go through the same flags.
    QString name = m_namingConvention == 5
                       ? SelectorInput::NameFromText(m_bundle, m_input, m_captionText, flags)
                       : SelectorInput::Name(m_bundle, m_input, m_namingConvention, flags);
    // Under convention 0 a source with a user-defined unit shows the stored caption text in place
    // of the name just looked up.
    if (m_namingConvention == 0 && IsUserDefinedUnit(source->GetUnit()))
        name = m_captionText;
    if (!showUnits)
        return name;
    const QString unit = SelectorInput::UnitName(m_bundle, m_input, flags);
    // Generic type 2 with no unit shows the bare name. Other types go on to FormatNameAndUnit even
    // when the unit text is empty.
    if (source->GetGenericType() == 2 && unit.isEmpty())
        return name;
    // Convention 3 is formatted as a single line even in a multi-line selector.
    return FormatNameAndUnit(name, unit, m_multiLine && m_namingConvention != 3, forced);
}

// Gives the plain name for a convention, without the unit, symbol or channel name that
// BuildCaption can add. Anything outside 0 to 4, convention 5 included, yields the stored caption
// text.
QString ZDataSelectorGraphicsItem::NameByConvention(ZData::IDataSource* source,
                                                    int convention) const
{
    if (!source)
        return QString();
    switch (convention) {
    case 0:
        return IsUserDefinedUnit(source->GetUnit()) ? m_captionText : source->GetGenericTypeName();
    case 1:
        return source->GetShortName();
    case 2:
        return source->GetLongName();
    case 3:
        return source->GetSymbolName();
    case 4:
        return source->GetMeasurementName();
    default:
        return m_captionText;
    }
}

ZData::IDataSource* ZDataSelectorGraphicsItem::InputSource() const
{
    return SelectorInput::Source(m_bundle, m_input);
}

ZData::IDataInfo* ZDataSelectorGraphicsItem::InputDataSet() const
{
    return SelectorInput::DataSet(m_bundle, m_input);
}

bool ZDataSelectorGraphicsItem::InputReadsDataSet() const
{
    return InputDataSet() != nullptr;
}

// True only for a sensor source that is not ready to collect. A missing source, or one of another
// kind, gives false because the cast yields null.
bool ZDataSelectorGraphicsItem::IsDisconnectedSensor() const
{
    const auto* sensor = dynamic_cast<const ZData::ISensorMeasurement*>(InputSource());
    return sensor && sensor->GetSourceType() == DataSourceType::SensorMeasurement &&
           !sensor->IsReadyToCollect();
}

QString ZDataSelectorGraphicsItem::NoDataSetCaption() const
{
    // A run being started has its measurement before its data set: the caption keeps naming the
    // measurement meanwhile rather than going blank.
    if (ZData::IDataSource* source = m_bundle ? InputSource() : nullptr)
        return BuildCaption(source, m_showUnits, false);
    return NoDataText;
}

// Puts the text on show. A single-line selector recomputes its size first, so that the layout pass
// after it works with the new text's size; a multi-line one only lays out again.
void ZDataSelectorGraphicsItem::SetText(const QString& text)
{
    m_textItem->setPlainText(text);
    if (!m_multiLine)
        UpdateSize();
    Relayout();
}

QString ZDataSelectorGraphicsItem::Text() const
{
    return m_textItem ? m_textItem->toPlainText() : QString();
}

void ZDataSelectorGraphicsItem::ShowCaption(const QString& text)
{
    SetText(text);
}

// updateGeometry tells a surrounding layout that the size hints are stale. Setting the present
// rectangle again applies the current size limits at once, without waiting for that layout, and
// update asks for a repaint.
void ZDataSelectorGraphicsItem::Relayout()
{
    updateGeometry();
    setGeometry(geometry());
    update();
}

// The text is stored under every convention but shown at once only under convention 5. There it is
// dressed by BuildCaption if the input has a source and no override of the unit choices is set;
// otherwise it appears unchanged.
void ZDataSelectorGraphicsItem::SetCaptionText(const QString& text)
{
    m_captionText = text;
    if (m_namingConvention != 5)
        return;
    ZData::IDataSource* source = InputSource();
    ShowCaption(source && m_unitChoicesOverride.isEmpty() ? BuildCaption(source, m_showUnits, false)
                                                          : m_captionText);
}

void ZDataSelectorGraphicsItem::SetDisplayOption(bool passive)
{
    m_passive = passive;
    if (m_namingConvention == 5)
        ShowCaption(m_captionText);
}

// Measurement and data set parts exclude each other, so switching this on clears the data set
// part; the unit part may stay. The part flags also decide which events SubscribeDataEvents
// attaches, and this setter does not subscribe again, so choose the parts before calling
// SetDataBundle.
void ZDataSelectorGraphicsItem::SetMeasurementNameEditable(bool editable)
{
    m_measurementPart = editable;
    if (editable) {
        m_dataSetPart = false;
        m_showUnits = true;
        m_textItem->SetValidator(NameValidator(kMeasurementNameCharacters));
    }
    SetOrientation(m_orientation, m_multiLine);
}

// Switching this on clears both the measurement and the unit part and brings in the stricter
// character rule. Switching it off clears only its own flag.
void ZDataSelectorGraphicsItem::SetDataSetNameEditable(bool editable)
{
    m_dataSetPart = editable;
    if (editable) {
        m_measurementPart = false;
        m_unitPart = false;
        m_showDataSetName = true;
        m_showDataSetSymbol = true;
        m_textItem->SetValidator(NameValidator(kDataSetNameCharacters));
    }
    SetOrientation(m_orientation, m_multiLine);
}

// The unit part can stand beside the measurement part but not beside the data set part. The
// validator is left as it is.
void ZDataSelectorGraphicsItem::SetUnitEditable(bool editable)
{
    m_unitPart = editable;
    if (editable) {
        m_dataSetPart = false;
        m_showUnits = true;
    }
    SetOrientation(m_orientation, m_multiLine);
}

QString ZDataSelectorGraphicsItem::CaptionForInput(int input) const
{
    if (!m_bundle)
        return QString();
    return NameByConvention(SelectorInput::Source(m_bundle, input), m_namingConvention);
}

// Returns 0 when the input has no source.
int ZDataSelectorGraphicsItem::InputSourceType(int input) const
{
    const ZData::IDataSource* source = SelectorInput::Source(m_bundle, input);
    return source ? source->GetSourceType() : 0;
}

QString ZDataSelectorGraphicsItem::GetDisplayName(ZData::IDataSource* source) const
{
    return BuildCaption(source, m_showUnits, false);
}

bool ZDataSelectorGraphicsItem::HasInputSource() const
{
    return m_bundle && InputSource();
}

QString ZDataSelectorGraphicsItem::InputUnitName() const
{
    return m_bundle ? SelectorInput::UnitName(m_bundle, m_input) : QString();
}

// Writes a typed name to the place the current convention reads from. Convention 0 writes nothing,
// since its name is the source's generic type name. Conventions 1 to 3 go to the source, and the
// caption refresh is left to OnSourceNameChanged; the rest go to SetCaptionText.
void ZDataSelectorGraphicsItem::SetNameByConvention(const QString& name)
{
    ZData::IDataSource* source = InputSource();
    if (!source)
        return;
    switch (m_namingConvention) {
    case 0:
        break;
    case 1:
        source->SetShortName(name);
        break;
    case 2:
        source->SetLongName(name);
        break;
    case 3:
        source->SetSymbolName(name);
        break;
    default:
        SetCaptionText(name);
        break;
    }
}

int ZDataSelectorGraphicsItem::MultiLineTextFlags() const
{
    // Breaks inside words too, so a long name without spaces still fits the width.
    return Qt::TextWrapAnywhere;
}

// --- IDataSelector -----------------------------------------------------------------------------

QString ZDataSelectorGraphicsItem::DataSetPlaceholder(bool showName, bool showSymbol) const
{
    // With both the name and the symbol switched off, the caption is blank rather than a "no data"
    // text.
    return showName || showSymbol ? NoDataSetCaption() : QString();
}

void ZDataSelectorGraphicsItem::SetShowDataSetName(bool show)
{
    m_showDataSetName = show;
    ZData::IDataInfo* set = InputDataSet();
    if (show && set)
        SetText(set->GetName());
    else
        ShowCaption(DataSetPlaceholder(m_showDataSetName, m_showDataSetSymbol));
}

void ZDataSelectorGraphicsItem::SetShowDataSetSymbol(bool show)
{
    m_showDataSetSymbol = show;
    ZData::IDataInfo* set = InputDataSet();
    // Either switch is enough to keep the data set's name on show.
    if ((m_showDataSetName || m_showDataSetSymbol) && set) {
        SetText(set->GetName());
    } else {
        ShowCaption(DataSetPlaceholder(m_showDataSetName, m_showDataSetSymbol));
        UpdateSize();
    }
}

// Without a bundle the choice is only remembered, and the next BuildCaption picks it up through
// NameFlags.
void ZDataSelectorGraphicsItem::SetShowMeasurementSymbol(bool show)
{
    m_showMeasurementSymbol = show;
    if (m_bundle)
        ShowCaption(BuildCaption(InputSource(), m_showUnits, false));
}

void ZDataSelectorGraphicsItem::SetShowUnits(bool show)
{
    m_showUnits = show;
    // The switch is passed twice: it decides whether a unit is added and, when on, also sets the
    // forced argument of FormatNameAndUnit.
    if (ZData::IDataSource* source = m_bundle ? InputSource() : nullptr)
        ShowCaption(BuildCaption(source, show, show));
}

void ZDataSelectorGraphicsItem::SetNamingConvention(int convention)
{
    // Setting the same convention again sends no signal, so a listener that sets it back cannot
    // start a loop.
    if (convention == m_namingConvention)
        return;
    m_namingConvention = convention;
    // Listeners run with the new convention in place but before the caption is rebuilt, so Text()
    // still returns the old caption to them.
    emit NamingConventionChanged(this, static_cast<ZData::NamingConventionID::Enum>(convention));
    if (ZData::IDataSource* source = InputSource())
        ShowCaption(BuildCaption(source, m_showUnits, false));
}

bool ZDataSelectorGraphicsItem::InputTracksRuns() const
{
    const auto* measurement = dynamic_cast<const ZData::IDataMeasurement*>(InputSource());
    return measurement && measurement->GetDataSetsTrackRuns();
}

// --- Binding and the data layer's events -------------------------------------------------------

void ZDataSelectorGraphicsItem::SetDataBundle(int input, ZData::IDataBundle* bundle)
{
    // Has to run before m_input and m_bundle change: the delegates are found through the old
    // bundle and the old input's source, and would stay attached otherwise.
    UnsubscribeDataEvents();
    m_input = input;
    m_bundle = bundle;
    // Unbinding stops here and leaves the last caption on show.
    if (!m_bundle)
        return;
    SubscribeDataEvents();
    // A selector with a measurement or unit part takes its caption from the source; otherwise it
    // shows the data set's name.
    if (m_measurementPart || m_unitPart) {
        ZData::IDataSource* source = InputSource();
        if (source) {
            ShowCaption(BuildCaption(source, m_showUnits, false));
            const qint32 base = source->GetBaseUnit();
            m_showUnits = base != -1 && base != 0 && !source->GetUnitName().isEmpty();
        } else {
            ShowCaption(DefaultCaption());
        }
    } else {
        ZData::IDataInfo* set = InputDataSet();
        ShowCaption(set ? set->GetName() : NoDataSetCaption());
    }
}

namespace {

// Attaches or detaches through one call, so each list of events below is written once and serves
// both directions.
template <typename Event, typename Host, typename Method>
void FollowEvent(Event& event, Host* host, Method method, bool follow)
{
    if (follow)
        event.AddDelegate(host, method);
    else
        event.RemoveDelegate(host, method);
}

} // namespace

// Requires a bundle; both callers check for it first.
void ZDataSelectorGraphicsItem::FollowBundle(bool follow)
{
    using Self = ZDataSelectorGraphicsItem;
    FollowEvent(m_bundle->InputDataSetChanged, this, &Self::OnInputDataSetChanged, follow);
    FollowEvent(m_bundle->InputDataSourceChanged, this, &Self::OnInputDataSourceChanged, follow);
    FollowEvent(m_bundle->InputDataSourceReplaced, this, &Self::OnInputDataSourceReplaced, follow);
    FollowEvent(m_bundle->DataBundleDeleted, this, &Self::OnDataBundleDeleted, follow);
    // This event comes from the data services, not from the bundle, and may be absent. It reports
    // replacements anywhere, so OnDataSourceReplaced has to test whether they concern this
    // selector.
    if (ZSourceReplacedEvent* replaced = GraphDataServices().SourceReplacedEvent())
        FollowEvent(*replaced, this, &Self::OnDataSourceReplaced, follow);
    // m_measurementPart must have the same value on detaching as on attaching, or this delegate is
    // left behind.
    if (m_measurementPart)
        FollowEvent(m_bundle->InputUnitChanged, this, &Self::OnInputUnitChanged, follow);
}

void ZDataSelectorGraphicsItem::FollowSource(ZData::IDataSource* source, bool follow)
{
    if (!source)
        return;
    using Self = ZDataSelectorGraphicsItem;
    // The channel name shows while the source says so, whatever the measurement part: a
    // caption must not keep a qualifier the source dropped (a document would reopen without it).
    FollowEvent(source->Changed, this, &Self::OnSourceChanged, follow);
    // The early exit applies only to attaching. Detaching goes through the full list, so delegates
    // added while the measurement part was on are removed even if it has been switched off since.
    // This relies on RemoveDelegate accepting a delegate that was not added.
    if (follow && !m_measurementPart)
        return;
    FollowEvent(source->NameChanged, this, &Self::OnSourceNameChanged, follow);
    FollowEvent(source->UnitChanged, this, &Self::OnSourceUnitChanged, follow);
    if (auto* sensor = dynamic_cast<ZData::ISensorMeasurement*>(source)) {
        FollowEvent(sensor->HardwareAvailable, this, &Self::OnSensorConnected, follow);
        FollowEvent(sensor->HardwareUnavailable, this, &Self::OnSensorDisconnected, follow);
    }
}

// A null data set is accepted, so event handlers can pass the old set on without testing it.
void ZDataSelectorGraphicsItem::FollowDataSet(ZData::IDataInfo* set, bool follow)
{
    if (!set)
        return;
    using Self = ZDataSelectorGraphicsItem;
    FollowEvent(set->DataSetNameChanged, this, &Self::OnDataSetNameChanged, follow);
    FollowEvent(set->DataSymbolChanged, this, &Self::OnDataSymbolChanged, follow);
}

void ZDataSelectorGraphicsItem::SubscribeDataEvents()
{
    if (!m_bundle)
        return;
    FollowBundle(true);
    ZData::IDataSource* source = InputSource();
    FollowSource(source, true);
    // The data set is followed only where its name is the editable part and the input has a
    // source.
    if (m_dataSetPart && !m_measurementPart && source)
        FollowDataSet(InputDataSet(), true);
}

void ZDataSelectorGraphicsItem::UnsubscribeDataEvents()
{
    if (!m_bundle)
        return;
    FollowBundle(false);
    ZData::IDataSource* source = InputSource();
    FollowSource(source, false);
    if (m_dataSetPart && !(m_measurementPart && source) && InputReadsDataSet())
        FollowDataSet(InputDataSet(), false);
}

// The delegates are removed while m_bundle still points to the bundle being deleted; only then is
// it forgotten. An m_input of -1 also makes the request slots return early. The caption stays as
// it was.
void ZDataSelectorGraphicsItem::OnDataBundleDeleted(ZData::IDataBundle&,
                                                    ZData::ZDataBundleDeletedEventArgs&)
{
    UnsubscribeDataEvents();
    m_bundle = nullptr;
    m_input = -1;
}

void ZDataSelectorGraphicsItem::OnInputDataSetChanged(ZData::IDataBundle&,
                                                      ZData::ZInputDataSetChangedEventArgs& args)
{
    if (args.Input != m_input)
        return;
    // The old set is released before the part is tested, so it is let go even if the data set part
    // was switched off in the meantime.
    FollowDataSet(args.OldDataSet, false);
    if (!m_dataSetPart)
        return;
    ZData::IDataInfo* set = args.NewDataSet;
    if (!set) {
        ShowCaption(NoDataSetCaption());
        return;
    }
    FollowDataSet(set, true);
    // Convention 5 keeps the stored caption text when the data set changes.
    ShowCaption(m_namingConvention == 5 ? m_captionText : set->GetName());
}

void ZDataSelectorGraphicsItem::OnInputDataSourceChanged(
    ZData::IDataBundle&, ZData::ZInputDataSourceChangedEventArgs& args)
{
    if (args.Input != m_input)
        return;
    // The old source comes from the event, because InputSource() looks up what the input holds now
    // and may already give the new one.
    FollowSource(args.OldSource, false);
    ZData::IDataSource* source = args.NewSource;
    FollowSource(source, true);
    m_input = args.Input;
    // A new source brings its display options with it, unless the caption is free text (convention
    // 5) or source options are ignored. m_keepNamingConvention protects only the convention;
    // units, symbol and channel name are still taken over.
    if (m_namingConvention != 5 && source && !m_ignoreSourceOptions) {
        if (!m_keepNamingConvention)
            m_namingConvention = source->GetNamingConvention();
        m_showUnits = source->GetShowUnits();
        m_showMeasurementSymbol = source->GetShowMeasurementSymbol();
        m_showChannelName = source->GetQualifierFlag() && m_allowChannelName;
    }
    // With no new source, BuildCaption falls back to the stored caption text.
    ShowCaption(BuildCaption(source, m_showUnits, false));
}

void ZDataSelectorGraphicsItem::OnDataSetNameChanged(ZData::IDataInfo*,
                                                     ZData::ZDataSetNameChangedEventArgs& args)
{
    if (m_showDataSetName)
        m_textItem->setPlainText(args.newName);
    if (!m_multiLine)
        UpdateSize();
    Relayout();
}

void ZDataSelectorGraphicsItem::OnSourceNameChanged(ZData::IDataSource*,
                                                    ZData::ZNameChangedEventArgs& args)
{
    // Only a change of the name on show matters: under convention 2, a change of kind 1 leaves the
    // caption alone.
    if (args.nameKind == m_namingConvention)
        ShowCaption(BuildCaption(InputSource(), m_showUnits, false));
}

void ZDataSelectorGraphicsItem::OnSourceChanged(ZData::IDataSource* source)
{
    // A selector that takes none of the source's options keeps its own.
    const bool adopts = m_measurementPart || (m_namingConvention != 5 && !m_ignoreSourceOptions);
    // The source's qualifier flag counts only where this selector allows channel names; if either
    // is off, the channel name is hidden.
    if (source && adopts)
        m_showChannelName = source->GetQualifierFlag() && m_allowChannelName;
    ShowCaption(BuildCaption(InputSource(), m_showUnits, false));
}

void ZDataSelectorGraphicsItem::OnInputUnitChanged(ZData::IDataBundle&,
                                                   ZData::ZInputUnitChangedEventArgs& args)
{
    if (args.Input != m_input)
        return;
    ZData::IDataSource* source = InputSource();
    const qint32 unit = args.NewUnit;
    // Units are hidden for unit codes -1 and 0, for a unit without a name and for index
    // measurements. Otherwise the source's own setting decides, and a selector that ignores source
    // options keeps its present choice.
    if (unit == -1 || unit == 0 || InputUnitName().isEmpty() ||
        (source && source->GetSourceType() == DataSourceType::IndexMeasurement))
        m_showUnits = false;
    else if (source && !m_ignoreSourceOptions)
        m_showUnits = source->GetShowUnits();
    ShowCaption(BuildCaption(source, m_showUnits, false));
}

void ZDataSelectorGraphicsItem::OnSourceUnitChanged(ZData::IDataSource*,
                                                    ZData::ZUnitChangedEventArgs& args)
{
    // Unlike OnInputUnitChanged, this does not ask for the source's display setting: a named unit
    // other than -1 or 0 switches units on.
    m_showUnits = args.newUnit != -1 && args.newUnit != 0 && !InputUnitName().isEmpty();
    ShowCaption(BuildCaption(InputSource(), m_showUnits, false));
}

void ZDataSelectorGraphicsItem::OnSensorDisconnected(ZData::ISensorMeasurement*,
                                                     ZData::ZSensorMeasurementEventArgs&)
{
    // The caption text is unchanged; only the size is worked out again, as it is when the sensor
    // connects.
    UpdateSize();
}

void ZDataSelectorGraphicsItem::OnSensorConnected(ZData::ISensorMeasurement*,
                                                  ZData::ZSensorMeasurementEventArgs&)
{
    UpdateSize();
}

void ZDataSelectorGraphicsItem::OnDataSymbolChanged(ZData::IDataInfo*,
                                                    ZData::ZDataSymbolChangedEventArgs&)
{
    // The name text does not change with the symbol, so a repaint is enough.
    update();
}

void ZDataSelectorGraphicsItem::OnInputDataSourceReplaced(
    ZData::IDataBundle& bundle, ZData::ZInputDataSourceReplacedEventArgs& args)
{
    // Outside replace mode, or with no new source, this is an ordinary change of source. Events
    // for other inputs also take this path and are dropped by the input test there.
    if (!m_replaceMode || !args.NewSource || args.Input != m_input) {
        OnInputDataSourceChanged(bundle, args);
        return;
    }
    if (!m_bundle)
        return;
    IGraphDataServices& services = GraphDataServices();
    // Both sources are looked up again by id among the live ones. Without a live replacement no
    // signal is sent; a missing old source is tolerated.
    ZData::IDataSource* replacement = services.FindLiveDataSource(args.NewSource->GetEUID());
    ZData::IDataSource* old =
        args.OldSource ? services.FindLiveDataSource(args.OldSource->GetEUID()) : nullptr;
    if (!replacement || m_input < 0)
        return;
    ZDataToken token = replacement->GetDataToken();
    ZDataToken oldToken = old ? old->GetDataToken() : ZDataToken();
    // In replace mode the selector rebinds nothing itself; it only passes the two tokens on to its
    // listeners.
    emit ReplaceMeasurement(this, token, oldToken, args.Flag);
}

void ZDataSelectorGraphicsItem::OnDataSourceReplaced(ZData::IRepository&,
                                                     ZData::ZDataSourceReplacedEventArgs& args)
{
    if (!m_replaceMode)
        return;
    IGraphDataServices& services = GraphDataServices();
    ZData::IDataSource* replacement = services.FindLiveDataSource(args.newId);
    ZData::IDataSource* current = InputSource();
    // The repository-wide event is passed on only if this selector has a source and the
    // replacement's unit can be converted to that source's unit.
    if (replacement && m_input >= 0 && current &&
        UnitsAreConvertible(replacement->GetUnit(), current->GetUnit())) {
        ZDataToken token = replacement->GetDataToken();
        ZData::IDataSource* old = services.FindLiveDataSource(args.oldId);
        // When the old source is no longer live, a token is built from the id in the event, with
        // no data set, type 0 and unit -1, so listeners can still tell what was replaced.
        ZDataToken oldToken = old ? old->GetDataToken() : ZDataToken(args.oldId, QUuid(), 0, -1);
        emit ReplaceAddedMeasurement(this, token, oldToken, args.flag);
    }
    const QString oldId = args.oldId.toString();
    const QString newId = args.newId.toString();
    // The menu is brought up to date even if no signal was sent: the old id's entry is unchecked,
    // the new id's entry is checked and the others keep their state.
    for (QAction* action : m_menu->actions()) {
        const QString id = action->data().toString();
        if (id != oldId && id != newId)
            continue;
        // Blocked so that setting the check mark does not pass for a choice made by the user.
        const QSignalBlocker blocker(action);
        action->setChecked(id == newId);
    }
}

// --- Requests and write-back -------------------------------------------------------------------

void ZDataSelectorGraphicsItem::SlotChangeMeasurement(const QString& measurementID)
{
    if (!m_bundle || m_input < 0)
        return;
    // The menu entry carries only an id, and the source may have gone since the menu was built, so
    // it is looked up again.
    ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(QUuid(measurementID));
    if (!source)
        return;
    ZDataToken token = source->GetDataToken();
    // Only a request: m_bundle is untouched here, and the caption follows when the bundle reports
    // a changed source.
    emit UserRequestMeasurementChange(this, token);
}

void ZDataSelectorGraphicsItem::SlotChangeDataSet(const QString& datasetID)
{
    ZData::IDataSource* source = m_bundle && m_input >= 0 ? InputSource() : nullptr;
    if (!source)
        return;
    // Keeps the present source, its type and the input's unit, and puts in only the chosen data
    // set.
    ZDataToken token(source->GetEUID(), QUuid(datasetID), source->GetSourceType(),
                     m_bundle->GetInputUnit(m_input));
    emit UserRequestRunChange(this, token);
}

void ZDataSelectorGraphicsItem::SlotDataUnitChanged(int unit)
{
    emit UserRequestUnitChange(this, static_cast<ZData::UnitType::Enum>(unit));
}

void ZDataSelectorGraphicsItem::SlotAddMeasurement(const QString& measurementID)
{
    QAction* chosen = nullptr;
    // Finds the entry in the add submenu because its check mark tells whether the user is adding
    // or removing.
    for (QAction* action : m_addMenu->actions()) {
        if (action->data().toString() == measurementID)
            chosen = action;
    }
    ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(QUuid(measurementID));
    if (!chosen || !source)
        return;
    ZDataToken token = source->GetDataToken();
    // A checkable action has already toggled when its click is reported, so checked means add. The
    // state is read before the signals go out, so the action is not touched after listeners have
    // run.
    const bool checked = chosen->isChecked();
    if (checked)
        emit UserRequestAddMeasurement(this, token);
    else
        emit UserRequestRemoveMeasurement(this, token);
    // The main menu may list the same measurement; its check mark is matched to the add submenu,
    // with signals blocked so that no second request follows.
    for (QAction* action : m_menu->actions()) {
        if (action->data().toString() != measurementID)
            continue;
        const QSignalBlocker blocker(action);
        action->setChecked(checked);
    }
}

// Writes a typed name to the data set, but only where the data set part is editable. The caption
// is not set here; OnDataSetNameChanged does that when the set reports its new name.
void ZDataSelectorGraphicsItem::SlotDataSetNameChanged(ZDataSelectorGraphicsItem*, QString& newName)
{
    if (!m_bundle) {
        WarnSelector(__LINE__, QStringLiteral(" - Data Channel not set."));
        return;
    }
    if (!m_dataSetPart)
        return;
    ZData::IDataInfo* set = InputDataSet();
    if (!set) {
        WarnSelector(__LINE__, QStringLiteral(" - Failed to find data set from data bundle."));
        return;
    }
    set->SetName(newName);
}

void ZDataSelectorGraphicsItem::SlotDataMeasurementNameChanged(ZDataSelectorGraphicsItem*,
                                                               QString& newName,
                                                               ZData::NamingConventionID::Enum)
{
    if (!m_bundle) {
        WarnSelector(__LINE__, QStringLiteral(" - Data Channel not set."));
        return;
    }
    // An empty name is refused. The editor still holds the emptied text, so the caption is rebuilt
    // from the source to bring the old name back.
    if (newName.isEmpty()) {
        ShowCaption(BuildCaption(InputSource(), m_showUnits, false));
        return;
    }
    // The convention sent with the signal is not used; SetNameByConvention goes by the selector's
    // current one.
    if (m_measurementPart && InputSource())
        SetNameByConvention(newName);
}

void ZDataSelectorGraphicsItem::SlotDataMeasurementUnitNameChanged(ZDataSelectorGraphicsItem*,
                                                                   QString& newName)
{
    if (!m_bundle) {
        WarnSelector(__LINE__, QStringLiteral(" - Data Channel not set."));
        return;
    }
    ZData::IDataSource* source = InputSource();
    if (!source) {
        WarnSelector(__LINE__,
                     QStringLiteral(" - Failed to find data source from the data bundle."));
        return;
    }
    if (!m_measurementPart)
        return;
    // Clearing the unit text hides units. The flag is set before the write, so a caption rebuilt
    // by OnSourceChanged during that call already leaves the unit out.
    if (newName.isEmpty())
        m_showUnits = false;
    source->SetCustomUnit(newName, 0);
}

bool ZDataSelectorGraphicsItem::AcceptsDataToken(const ZDataToken& token) const
{
    // -1 means no restriction, and then even a token whose source is not live is accepted.
    // Otherwise the source must be live and match exactly: with 2 required, a source of generic
    // type 3 is refused.
    if (m_requiredGenericType == -1)
        return true;
    const ZData::IDataSource* source = GraphDataServices().FindLiveDataSource(token.EUID());
    return source && source->GetGenericType() == m_requiredGenericType;
}
