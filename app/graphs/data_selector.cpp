// The spectrometer data selector: the page's choice of tokens, the caption, and the click that
// requests the next measurement.
#include "app/graphs/data_selector.h"

#include "app/core/controller_interfaces.h"
#include "app/core/message_boxes.h"
#include "app/core/page_interfaces.h"
#include "app/core/page_kinds.h"
#include "app/core/page_services.h"
#include "data/bundles/data_bundle.h"
#include "data/repository/data_interfaces.h"
#include "foundation/data_source_types.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>

SpectrometerDataSelector::SpectrometerDataSelector(QGraphicsItem* parent, int option)
    : ZDataSelectorGraphicsItem(parent, option, true)
{
    setAcceptDrops(false);
}

SpectrometerDataSelector::~SpectrometerDataSelector() = default;

bool SpectrometerDataSelector::SetTokenPair(const ZDataToken& first, const ZDataToken& second)
{
    m_selectionMode = PairMode;
    m_tokens = {first, second};
    return true;
}

bool SpectrometerDataSelector::SetTokenList(const QVector<ZDataToken>& tokens)
{
    m_selectionMode = ListMode;
    m_tokens = tokens;
    return true;
}

bool SpectrometerDataSelector::ClearTokens()
{
    m_selectionMode = NoChoice;
    return true;
}

void SpectrometerDataSelector::ConnectMeasurementChange(QObject* receiver, const char* slot)
{
    connect(this, SIGNAL(UserRequestMeasurementChange(IDataSelector*, ZDataToken&)), receiver,
            slot);
}

bool SpectrometerDataSelector::GetOtherToken(const ZDataToken& token, ZDataToken& other)
{
    if (m_selectionMode != PairMode || m_tokens.size() < 2)
        return false;
    if (token == m_tokens[0]) {
        other = m_tokens[1];
        return true;
    }
    if (token == m_tokens[1]) {
        other = m_tokens[0];
        return true;
    }
    return false;
}

bool SpectrometerDataSelector::IsTokenEmpty(int index)
{
    return index >= 0 && index < m_tokens.size() && m_tokens[index].EUID().isNull();
}

bool SpectrometerDataSelector::SetToken(int index, const ZDataToken& token)
{
    if (index < 0 || index >= m_tokens.size())
        return false;
    m_tokens[index] = token;
    return true;
}

void SpectrometerDataSelector::RefreshCaption()
{
    QString caption;
    if (ZData::IDataSource* source = m_bundle ? InputSource() : nullptr) {
        if (IsCalculationSourceType(source->GetSourceType()))
            SetNamingConvention(1);
        caption = GetDisplayName(source);
    } else {
        caption = DefaultCaption();
    }
    SetText(caption);
    UpdateSize();
}

void SpectrometerDataSelector::UnsubscribeDataEvents()
{
    ZDataSelectorGraphicsItem::UnsubscribeDataEvents();
    if (m_bundle)
        m_bundle->InputAdapterChanged.RemoveDelegate(
            this, &SpectrometerDataSelector::OnInputAdapterChanged);
}

void SpectrometerDataSelector::SubscribeDataEvents()
{
    ZDataSelectorGraphicsItem::SubscribeDataEvents();
    if (m_bundle) {
        m_bundle->InputAdapterChanged.RemoveDelegate(
            this, &SpectrometerDataSelector::OnInputAdapterChanged);
        m_bundle->InputAdapterChanged.AddDelegate(this,
                                                  &SpectrometerDataSelector::OnInputAdapterChanged);
    }
}

void SpectrometerDataSelector::OnInputAdapterChanged(ZData::IDataBundle&,
                                                     ZData::ZInputAdapterChangedEventArgs& args)
{
    if (args.Input != m_input || args.AdapterType != QuickCalculationAdapter)
        return;
    if (ZData::IDataSource* source = m_bundle ? InputSource() : nullptr)
        SetText(GetDisplayName(source));
}

int SpectrometerDataSelector::MultiLineTextFlags() const
{
    return Qt::TextWordWrap;
}

QString SpectrometerDataSelector::DefaultCaption() const
{
    return m_defaultCaption.isEmpty() ? ZDataSelectorGraphicsItem::DefaultCaption()
                                      : m_defaultCaption;
}

void SpectrometerDataSelector::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (m_selectionMode == HeaderMode) {
        ZDataSelectorGraphicsItem::hoverMoveEvent(event);
        return;
    }
    if (m_passive) {
        event->ignore();
        return;
    }
    const int part = TextLineRect().contains(event->pos()) ? MeasurementPart : NoPart;
    if (part == MeasurementPart) {
        setCursor(Qt::PointingHandCursor);
    } else {
        const QGraphicsWidget* parent = parentWidget();
        setCursor(parent ? parent->cursor() : QCursor(Qt::ArrowCursor));
    }
    if (part != m_hoveredPart) {
        m_hoveredPart = part;
        update();
    }
}

void SpectrometerDataSelector::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    switch (m_selectionMode) {
    case NoChoice:
        QGraphicsItem::mousePressEvent(event);
        return;
    case HeaderMode:
        // The run-name part of a header's caption is edited in place.
        if (m_hoveredPart == DataSetPart && !m_passive) {
            SetDataSetNameEditable(true);
            EditTriggered(false);
        }
        break;
    default:
        break;
    }
    // The release decides; the press is taken so that the release comes here.
    event->accept();
}

void SpectrometerDataSelector::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_bundle || m_input < 0 || m_input >= m_bundle->GetInputCount() ||
        (m_selectionMode != PairMode && m_selectionMode != ListMode)) {
        QGraphicsItem::mouseReleaseEvent(event);
        return;
    }
    ZDataToken current;
    m_bundle->GetInputToken(current, m_input);
    if (m_selectionMode == PairMode) {
        if (m_tokens.size() < 2)
            return;
        if (current.EUID() == m_tokens[0].EUID())
            SwitchToToken(0, 1, current);
        else
            SwitchToToken(1, 0, current);
        return;
    }
    if (m_tokens.isEmpty())
        return;
    for (int index = 0; index < m_tokens.size(); ++index) {
        if (m_tokens[index].EUID() == current.EUID()) {
            SwitchToToken(index, index + 1 < m_tokens.size() ? index + 1 : 0, current);
            return;
        }
    }
    SwitchToToken(-1, 0, current);
}

void SpectrometerDataSelector::SwitchToToken(int current, int next, const ZDataToken& currentToken)
{
    ZDataToken newToken = m_tokens[next];
    WarnOfDefaultSlopeIntercept(newToken);
    if (current == next)
        return;
    if (newToken.SourceType() != currentToken.SourceType())
        emit SignalTokenSourceTypeChange(newToken);
    emit UserRequestMeasurementChange(this, newToken);
    PageServices::MarkExperimentModified();
}

void SpectrometerDataSelector::WarnOfDefaultSlopeIntercept(const ZDataToken& newToken)
{
    if (newToken.SourceType() == DataSourceType::SensorMeasurement)
        return;
    ISpectrometerPageOwner* owner = PageServices::PageOwner();
    ISpectrometerPage* page = owner ? owner->GetCurrentPage() : nullptr;
    ZData::ZRunNumber run = 0;
    // Only a page that calculates concentrations from the solution's line uses a default one.
    if (!page || !PageKind::Of(page->GetPageType()).CalculatesConcentrations() ||
        !page->GetSelectedRun(run))
        return;
    IPageController* controller = PageServices::Controller();
    double slope = 0.0;
    double intercept = 0.0;
    SpectrometerTypes::SlopeInterceptSource source = SpectrometerTypes::NoSlopeIntercept;
    const bool known =
        controller && controller->GetSolutionRunSlopeAndIntercept(run, slope, intercept, source);
    if (known && source != SpectrometerTypes::NoSlopeIntercept)
        return;
    SpectrometerWarningBox(ZResourceManager::GetString(
                               STR_WARNING_PROMPT_SLOPE_INTERCEPT_NOT_SET_FOR_CONCENTRATION_DATA),
                           PageServices::PromptParent(), false)
        .exec();
}

void SpectrometerDataSelector::EditingFinished()
{
    if (!IsEditing())
        return;
    ZDataSelectorGraphicsItem::EditingFinished();
    EndInPlaceEdit(false);
}

void SpectrometerDataSelector::EditingCanceled()
{
    if (!IsEditing())
        return;
    ZDataSelectorGraphicsItem::EditingCanceled();
    EndInPlaceEdit(true);
}

void SpectrometerDataSelector::EndInPlaceEdit(bool showUnitsAgain)
{
    SetDataSetNameEditable(false);
    if (showUnitsAgain || !ShowsUnits())
        SetShowUnits(true);
}
