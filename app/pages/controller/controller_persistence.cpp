// The "Controller" element of the workspace: the ids through which the controller finds its data
// again, the page and tab in use, the calibration's integration time, the next run colour, which
// spectrometer was used, and four maps.
#include "app/pages/controller/spectrometer_controller.h"

#include "app/pages/controller/run_setting_ranges.h"
#include "data/repository/data_measurement_face.h"
#include "data/repository/data_repository.h"
#include "data/repository/parameter_manager.h"
#include "foundation/document_read_notes.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/xml_helpers.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_spectrometer_settings.h"

#include <QDomDocument>
#include <QDebug>
#include <QDomElement>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

const QString kControllerElement = QStringLiteral("Controller");

// The attribute of each run-parameter id, in the order of the parameters.
const char* const kParameterAttributes[SpectrometerController::RunParameterCount] = {
    "MeasurementTypeID", "RunTypeID",     "RunNumberID",     "SolnRunNumberID",   "ConcRunNumberID",
    "ConcGroupNumberID", "WavelengthID",  "WavelengthStrID", "IntegrationTimeID", "NumScansToAvgID",
    "SmoothAmountID",    "SGSmoothingID", "SGSmoothLockID",  "BandwidthID"};

// The attributes of one set of axis limits, followed by the set's number (1 or 2).
const char* const kAxisLimitAttributes[] = {"GraphAxisScalesXMin", "GraphAxisScalesXMax",
                                            "GraphAxisScalesYMin", "GraphAxisScalesYMax"};

QString Attribute(const char* name)
{
    return QString::fromLatin1(name);
}

QString UuidText(const QUuid& id)
{
    return id.toString();
}

QString RealText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A missing or malformed id reads as the null id.
QUuid UuidAttribute(const QDomElement& element, const QString& name)
{
    return QUuid(element.attribute(name));
}

QDomElement AppendChild(QDomNode& parent, const QString& name)
{
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}

} // namespace

void SpectrometerController::Save(QDomElement& element) const
{
    m_experimentModified = false;
    QDomElement controller = element.ownerDocument().createElement(kControllerElement);
    element.appendChild(controller);

    controller.setAttribute(QStringLiteral("LastCalIntgrnTime"),
                            QString::number(m_lastCalIntgrnTime));
    controller.setAttribute(QStringLiteral("NextRunColorIndex"),
                            QString::number(m_nextRunColorIndex));
    controller.setAttribute(QStringLiteral("ConcentrationID"), UuidText(m_concentrationID));
    controller.setAttribute(QStringLiteral("UnknownConcentrationID"),
                            UuidText(m_unknownConcentrationID));
    controller.setAttribute(QStringLiteral("IntensityAbsorbanceID"),
                            UuidText(m_intensityAbsorbanceID));
    controller.setAttribute(QStringLiteral("UnknownAbsorbanceID"), UuidText(m_unknownAbsorbanceID));
    controller.setAttribute(QStringLiteral("UnknownTransmittanceID"),
                            UuidText(m_unknownTransmittanceID));
    for (int index = 0; index < RunParameterCount; ++index)
        controller.setAttribute(Attribute(kParameterAttributes[index]),
                                UuidText(m_runParameters[index]));
    controller.setAttribute(QStringLiteral("CurrentPage"), QString::number(m_currentPage));
    controller.setAttribute(QStringLiteral("CurrentTab"), QString::number(m_currentTab));
    controller.setAttribute(QStringLiteral("XCSettings1ID"), QString::number(m_xcSettings1ID));
    controller.setAttribute(QStringLiteral("XCSettings2ID"), QString::number(m_xcSettings2ID));
    controller.setAttribute(QStringLiteral("XCSettings3ID"), QString::number(m_xcSettings3ID));
    controller.setAttribute(QStringLiteral("OrigSpecDevID"), QString::number(m_origSpecDevID));
    controller.setAttribute(QStringLiteral("RecentSpecDevID"),
                            QString::number(m_spectrometer ? m_spectrometer->GetKind() : 0));
    controller.setAttribute(QStringLiteral("RecentSpecDevName"), GetInterfaceName(m_spectrometer));
    if (m_spectrometerSettings)
        controller.setAttribute(QStringLiteral("RecentWavelengthOffset"),
                                RealText(m_spectrometerSettings->GetWavelengthOffset()));
    if (m_recordedSpecDevID != 0) {
        controller.setAttribute(QStringLiteral("RecordedSpecDevID"),
                                QString::number(m_recordedSpecDevID));
        controller.setAttribute(QStringLiteral("RecordedSpecDevName"), m_recordedSpecDevName);
    }

    SaveRefSpectraIDMap(controller);
    SaveSolutionRunInfoMap(controller);
    SaveLinearFitShownMap(controller);
    SaveGraphAxisScalesMap(controller);
}

QSet<quint32> SpectrometerController::SettingsIdsNamedIn(const QDomElement& workspace)
{
    const QDomElement controller = workspace.firstChildElement(kControllerElement);
    QSet<quint32> ids;
    for (const char* name : {"XCSettings1ID", "XCSettings2ID", "XCSettings3ID"})
        ids.insert(XmlUnsignedAttribute(controller, QLatin1String(name)));
    ids.remove(0);
    return ids;
}

void SpectrometerController::Load(const QDomElement& element)
{
    const QDomElement controller = element.firstChildElement(kControllerElement);
    if (controller.isNull())
        return;
    SubscribeExperimentState();

    m_lastCalIntgrnTime = XmlUnsignedAttribute(controller, QStringLiteral("LastCalIntgrnTime"));
    m_nextRunColorIndex = XmlIntAttribute(controller, QStringLiteral("NextRunColorIndex"));
    m_concentrationID = UuidAttribute(controller, QStringLiteral("ConcentrationID"));
    m_unknownConcentrationID = UuidAttribute(controller, QStringLiteral("UnknownConcentrationID"));
    m_intensityAbsorbanceID = UuidAttribute(controller, QStringLiteral("IntensityAbsorbanceID"));
    m_unknownAbsorbanceID = UuidAttribute(controller, QStringLiteral("UnknownAbsorbanceID"));
    m_unknownTransmittanceID = UuidAttribute(controller, QStringLiteral("UnknownTransmittanceID"));
    if (IsOpening() && IsDocumentInAnotherLanguage())
        RenameOwnSourcesForLanguage();
    if (ZData::IDataMeasurement* known = FindMeasurement(m_concentrationID))
        known->UnitChanged.AddDelegate(this, &SpectrometerController::OnConcentrationUnitChanged);

    ZData::IDataParameterControl* parameters = Parameters();
    for (int index = 0; index < RunParameterCount; ++index) {
        const QString name = Attribute(kParameterAttributes[index]);
        const bool addedLater =
            index == WavelengthStrParam || index == SGSmoothingParam || index == SGSmoothLockParam;
        if (controller.hasAttribute(name) || !addedLater) {
            m_runParameters[index] = UuidAttribute(controller, name);
            continue;
        }
        // Documents of older versions lack these three: they get them now.
        m_runParameters[index] = QUuid::createUuid();
        if (parameters)
            parameters->AddParameter(m_runParameters[index], RunParameterName(RunParameter(index)),
                                     1);
    }

    const int page = XmlIntAttribute(controller, QStringLiteral("CurrentPage"));
    const int tab = XmlIntAttribute(controller, QStringLiteral("CurrentTab"));
    if (page >= SpectrometerTypes::AnalyzeSolutionPage && page <= SpectrometerTypes::TimePage &&
        tab >= SpectrometerTypes::AbsorbanceTransmittanceTab &&
        tab <= SpectrometerTypes::Fluorescence500Tab) {
        m_currentPage = page;
        m_currentTab = tab;
    } else if (page == SpectrometerTypes::AnalyzeLightPage && tab == SpectrometerTypes::NoTab) {
        m_currentPage = page;
        m_currentTab = tab;
    } else {
        m_currentPage = SpectrometerTypes::AnalyzeSolutionPage;
        m_currentTab = SpectrometerTypes::AbsorbanceTransmittanceTab;
    }
    UpdateLightSources();

    m_xcSettings1ID = XmlUnsignedAttribute(controller, QStringLiteral("XCSettings1ID"));
    m_xcSettings2ID = XmlUnsignedAttribute(controller, QStringLiteral("XCSettings2ID"));
    m_xcSettings3ID = XmlUnsignedAttribute(controller, QStringLiteral("XCSettings3ID"));
    m_origSpecDevID = XmlIntAttribute(controller, QStringLiteral("OrigSpecDevID"));
    if (controller.hasAttribute(QStringLiteral("RecentSpecDevName")))
        m_recentSpecDevName = controller.attribute(QStringLiteral("RecentSpecDevName"));
    if (controller.hasAttribute(QStringLiteral("RecordedSpecDevID"))) {
        m_recordedSpecDevID = XmlIntAttribute(controller, QStringLiteral("RecordedSpecDevID"));
        m_recordedSpecDevName = controller.attribute(QStringLiteral("RecordedSpecDevName"));
    }
    // The offset reaches the device as the calibration tool could have set it; one that is no
    // number leaves the device's own.
    bool offsetRead = false;
    const double offset =
        controller.attribute(QStringLiteral("RecentWavelengthOffset")).toDouble(&offsetRead);
    // An infinity, NaN or a number past the largest (which reads as an infinity, not ok) is a
    // damaged number the open tells of.
    if (!std::isfinite(offset)) {
        qDebug().noquote() << QStringLiteral("RecentWavelengthOffset=\"%1\" refused: not a "
                                             "finite number")
                                  .arg(controller.attribute(QStringLiteral("RecentWavelengthOffset")));
        DocumentReadNotes::NoteValuesNotFinite();
    }
    if (offsetRead && std::isfinite(offset) && m_spectrometerSettings)
        m_spectrometerSettings->SetWavelengthOffset(std::clamp(
            offset, -RunSettingRanges::LargestOffsetNm, RunSettingRanges::LargestOffsetNm));
    m_experimentModified = false;

    LoadRefSpectraIDMap(controller);
    LoadSolutionRunInfoMap(controller);
    LoadLinearFitShownMap(controller);
    LoadGraphAxisScalesMap(controller);
}

void SpectrometerController::RenameOwnSourcesForLanguage()
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return;
    auto text = [](int id) { return ZResourceManager::GetString(id); };
    const QString concentration = text(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME);
    const QString symbol = text(STR__DATA_SOURCE_KNOWN_CONCENTRATION_SYMBOL_NAME);
    ZData::IDataSource* known =
        m_concentrationID.isNull() ? nullptr : repository->FindDataSource(m_concentrationID);
    const QString unit = known ? known->GetUnitName() : QString();
    for (const QUuid& id : {m_concentrationID, m_unknownConcentrationID}) {
        ZData::IDataSource* source = id.isNull() ? nullptr : repository->FindDataSource(id);
        if (!source)
            continue;
        source->SetLongName(concentration);
        source->SetShortName(concentration);
        source->SetSymbolName(symbol);
        if (!unit.isEmpty())
            source->SetCustomUnit(unit, 0);
    }
    const QString unknown = text(STR_REPOSITORY_UNKNOWN_MEASUREMENT_LONG_NAME_FORMAT);
    const struct {
        QUuid id;
        int measured;
        int shortName;
    } copies[] = {
        {m_intensityAbsorbanceID, STR_DATA_SOURCE_FLUORESCENCE_DISPLAY_NAME,
         STR_DATA_SOURCE_INTENSITY_DISPLAY_NAME},
        {m_unknownAbsorbanceID, STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME,
         STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME},
        {m_unknownTransmittanceID, STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME,
         STR_DATA_SOURCE_TRANSMITTANCE_DISPLAY_NAME},
    };
    for (const auto& copy : copies) {
        ZData::IDataSource* source =
            copy.id.isNull() ? nullptr : repository->FindDataSource(copy.id);
        if (!source)
            continue;
        source->SetLongName(unknown.arg(text(copy.measured)));
        source->SetShortName(text(copy.shortName));
    }
}

// ---- the maps ----

void SpectrometerController::SaveRefSpectraIDMap(QDomNode& controller) const
{
    if (m_refSpectraIDMap.isEmpty())
        return;
    QDomElement map = AppendChild(controller, QStringLiteral("RefSpectraIDMap"));
    map.setAttribute(QStringLiteral("RefSpectraSrcID"), UuidText(m_refSpectraSrcID));
    for (auto it = m_refSpectraIDMap.cbegin(); it != m_refSpectraIDMap.cend(); ++it) {
        QDomElement entry = AppendChild(map, QStringLiteral("RefSpectraMapElement"));
        entry.setAttribute(QStringLiteral("RefSpectraType"), QString::number(it.key()));
        entry.setAttribute(QStringLiteral("RefSpectraSetID"), UuidText(it.value()));
    }
}

void SpectrometerController::LoadRefSpectraIDMap(const QDomNode& controller)
{
    // Radon has no emission lines to show; nitrogen came later than the other elements.
    constexpr int kRadon = 5;
    constexpr int kNitrogen = 9;
    const QDomElement map = controller.firstChildElement(QStringLiteral("RefSpectraIDMap"));
    if (map.isNull()) {
        AddNitrogenReferenceSpectrum(m_refSpectraSrcID);
        return;
    }
    m_refSpectraSrcID = UuidAttribute(map, QStringLiteral("RefSpectraSrcID"));
    bool hasNitrogen = false;
    for (QDomElement entry = map.firstChildElement(QStringLiteral("RefSpectraMapElement"));
         !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("RefSpectraMapElement"))) {
        const int code = XmlIntAttribute(entry, QStringLiteral("RefSpectraType"));
        if (code == kRadon)
            continue;
        m_refSpectraIDMap.insert(code, UuidAttribute(entry, QStringLiteral("RefSpectraSetID")));
        hasNitrogen = hasNitrogen || code == kNitrogen;
    }
    if (!hasNitrogen)
        AddNitrogenReferenceSpectrum(m_refSpectraSrcID);
}

void SpectrometerController::SaveSolutionRunInfoMap(QDomNode& controller) const
{
    if (m_solutionRunInfoMap.isEmpty())
        return;
    QDomElement map = AppendChild(controller, QStringLiteral("SolutionRunInfoMap"));
    for (auto it = m_solutionRunInfoMap.cbegin(); it != m_solutionRunInfoMap.cend(); ++it) {
        QDomElement info = AppendChild(map, QStringLiteral("SolutionRunInfo"));
        info.setAttribute(QStringLiteral("RunNumber"), QString::number(it.key()));
        info.setAttribute(QStringLiteral("Slope"), RealText(it->slope));
        info.setAttribute(QStringLiteral("Intercept"), RealText(it->intercept));
        info.setAttribute(QStringLiteral("Source"), QString::number(it->source));
        for (auto calc = it->calculations.cbegin(); calc != it->calculations.cend(); ++calc) {
            QDomElement entry = AppendChild(info, QStringLiteral("Entry"));
            entry.setAttribute(QStringLiteral("RunNumber"), QString::number(calc.key()));
            entry.setAttribute(QStringLiteral("ID"), UuidText(calc.value()));
        }
    }
}

void SpectrometerController::LoadSolutionRunInfoMap(const QDomNode& controller)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    const bool otherLanguage = IsOpening() && IsDocumentInAnotherLanguage();
    const QDomElement map = controller.firstChildElement(QStringLiteral("SolutionRunInfoMap"));
    for (QDomElement info = map.firstChildElement(QStringLiteral("SolutionRunInfo"));
         !info.isNull(); info = info.nextSiblingElement(QStringLiteral("SolutionRunInfo"))) {
        const ZData::ZRunNumber run = XmlUnsignedAttribute(info, QStringLiteral("RunNumber"));
        if (run == 0)
            continue;
        SolutionRunInfo entry;
        if (info.hasAttribute(QStringLiteral("Slope")))
            entry.slope = XmlDoubleAttribute(info, QStringLiteral("Slope"));
        if (info.hasAttribute(QStringLiteral("Intercept")))
            entry.intercept = XmlDoubleAttribute(info, QStringLiteral("Intercept"));
        const int source = XmlIntAttribute(info, QStringLiteral("Source"));
        entry.source = source >= -1 && source <= 1 ? source : SpectrometerTypes::NoSlopeIntercept;
        // A line no concentration can be computed through is none: the solution's calculations
        // stay, and wait for a line.
        if (!IsUsableLine(entry.slope, entry.intercept)) {
            qWarning().noquote()
                << QStringLiteral("Slope and intercept of solution %1 refused").arg(run);
            const SolutionRunInfo none;
            entry.slope = none.slope;
            entry.intercept = none.intercept;
            entry.source = SpectrometerTypes::NoSlopeIntercept;
        }
        for (QDomElement calc = info.firstChildElement(QStringLiteral("Entry")); !calc.isNull();
             calc = calc.nextSiblingElement(QStringLiteral("Entry"))) {
            const ZData::ZRunNumber analysisRun =
                XmlUnsignedAttribute(calc, QStringLiteral("RunNumber"));
            const QUuid id = UuidAttribute(calc, QStringLiteral("ID"));
            if (analysisRun == 0 || id.isNull())
                continue;
            // A calculation keeps its long name in any language: the name is its calculator
            // line's, and one name for the lines of every Time run would leave all but one
            // undefined. The name it is shown by follows the language; documents written
            // without one get it too.
            const ZData::IDataSource* calculated =
                repository ? repository->FindDataSource(id) : nullptr;
            if (calculated && (calculated->GetShortName().isEmpty() || otherLanguage))
                GiveCalculationDisplayName(id);
            entry.calculations.insert(analysisRun, id);
        }
        m_solutionRunInfoMap.insert(run, entry);
    }
}

void SpectrometerController::SaveLinearFitShownMap(QDomNode& controller) const
{
    if (m_linearFitShownMap.isEmpty())
        return;
    QDomElement map = AppendChild(controller, QStringLiteral("LinearFitShownMap"));
    for (auto it = m_linearFitShownMap.cbegin(); it != m_linearFitShownMap.cend(); ++it) {
        QDomElement entry = AppendChild(map, QStringLiteral("Entry"));
        entry.setAttribute(QStringLiteral("RunNumber"), QString::number(it.key()));
        XmlWriteBool(entry, QStringLiteral("Shown"), it.value());
    }
}

void SpectrometerController::LoadLinearFitShownMap(const QDomNode& controller)
{
    const QDomElement map = controller.firstChildElement(QStringLiteral("LinearFitShownMap"));
    for (QDomElement entry = map.firstChildElement(QStringLiteral("Entry")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("Entry"))) {
        const ZData::ZRunNumber run = XmlUnsignedAttribute(entry, QStringLiteral("RunNumber"));
        if (run == 0 || !entry.hasAttribute(QStringLiteral("Shown")))
            continue;
        bool shown = false;
        XmlReadBool(entry, QStringLiteral("Shown"), shown);
        m_linearFitShownMap.insert(run, shown);
    }
}

void SpectrometerController::SaveGraphAxisScalesMap(QDomNode& controller) const
{
    if (m_graphAxisScalesMap.isEmpty())
        return;
    QDomElement map = AppendChild(controller, QStringLiteral("GraphAxisScalesMap"));
    for (auto it = m_graphAxisScalesMap.cbegin(); it != m_graphAxisScalesMap.cend(); ++it) {
        QDomElement entry = AppendChild(map, QStringLiteral("GraphAxisScalesMapElement"));
        entry.setAttribute(QStringLiteral("GraphAxisScalesRunNumber"), QString::number(it.key()));
        for (int slot : {0, 1}) {
            double limits[4];
            it->GetSlot(slot, limits[0], limits[1], limits[2], limits[3]);
            const QString number = QString::number(slot + 1);
            entry.setAttribute(QStringLiteral("GraphAxisScalesDataSource") + number,
                               UuidText(it->Source(slot)));
            for (int index = 0; index < 4; ++index)
                entry.setAttribute(Attribute(kAxisLimitAttributes[index]) + number,
                                   RealText(limits[index]));
        }
    }
}

void SpectrometerController::LoadGraphAxisScalesMap(const QDomNode& controller)
{
    const QDomElement map = controller.firstChildElement(QStringLiteral("GraphAxisScalesMap"));
    for (QDomElement entry = map.firstChildElement(QStringLiteral("GraphAxisScalesMapElement"));
         !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("GraphAxisScalesMapElement"))) {
        GraphAxisScales scales;
        for (int slot : {0, 1}) {
            const QString number = QString::number(slot + 1);
            double limits[4];
            bool finite = true;
            for (int index = 0; index < 4; ++index) {
                const QString name = Attribute(kAxisLimitAttributes[index]) + number;
                limits[index] = XmlDoubleAttribute(entry, name);
                // Past the largest reads as no number, and as 0 above.
                finite = finite && std::isfinite(entry.attribute(name).toDouble()) &&
                         std::isfinite(limits[index]);
            }
            QUuid source = UuidAttribute(entry, QStringLiteral("GraphAxisScalesDataSource") + number);
            // A range that is no range keeps nothing for the run: its graph takes its own.
            if (!finite) {
                qDebug().noquote() << QStringLiteral("Axis ranges %1 of run %2 not kept: not "
                                                     "finite numbers")
                                          .arg(number)
                                          .arg(entry.attribute(
                                              QStringLiteral("GraphAxisScalesRunNumber")));
                DocumentReadNotes::NoteValuesNotFinite();
                source = QUuid();
                std::fill(std::begin(limits), std::end(limits), 0.0);
            }
            scales.SetSlot(slot, source, limits[0], limits[1], limits[2], limits[3]);
        }
        m_graphAxisScalesMap.insert(
            XmlUnsignedAttribute(entry, QStringLiteral("GraphAxisScalesRunNumber")), scales);
    }
}
