// The model range measurement: its grid, rebuilt from the bound expression in place so that the
// range data set keeps its identifier and its subscribers.
#include "data/measurements/model_range_measurement.h"

#include "data/repository/calculation_expression.h"
#include "data/repository/data_default_texts.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/number_formatter.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Turns the range held by a calculation expression into one data set made of a computed grid and a
// matching index column. Binding an expression, updating from it or a change of its settings leads
// to one of the range setters, which builds both columns and passes them to SetRangeStorages. That
// method refills the set known by m_rangeSetId, or creates it the first time. Saving writes only
// attributes, so loading puts a placeholder grid under the saved identifier until an expression
// supplies the real range. The expression is not owned, only subscribed to.
const QString kRangeDataGroupAttribute = QStringLiteral("DataGroup");
const QString kRangeAttributesElement = QStringLiteral("DataSetAttributes");

// An index column as long as the grid it numbers.
std::unique_ptr<IDataStorage> IndexFor(const IDataStorage& grid)
{
    std::unique_ptr<IDataStorage> index = ZStorageFactory::CreateIndexCache();
    const quint32 count = grid.GetCount();
    // Writing the last row alone sets the length: a grid of 11 rows gets the value 10 at index 10.
    // An empty grid is skipped because count - 1 would wrap around to the largest quint32.
    if (count > 0)
        index->InsertValue(count - 1, ZDataValue(double(count - 1)));
    return index;
}

} // namespace

ZModelRangeMeasurement::ZModelRangeMeasurement(const QUuid& euid)
    : ZMeasurementWithFace(euid), m_rangeSetId(QUuid::createUuid())
{
    SetDataGroup(DataGroup::NaturalIndependent);
    NumberFormatter().SetFixedDecimals(2);
}

ZModelRangeMeasurement::~ZModelRangeMeasurement()
{
    // The expression holds a delegate to this object and would call into a destroyed one if it
    // stayed subscribed. A bound expression must therefore still exist at this point, or have been
    // unbound with SetExpression(nullptr).
    if (m_expression)
        m_expression->changedEvent.RemoveDelegate(this,
                                                  &ZModelRangeMeasurement::OnExpressionChanged);
    DeleteDataSetsOnDestruction();
    AnnounceDestruction();
}

void ZModelRangeMeasurement::SetRangeBySteps(double begin, double end, quint32 steps)
{
    std::unique_ptr<IDataStorage> grid = ZStorageFactory::CreateModelRangeCache(begin, end, steps);
    m_byIncrement = false;
    // The index is built in a statement of its own, before the grid is moved. Inside the call
    // below, the order of evaluating the arguments would not be guaranteed, and IndexFor could
    // meet a grid already moved from.
    std::unique_ptr<IDataStorage> index = IndexFor(*grid);
    SetRangeStorages(std::move(index), std::move(grid));
}

void ZModelRangeMeasurement::SetRangeByIncrement(double begin, double end, double increment)
{
    std::unique_ptr<IDataStorage> grid =
        ZStorageFactory::CreateModelRangeCacheByIncrement(begin, end, increment);
    m_byIncrement = true;
    std::unique_ptr<IDataStorage> index = IndexFor(*grid);
    SetRangeStorages(std::move(index), std::move(grid));
}

void ZModelRangeMeasurement::SetRange(double begin, double end)
{
    std::unique_ptr<IDataStorage> grid = ZStorageFactory::CreateModelRangeCache(begin, end, 0);
    m_byIncrement = false;
    std::unique_ptr<IDataStorage> index = IndexFor(*grid);
    SetRangeStorages(std::move(index), std::move(grid));
}

void ZModelRangeMeasurement::SetRangeStorages(std::unique_ptr<IDataStorage> index,
                                              std::unique_ptr<IDataStorage> grid)
{
    if (!index || !grid)
        return;
    // An existing set keeps its identity and only has its columns exchanged. Note the argument
    // order: ReplaceLastSegment takes the grid first, whereas the ZDataSet constructor takes the
    // index first.
    if (ZDataSet* existing = GetDataSet(m_rangeSetId)) {
        existing->ReplaceLastSegment(std::move(grid), std::move(index));
        return;
    }
    auto set = std::make_unique<ZDataSet>(m_rangeSetId, m_rangeGroupNumber, GetDataGroupKind(),
                                          true, 2, std::move(index), std::move(grid), this);
    set->SetName(ZDataDefaultTexts::Text(ZDataDefaultTexts::Range));
    AddDataSet(std::move(set));
}

void ZModelRangeMeasurement::UpdateFromExpression()
{
    if (!m_expression)
        return;
    bool evaluatedModel = false;
    bool secondFlag = false;
    m_expression->GetModelRangeFlags(evaluatedModel, secondFlag);
    bool byIncrement = false;
    double begin = 0.0;
    double end = 0.0;
    double increment = 0.0;
    int steps = 0;
    // Without a usable range the present grid stays as it was.
    if (!m_expression->GetModelRange(byIncrement, begin, end, increment, steps))
        return;
    // An evaluated model needs only the single value at end, and the current data set is left
    // unchanged in this case.
    if (evaluatedModel) {
        SetRange(begin, end);
        return;
    }
    // A negative step count is raised to 0 before the cast, since -1 would otherwise become
    // 4294967295 steps.
    if (byIncrement)
        SetRangeByIncrement(begin, end, increment);
    else
        SetRangeBySteps(begin, end, quint32(steps < 0 ? 0 : steps));
    SetCurrentDataSet(GetDataSet(m_rangeSetId));
}

// Both flags are ignored. Passing the same expression again still rebuilds the grid and raises the
// events; passing null unsubscribes and keeps the last grid.
void ZModelRangeMeasurement::SetExpression(ZCalculationSupport::ICalculationExpression* expression,
                                           bool, bool)
{
    // The subscription moves only when the expression really changes, so binding the same one
    // twice does not add a second delegate.
    if (expression != m_expression) {
        if (m_expression)
            m_expression->changedEvent.RemoveDelegate(this,
                                                      &ZModelRangeMeasurement::OnExpressionChanged);
        m_expression = expression;
        if (m_expression)
            m_expression->changedEvent.AddDelegate(this,
                                                   &ZModelRangeMeasurement::OnExpressionChanged);
    }
    UpdateFromExpression();
    if (m_expression) {
        // Works on a copy, so the measurement's own formatter changes only if the expression has a
        // suggestion.
        ZNumberFormatter formatter = GetNumberFormatter();
        if (m_expression->SuggestFormatter(formatter))
            AssignNumberFormatter(formatter);
    }
    if (ExpressionAssigned.Count() > 0)
        ExpressionAssigned.Raise(this);
    if (CalculationAssigned.Count() > 0)
        CalculationAssigned.Raise(this);
}

void ZModelRangeMeasurement::OnExpressionChanged(
    ZCalculationSupport::ICalculationExpression* expression,
    ZCalculationSupport::ZExpressionChangedEventArgs& args)
{
    if (args.reason != ZCalculationSupport::ZExpressionChangedEventArgs::kSettingsApplied ||
        !expression)
        return;
    bool byIncrement = false;
    double begin = 0.0;
    double end = 0.0;
    double increment = 0.0;
    int steps = 0;
    // The grid is rebuilt here only when the expression has switched between steps and increment.
    // If the mode is the same, new bounds take effect through UpdateFromExpression instead.
    if (!expression->GetModelRange(byIncrement, begin, end, increment, steps) ||
        byIncrement == m_byIncrement)
        return;
    if (byIncrement)
        SetRangeByIncrement(begin, end, increment);
    else
        SetRangeBySteps(begin, end, quint32(steps < 0 ? 0 : steps));
    SetCurrentDataSet(GetDataSet(m_rangeSetId));
}

// Unusable only while a bound expression reports an evaluated model; with no expression, or when
// the flags cannot be read, the measurement counts as usable.
bool ZModelRangeMeasurement::IsUsable() const
{
    bool evaluatedModel = false;
    bool secondFlag = false;
    return !(m_expression && m_expression->GetModelRangeFlags(evaluatedModel, secondFlag) &&
             evaluatedModel);
}

ZData::IDataSource* ZModelRangeMeasurement::AnnounceTypeChange(const QUuid& replacementId,
                                                               qint32 newType)
{
    return AnnounceReplacementTypeChange(*this, replacementId, newType);
}

void ZModelRangeMeasurement::RaiseExpressionChanged()
{
    if (ExpressionChanged.Count() > 0)
        ExpressionChanged.Raise(this);
}

void ZModelRangeMeasurement::DeleteDataSet(const QUuid& id, bool)
{
    ZDataMeasurement::DeleteDataSet(id, false);
}

void ZModelRangeMeasurement::Save(QDomElement& element) const
{
    ZDataSource::Save(element);
    element.setAttribute(kRangeDataGroupAttribute, GetDataGroupKind());
    // Without a range set no child element is written, and Load then ends without creating a set.
    if (const ZDataSet* set = GetDataSet(m_rangeSetId)) {
        QDomElement child = element.ownerDocument().createElement(kRangeAttributesElement);
        set->SaveAttributes(child);
        element.appendChild(child);
    }
}

void ZModelRangeMeasurement::Load(const QDomElement& element)
{
    ZDataSource::Load(element);
    // The group has to be set before the set is built below, because the constructor receives it
    // from GetDataGroupKind. A missing attribute reads as 0.
    SetDataGroup(element.attribute(kRangeDataGroupAttribute).toInt());
    DeleteAllDataSets();
    const QDomElement attributes = element.firstChildElement(kRangeAttributesElement);
    if (attributes.isNull())
        return;
    // The grid itself comes back when the expression is bound again.
    std::unique_ptr<IDataStorage> grid =
        ZStorageFactory::CreateModelRangeCacheByIncrement(0.0, 10.0, 1.0);
    // The placeholder grid and its empty index need not match, as SetRangeStorages later replaces
    // both together.
    auto set =
        std::make_unique<ZDataSet>(m_rangeSetId, m_rangeGroupNumber, GetDataGroupKind(), true, 2,
                                   ZStorageFactory::CreateIndexCache(), std::move(grid), this);
    set->LoadAttributes(attributes);
    const QUuid loadedId = set->GetDataSetID();
    // A set without an identifier could never be found again.
    if (loadedId.isNull())
        return;
    // Taking over the saved identifier lets the next range update find this set and refill it
    // instead of adding a second one. It is read before the set is moved into the measurement.
    m_rangeSetId = loadedId;
    m_rangeGroupNumber = set->GetDataGroupNumber();
    AddDataSet(std::move(set));
}
