// Snapshot annotations and the note for a picture the journal cannot show.
#include "app/shell/journal/snapshot_journal.h"

#include "app/core/page_kinds.h"
#include "app/core/tab_spectrum.h"
#include "app/core/tab_titles.h"
#include "app/pages/run_info_table.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/locale_settings.h"
#include "foundation/number_formatter.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "foundation/unit_codes.h"
#include "widgets/snapshot.h"

#include <QGuiApplication>


namespace SnapshotJournal {
namespace {

QString JournalText(int id)
{
    return ZResourceManager::GetString(id);
}

QString JournalUnit(int unit)
{
    return ZDatasheetStrings::Instance().UnitName(unit);
}

bool RightToLeftLayout()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

bool UnitLeadsLine(const QString& unit)
{
    return RightToLeftLayout() && !unit.isEmpty() && unit.at(0).unicode() < 256;
}

QString WithRightToLeftMarks(const char* pattern)
{
    return QString::fromLatin1(pattern).replace(QLatin1Char('~'), QChar(0x200F));
}

// The measurement types of the three tabs, and of the time runs recorded on them.
// A page without tabs takes the absorbance tab's.
int TabMeasurementType(int tab)
{
    const int type = TabSpectrum::Of(tab).SpectrumType();
    return type < 0 ? SpectrometerTypes::AbsorbanceSpectrum : type;
}

int TimeMeasurementType(int tab)
{
    const int type = TabSpectrum::Of(tab).TimeType();
    return type < 0 ? SpectrometerTypes::Absorbance : type;
}

// Lines of plain text joined by "<br>"; every text is escaped as it is added.
class AnnotationHtml {
public:
    void Text(const QString& text) { m_html += text.toHtmlEscaped(); }
    void Break() { m_html += QLatin1String("<br>"); }
    QString Html() const { return m_html; }

private:
    QString m_html;
};

class AnnotationBuilder {
public:
    AnnotationBuilder(const SnapshotPageState& page, IRunInfoLookups& lookups)
        : m_page(page), m_lookups(lookups),
          m_solutionRun(page.hasSelectedRun ? page.selectedRun : 0)
    {
    }

    QString Build()
    {
        const PageKind& kind = PageKind::Of(m_page.pageType);
        // A page over time describes nothing until a solution run is chosen.
        if (kind.RecordsValues() && !m_page.hasSelectedRun)
            return m_out.Html();
        if (m_page.hasSelectedRun) {
            if (kind.RecordsLightSources()) {
                m_out.Text(RunName(m_solutionRun, 0, 1));
                m_out.Break();
            } else if (kind.CalculatesConcentrations()) {
                AnalysisRunLines();
            } else if (kind.IsKnown()) {
                SolutionNameAndWavelength();
            }
        }
        if (kind.StoresAcquisitionSettings())
            AcquisitionLines();
        if (kind.RecordsValues())
            FitLines(kind.CalculatesConcentrations());
        return m_out.Html();
    }

private:
    QString RunName(ZData::ZRunNumber run, int measType, int runType)
    {
        QString name;
        if (!m_lookups.GetRunName(run, measType, runType, name))
            name.clear();
        return name;
    }

    QString SolutionName()
    {
        return RunName(m_solutionRun, TabMeasurementType(m_page.tabType),
                       SpectrometerTypes::SolutionRunType);
    }

    void SolutionNameAndWavelength()
    {
        m_out.Text(SolutionName());
        m_out.Break();
        WavelengthLine();
        m_out.Break();
    }

    // The solution run, the run over time being looked at and how it samples.
    void AnalysisRunLines()
    {
        m_out.Text(SolutionName());
        if (m_page.hasCurrentRun) {
            m_out.Break();
            m_out.Text(RunName(m_page.currentRun, TimeMeasurementType(m_page.tabType), 0));
        }
        m_out.Break();
        WavelengthLine();
        m_out.Break();
        if (m_page.hasCurrentRun)
            SamplingLines();
    }

    void WavelengthLine()
    {
        const QString format = JournalText(STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT);
        const QString name = JournalText(STR_PAGE_TOOLBAR_ANALYSIS_WAVELENGTH_LABEL);
        double nm = -1;
        if (m_lookups.GetWavelength(m_solutionRun, nm) && nm >= 0)
            m_out.Text(FormatRealParameter(nm, format, name, JournalUnit(UnitCode::Nanometres)));
        else
            m_out.Text(format.arg(name, QString(), QString()));
    }

    void AcquisitionLines()
    {
        double wavelength = -1;
        int integration = -1;
        int scans = -1;
        int smoothing = -1;
        int span = -1;
        if (!m_lookups.GetRunSettings(m_solutionRun, wavelength, integration, scans, smoothing,
                                      span))
            return;
        const QString pair = JournalText(STR_FORMAT_PARAMETER_NAME_AND_VALUE);
        m_out.Text(FormatIntegerParameter(integration,
                                          JournalText(STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT),
                                          JournalText(STR_PAGE_TOOLBAR_INTEGRATION_TIME_LABEL),
                                          JournalUnit(UnitCode::Milliseconds)));
        m_out.Break();
        m_out.Text(pair.arg(JournalText(STR_PAGE_TOOLBAR_NUM_SCANS_TO_AVERAGE_LABEL),
                            ZNumberFormatter::FormatInteger(scans, false, false)));
        m_out.Break();
        // The smoothing the picture's curve carries, as the export writes it, not the device's
        // boxcar width, which no page sets; a run the page does not show has the one it stores.
        const int shown = m_page.smoothingSpan >= 0 ? m_page.smoothingSpan : span;
        m_out.Text(pair.arg(JournalText(STR_PAGE_TOOLBAR_BOX_CAR_AVERAGE_LABEL),
                            ZNumberFormatter::FormatInteger(shown, false, false)));
    }

    void SamplingLines()
    {
        double period = 0;
        double bandwidth = 0;
        if (!m_lookups.GetSampleRateAndBandwidth(m_page.currentRun, period, bandwidth))
            return;
        int count = 0;
        int unit = 0;
        FormatSampleRate(period, count, unit);
        const QString format = JournalText(STR_FORMAT_PARAMETER_NAME_VALUE_AND_UNIT);
        m_out.Text(FormatIntegerParameter(
            count, format, JournalText(STR_PAGE_TOOLBAR_SAMPLE_RATE_LABEL), JournalUnit(unit)));
        m_out.Break();
        m_out.Text(FormatRealParameter(bandwidth, format,
                                       JournalText(STR_PAGE_TOOLBAR_BANDWIDTH_LABEL),
                                       JournalUnit(UnitCode::Nanometres)));
        m_out.Break();
    }

    // Entered values count on the Time page, only a fit on the Concentration page.
    void FitLines(bool enteredCounts)
    {
        static const int kTabTitles[] = {STR_DATA_SOURCE_ABSORBANCE_DISPLAY_NAME,
                                         STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_VIOLET,
                                         STR_DISPLAY_CUSTOM_AXIS_NAME_FLUORESCENCE_GREEN};
        const int tab = m_page.tabType >= 0 && m_page.tabType < 3 ? m_page.tabType : 0;
        m_out.Text(JournalText(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_INTERCEPT_LABEL_FORMAT)
                       .arg(TabTitleString(kTabTitles[tab]),
                            JournalText(STR_DATA_SOURCE_KNOWN_CONCENTRATION_LONG_NAME)) +
                   QLatin1Char(':'));
        m_out.Break();
        double slope = 0;
        double intercept = 0;
        int source = -1;
        const bool found = m_lookups.GetSlopeAndIntercept(m_solutionRun, slope, intercept, source);
        const bool available = found && (enteredCounts ? source != -1 : source == 0);
        const QString pair = JournalText(STR_FORMAT_PARAMETER_NAME_AND_VALUE);
        const auto value = [available](double x) {
            return available ? LineParameterText(x) : QString();
        };
        m_out.Text(pair.arg(JournalText(STR_PAGE_TOOLBAR_CUSTOM_SLOPE_LABEL), value(slope)));
        m_out.Break();
        m_out.Text(
            pair.arg(JournalText(STR_PAGE_TOOLBAR_CUSTOM_INTERCEPT_LABEL), value(intercept)));
    }

    const SnapshotPageState& m_page;
    IRunInfoLookups& m_lookups;
    ZData::ZRunNumber m_solutionRun;
    AnnotationHtml m_out;
};

QString FormatParameter(const QString& valueText, const QString& format, const QString& name,
                        const QString& unit, const char* easternPattern)
{
    if (!UnitLeadsLine(unit))
        return format.arg(name, valueText, unit);
    if (ZLocaleSettings::Instance().UsesWesternDigits())
        return QStringLiteral("%3 %2 = %1").arg(name, valueText, unit);
    return WithRightToLeftMarks(easternPattern).arg(name, valueText, unit);
}

} // namespace

QString PictureNote(const ZSnapshot& snapshot)
{
    switch (snapshot.Problem()) {
    case ZSnapshot::PictureProblem::None:
        break;
    case ZSnapshot::PictureProblem::TooLarge:
        return JournalText(STR_SNAPSHOT_PICTURE_TOO_LARGE_MESSAGE);
    case ZSnapshot::PictureProblem::Unreadable:
        return JournalText(STR_SNAPSHOT_PICTURE_UNREADABLE_MESSAGE);
    }
    return QString();
}

QString FormatRealParameter(double value, const QString& format, const QString& name,
                            const QString& unit)
{
    return FormatParameter(ZNumberFormatter::FormatNumber(value, false, 3, false, false), format,
                           name, unit, "~%1 ~= ~%2 ~%3");
}

QString FormatIntegerParameter(int value, const QString& format, const QString& name,
                               const QString& unit)
{
    return FormatParameter(ZNumberFormatter::FormatInteger(value, false, false), format, name, unit,
                           "~%3 ~%2 ~= ~%1");
}

QString BuildAnnotation(const SnapshotPageState& page, IRunInfoLookups& lookups)
{
    return AnnotationBuilder(page, lookups).Build();
}

} // namespace SnapshotJournal
