// The bundle's saved form: its settings as attributes of its element and one "BundleInput"
// child per input with the binding, tracking, number format, error options and adapters.
#include "data/bundles/data_bundle_base.h"

#include "data/bundles/data_input.h"
#include "data/bundles/offset_adapter.h"
#include "data/bundles/quick_calc_adapter.h"
#include "data/bundles/unit_converter_adapter.h"
#include "data/repository/data_repository.h"
#include "foundation/data_source_types.h"
#include "foundation/xml_helpers.h"

#include <QDomDocument>
#include <QDomElement>

namespace {

// Turns a bundle into XML and back, with the attribute names below as the contract between the two
// directions. Saving walks the inputs and, for each one, its chain of adapters from the input
// upstream. Loading creates no inputs: it matches each saved child by index to an input the bundle
// already has, binds that input, then lays tracking, format, errors and adapters over the binding.
// A whole-bundle load ends with a rebuild, while the single-input entry points do just the
// per-input part. Some attributes are read but not written here, and they win over their written
// counterparts.
const QString kAlignmentMode = QStringLiteral("BundleAlignmentMode");
const QString kGenericTokenMode = QStringLiteral("BundleGenericTokenMode");
const QString kBurstMode = QStringLiteral("BundleBurstMode");
const QString kTrackingMode = QStringLiteral("AllInputTrackingMode");
const QString kAllInputLocked = QStringLiteral("BundleAllInputLocked");
const QString kInputElement = QStringLiteral("BundleInput");
const QString kIndex = QStringLiteral("BundleIndex");
const QString kSourceId = QStringLiteral("BundleMeasID");
const QString kDataSetId = QStringLiteral("BundleDataSetID");
const QString kInputTracking = QStringLiteral("InputDataSetTrackingMode");
const QString kInputTrackLatest = QStringLiteral("InputTrackLatestDataSet");
const QString kDefaultFormat = QStringLiteral("InputUsingDefaultNumberFormat");
const QString kFormatter = QStringLiteral("InputNumberFormatter");
const QString kAccuracyType = QStringLiteral("AccuracyType");
const QString kMinAccuracy = QStringLiteral("MinAccuracy");
const QString kMaxAccuracy = QStringLiteral("MaxAccuracy");
const QString kMinErrorSet = QStringLiteral("MinErrorDataSetID");
const QString kMaxErrorSet = QStringLiteral("MaxErrorDataSetID");
const QString kGlobalAccuracy = QStringLiteral("UsingGlobalDefaultAccuracy");
const QString kAdapterElement = QStringLiteral("DataAdapter");
const QString kAdapterType = QStringLiteral("DataAdapterType");

// In this error mode the accuracy attributes hold the ids of the error columns' sources; in the
// other modes they hold numbers.
constexpr qint32 kSavedErrorColumnsMode = 3;

// "TRUE" and "1" are true; any other text, and no attribute, false.
bool ReadTruth(const QDomElement& element, const QString& name)
{
    // The match is exact, so "true" in lower case counts as false.
    const QString text = element.attribute(name);
    return text == QLatin1String("TRUE") || text == QLatin1String("1");
}

} // namespace

void ZDataBundle::Save(QDomElement& element) const
{
    element.setAttribute(kAlignmentMode, QString::number(m_alignmentMode));
    element.setAttribute(kGenericTokenMode, QString::number(m_genericTokenMode));
    element.setAttribute(kBurstMode, QString::number(m_burstMode));
    element.setAttribute(kTrackingMode, QString::number(m_allInputTrackingMode));
    QDomDocument document = element.ownerDocument();
    for (const auto& input : m_inputs) {
        QDomElement child = document.createElement(kInputElement);
        SaveInput(input.get(), child);
        element.appendChild(child);
    }
}

// An input without a matching child keeps its present state. Children are applied in document
// order, so of two with the same index the later one is applied over the earlier.
void ZDataBundle::Load(const QDomElement& element)
{
    // The previous flag is put back at the end instead of being cleared, so a caller that had
    // already suppressed events still has them suppressed afterwards.
    const bool suppressed = m_eventSuppression;
    m_eventSuppression = true;
    // Saved bundles always carry a mode of 1 to 3; anything else (a foreign document without
    // the attribute) would leave a bundle that never fills, and is read as unaligned.
    const quint32 alignment = element.attribute(kAlignmentMode).toUInt(nullptr, 10);
    m_alignmentMode = alignment >= 1 && alignment <= 3 ? qint32(alignment) : 1;
    m_genericTokenMode = XmlIntAttribute(element, kGenericTokenMode);
    m_burstMode = XmlIntAttribute(element, kBurstMode);
    // The locked attribute is tried first: "TRUE" gives mode 3 and any other text gives 0,
    // whatever the tracking attribute says. With neither attribute the current mode stays.
    if (element.hasAttribute(kAllInputLocked))
        m_allInputTrackingMode = ReadTruth(element, kAllInputLocked) ? 3 : 0;
    else if (element.hasAttribute(kTrackingMode))
        m_allInputTrackingMode = XmlIntAttribute(element, kTrackingMode);
    for (QDomElement child = element.firstChildElement(kInputElement); !child.isNull();
         child = child.nextSiblingElement(kInputElement)) {
        // A missing or unreadable index becomes 0. Being unsigned, it needs just the upper bound
        // test: with two inputs, index 2 is skipped.
        const quint32 index = child.attribute(kIndex).toUInt(nullptr, 10);
        if (index < quint32(m_inputs.size()))
            LoadInput(m_inputs[index].get(), child);
    }
    // The queue is emptied before the rebuild, so what is flushed comes from the rebuild and not
    // from the loading of single inputs. All of this runs while events are still suppressed.
    if (!m_frozen) {
        ClearChangeQueue();
        Rebuild(Loaded);
        FlushChanges();
    }
    m_eventSuppression = suppressed;
}

void ZDataBundle::SaveInputAt(int index, QDomElement& element) const
{
    if (const ZDataInput* input = InputAt(index))
        SaveInput(input, element);
}

void ZDataBundle::LoadInputAt(int index, const QDomElement& element)
{
    if (ZDataInput* input = InputAt(index))
        LoadInput(input, element);
}

void ZDataBundle::SaveInput(const ZDataInput* input, QDomElement& element) const
{
    if (!input)
        return;
    element.setAttribute(kIndex, QString::number(input->GetInputIndex()));
    QUuid sourceId;
    if (ZData::IDataSource* source = input->GetSource()) {
        sourceId = source->GetEUID();
        const ZDataRepository* repository = ZDataRepository::Instance();
        // For an independent source type the id comes from the bundle's token for this input, not
        // from the source itself. An input without a source is written with a null id.
        if (repository && IsIndependentSourceType(source->GetSourceType())) {
            ZDataToken token;
            GetInputDataToken(token, input->GetInputIndex());
            sourceId = token.EUID();
        }
    }
    element.setAttribute(kSourceId, sourceId.toString());
    const QUuid dataSetId = input->GetDataSet() ? input->GetDataSet()->GetDataSetID() : QUuid();
    element.setAttribute(kDataSetId, dataSetId.toString());
    element.setAttribute(kInputTracking, QString::number(input->GetTrackingMode()));
    XmlWriteBool(element, kDefaultFormat, input->UsesDefaultFormat());
    // Written even when the default format is in use; loading then ignores it and refreshes the
    // formatter instead.
    input->GetNumberFormatter().Save(element, kFormatter);
    const qint32 mode = input->GetErrorMode();
    element.setAttribute(kAccuracyType, QString::number(mode));
    // The mode decides what the two accuracy attributes mean, so loading has to set the mode
    // before it reads them.
    if (mode == kSavedErrorColumnsMode) {
        ZDataToken lower;
        ZDataToken upper;
        input->GetErrorToken(lower, ZDataInput::kLowerSide);
        input->GetErrorToken(upper, ZDataInput::kUpperSide);
        element.setAttribute(kMinAccuracy, lower.EUID().toString());
        element.setAttribute(kMaxAccuracy, upper.EUID().toString());
        element.setAttribute(kMinErrorSet, lower.DataSetID().toString());
        element.setAttribute(kMaxErrorSet, upper.DataSetID().toString());
    } else {
        // Seventeen significant digits bring a double back exactly: 0.1 is written as
        // 0.10000000000000001 and reads as the same value.
        element.setAttribute(
            kMinAccuracy, QString::number(input->GetErrorValue(ZDataInput::kLowerSide), 'g', 17));
        element.setAttribute(
            kMaxAccuracy, QString::number(input->GetErrorValue(ZDataInput::kUpperSide), 'g', 17));
    }
    XmlWriteBool(element, kGlobalAccuracy, input->UsesGlobalDefaultAccuracy());
    QDomDocument document = element.ownerDocument();
    for (const ZDataAdapter* adapter = input->GetUpstream(); adapter;
         adapter = adapter->GetUpstream()) {
        // Data set and constant adapters are left out. Other types are written, but loading acts
        // on unit converters, quick calculations and the two offset types and passes over the
        // rest.
        const qint32 type = adapter->GetAdapterType();
        if (type == ZDataAdapter::DataSetAdapterType || type == ZDataAdapter::ConstantAdapterType)
            continue;
        QDomElement child = document.createElement(kAdapterElement);
        child.setAttribute(kAdapterType, QString::number(type));
        adapter->Save(child);
        element.appendChild(child);
    }
}

void ZDataBundle::LoadInput(ZDataInput* input, const QDomElement& element)
{
    if (!input)
        return;
    const QUuid sourceId(element.attribute(kSourceId));
    const QUuid dataSetId(element.attribute(kDataSetId));
    const ZDataRepository* repository = ZDataRepository::Instance();
    ZData::IDataSource* source = repository ? repository->FindDataSource(sourceId) : nullptr;
    // Binding comes first because everything below is set on the bound input. Without a repository
    // the source is null, and the call is still made with the saved data set id.
    BindInput(input, source, dataSetId, true, false);

    if (element.hasAttribute(kInputTrackLatest))
        input->SetTrackingMode(ReadTruth(element, kInputTrackLatest) ? 3 : 0);
    else if (element.hasAttribute(kInputTracking))
        input->SetTrackingMode(XmlIntAttribute(element, kInputTracking));

    if (ReadTruth(element, kDefaultFormat)) {
        input->RefreshNumberFormatter();
    } else {
        ZNumberFormatter formatter;
        formatter.Load(element, kFormatter);
        input->SetNumberFormatter(formatter, false);
    }

    // The minimum stands for the whole group: without it, mode, values and error columns stay as
    // they are.
    if (element.hasAttribute(kMinAccuracy)) {
        input->SetErrorMode(XmlIntAttribute(element, kAccuracyType));
        // The branch follows the mode the input reports after the call, not the attribute's text.
        if (input->GetErrorMode() == kSavedErrorColumnsMode) {
            ZDataToken upper(QUuid(element.attribute(kMaxAccuracy)), QUuid(), 0, -1);
            ZDataToken lower(QUuid(element.attribute(kMinAccuracy)), QUuid(), 0, -1);
            // Without the saved set ids both tokens keep a null data set id. The minimum's
            // attribute vouches for both, as they are saved together.
            if (element.hasAttribute(kMinErrorSet)) {
                lower.SetDataSetID(QUuid(element.attribute(kMinErrorSet)));
                upper.SetDataSetID(QUuid(element.attribute(kMaxErrorSet)));
            }
            input->SetErrorToken(upper, ZDataInput::kUpperSide);
            input->SetErrorToken(lower, ZDataInput::kLowerSide);
        } else {
            // Text that is not a number reads as 0.
            input->SetErrorValue(ZDataInput::kLowerSide,
                                 element.attribute(kMinAccuracy).toDouble());
            input->SetErrorValue(ZDataInput::kUpperSide,
                                 element.attribute(kMaxAccuracy).toDouble());
        }
    }
    if (element.hasAttribute(kGlobalAccuracy))
        input->SetUsesGlobalDefaultAccuracy(ReadTruth(element, kGlobalAccuracy));

    for (QDomElement child = element.firstChildElement(kAdapterElement); !child.isNull();
         child = child.nextSiblingElement(kAdapterElement)) {
        const qint32 type = XmlIntAttribute(child, kAdapterType);
        if (type == ZDataAdapter::UnitConverterAdapterType) {
            // A temporary that serves to decode the element: just its target unit is used, and
            // SetUnitOfInput applies it to the input.
            ZUnitConverterAdapter saved;
            saved.Load(child);
            SetUnitOfInput(input, saved.GetUnitConversion()->GetToUnit());
        } else if (type == ZDataAdapter::QuickCalcAdapterType) {
            // A quick calculation already in the chain takes over the saved settings, so loading
            // twice does not stack a second one.
            auto* existing =
                dynamic_cast<ZQuickCalcAdapter*>(input->FindAdapterOfType(type, true));
            if (existing) {
                existing->Load(child);
                continue;
            }
            auto* added = new ZQuickCalcAdapter;
            added->Load(child);
            input->AddUpstreamAdapter(added);
            // No downstream neighbour means the chain did not take the adapter, so it is still
            // owned here and must be deleted.
            if (!added->GetDownstream())
                delete added;
        } else if (type == ZDataAdapter::OffsetAdapterType ||
                   type == ZDataAdapter::SecondOffsetAdapterType) {
            // The search uses the saved type, so an offset of one type does not receive the
            // settings of the other.
            auto* offset = dynamic_cast<ZAdapterOffset*>(input->FindAdapterOfType(type, true));
            if (offset) {
                offset->Load(child);
                continue;
            }
            // Made with the saved type, so that it is saved back as what it was.
            auto* added = new ZAdapterOffset(type, 0.0);
            added->Load(child);
            input->AddUpstreamAdapter(added);
            if (!added->GetDownstream())
                delete added;
        }
    }
}
