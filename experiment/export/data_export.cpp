// Delimited text of recorded data and the clipboard text of a table range.
#include "experiment/export/data_export.h"

#include "data/bundles/data_set_adapter.h"
#include "data/bundles/quick_calc_names.h"
#include "data/bundles/smooth_adapter.h"
#include "data/measurements/data_measurement.h"
#include "data/measurements/sensor_measurement.h"
#include "data/measurements/time_measurement.h"
#include "data/measurements/wavelength_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "foundation/data_source_types.h"
#include "foundation/label_utils.h"
#include "foundation/locale_settings.h"
#include "foundation/whole_file.h"

#include <QFileInfo>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int kTimeKind = 1;
constexpr int kWavelengthKind = 6;
constexpr int kIndependentColumnBit = 0x40000000;

// Every heading joins name and unit by the language's pattern, as the program's other headings
// do.
QString NameWithUnits(const QString& name, const QString& units)
{
    return FormatNameAndUnit(name, units, false, false);
}

// The spec's data set with its source, or nulls when either is gone.
struct ResolvedSpec {
    int index = -1;
    ZData::IDataSource* source = nullptr;
    ZDataMeasurement* measurement = nullptr;
    ZDataSet* set = nullptr;
};

ResolvedSpec Resolve(const ZExportColumnSpec& spec, int index)
{
    ResolvedSpec resolved;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return resolved;
    resolved.source = repository->FindDataSource(spec.source);
    resolved.measurement = ZDataRepository::ToDataMeasurement(resolved.source);
    resolved.set = resolved.measurement ? resolved.measurement->GetDataSet(spec.dataSet) : nullptr;
    resolved.index = index;
    return resolved;
}

QVector<ZDataValue> ValuesOf(const ZDataSet* set)
{
    QVector<ZDataValue> values;
    quint32 count = set->GetCount();
    if (count != 0)
        set->GetValues(0, count, values);
    return values;
}

// The values as a graph reads them when it draws the set with that smoothing: through the same
// smoothing adapter, so that the file holds what the curve and its read-outs show.
QVector<ZDataValue> SmoothedValuesOf(ZDataSet* set, int span)
{
    ZDataSetAdapter recorded(set);
    ZSmoothAdapter smoothing(ZSmoothAdapter::kTokenRank, quint32(span));
    smoothing.SetUpstreamAdapter(&recorded);
    QVector<ZDataValue> values;
    quint32 count = smoothing.GetCount();
    if (count != 0 && smoothing.GetValues(0, count, values) != ZData::NoError)
        values = ValuesOf(set);
    smoothing.SetUpstreamAdapter(nullptr);
    return values;
}

QVector<ZDataValue> IndependentValuesOf(const ZDataSet* set)
{
    QVector<ZDataValue> values;
    quint32 count = set->GetCount();
    if (count != 0)
        set->GetIndependentValues(0, count, values);
    return values;
}

// Other programs read a number written with "." or "," (the separator keeps a decimal comma
// apart from the cells); any other decimal sign, the Arabic one, makes every number a text to
// them, so the file writes "." in its place. Empty when the language's sign is kept.
QString ForeignDecimalPoint()
{
    const QString point = ZLocaleSettings::Instance().GetDecimalPoint();
    if (point.isEmpty() || point == QLatin1String(".") || point == QLatin1String(","))
        return QString();
    return point;
}

// Texts in the written form, which other programs read as numbers.
void FillValues(ZExportColumn& column, const QVector<ZDataValue>& values,
                const ZNumberFormatter& formatter)
{
    column.texts.reserve(values.size());
    column.values.reserve(values.size());
    const QString foreignPoint = ForeignDecimalPoint();
    for (const ZDataValue& value : values) {
        if (value.IsValid()) {
            column.values.append(double(value.number));
            QString text = formatter.FormatWritten(value.number);
            if (!foreignPoint.isEmpty())
                text.replace(foreignPoint, QStringLiteral("."));
            column.texts.append(text);
        } else {
            column.values.append(std::numeric_limits<double>::quiet_NaN());
            column.texts.append(QString());
        }
    }
}

void DescribeSource(ZExportColumn& column, const ZData::IDataSource* source)
{
    column.hasSource = source != nullptr;
    if (!source)
        return;
    column.shortName = source->GetDisplayShortName();
    column.longName = source->GetDisplayLongName();
    column.units = source->GetUnitName();
    column.sourceType = source->GetSourceType();
    column.measurementType = source->GetGenericType();
    // Known also while the device is away, as in a reopened document.
    if (const auto* sensor = dynamic_cast<const ZData::ISensorMeasurement*>(source)) {
        int sensorId = -1;
        int measurementId = -1;
        if (sensor->GetHardwareIdentity(sensorId, measurementId)) {
            column.sensorId = sensorId;
            column.measurementId = measurementId;
        }
    }
}

double Transformed(double x, int flags)
{
    if (flags & ZExportColumnSpec::Reciprocal)
        return 1.0 / x;
    if (flags & ZExportColumnSpec::NaturalLog)
        return x >= 0 ? std::log(x) : std::numeric_limits<double>::quiet_NaN();
    return x;
}

bool SameFirstIndependentValues(const ZDataSet* a, const ZDataSet* b)
{
    if (a->GetCount() != b->GetCount())
        return false;
    quint32 count = std::min<quint32>(5, a->GetCount());
    quint32 otherCount = count;
    QVector<ZDataValue> first;
    QVector<ZDataValue> second;
    a->GetIndependentValues(0, count, first);
    b->GetIndependentValues(0, otherCount, second);
    if (first.size() != second.size())
        return false;
    for (int i = 0; i < first.size(); ++i) {
        if (!(first[i] == second[i]))
            return false;
    }
    return true;
}

// Where a new table begins: another independent variable, another sampling period when asked,
// or spectra over other wavelengths.
bool StartsNewGroup(const ResolvedSpec& previous, const ResolvedSpec& current, int flags,
                    const ResolvedSpec& groupFirst)
{
    const int kind = current.set->GetIndependentVariableType();
    if (kind != previous.set->GetIndependentVariableType())
        return true;
    if (kind == kTimeKind) {
        return (flags & ZExportColumnSpec::SplitOnPeriod) &&
               current.set->GetUniformIndependentInterval() !=
                   groupFirst.set->GetUniformIndependentInterval();
    }
    if (kind == kWavelengthKind)
        return !SameFirstIndependentValues(previous.set, current.set);
    return true;
}

ZDataMeasurement* MasterOfKind(int kind)
{
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return nullptr;
    if (kind == kTimeKind)
        return repository->GetMasterTime();
    if (kind == kWavelengthKind)
        return repository->GetMasterWavelength();
    return nullptr;
}

// The x column of a run's set of that kind. Times come from the master's own set when it keeps
// one for the run. A spectrum's own wavelengths are its x values: the master's set of the run
// merges the wavelengths of every spectrum of the run, which need not be this set's.
ZExportColumn IndependentColumnOf(const ZDataSet* runSet, int kind)
{
    ZExportColumn column;
    column.independent = true;
    ZDataMeasurement* master = MasterOfKind(kind);
    const ZData::IDataSource* source = master ? master->GetPublicInterface() : nullptr;
    DescribeSource(column, source);
    column.heading =
        source ? NameWithUnits(column.longName, column.units) : QStringLiteral("Unknown");
    const ZDataSet* masterSet =
        master ? master->FindDataSet(runSet->GetDataGroupKind(), runSet->GetDataGroupNumber())
               : nullptr;
    column.name = masterSet ? masterSet->GetName() : runSet->GetName();
    column.startTime = runSet->GetStartTime();
    QVector<ZDataValue> values;
    if (kind == kWavelengthKind)
        values = IndependentValuesOf(runSet);
    if (values.isEmpty() && masterSet)
        values = ValuesOf(masterSet);
    if (values.isEmpty())
        values = IndependentValuesOf(runSet);
    FillValues(column, values, source ? source->GetNumberFormatter() : ZNumberFormatter());
    return column;
}

ZExportColumn IndependentColumn(const QList<ResolvedSpec>& group, const ZExportColumnSpec& spec)
{
    const int kind = group.first().set->GetIndependentVariableType();
    const ZDataSet* runSet = group.first().set;
    if (kind == kTimeKind) {
        for (const ResolvedSpec& member : group) {
            if (member.set->GetCount() > runSet->GetCount())
                runSet = member.set;
        }
    }
    ZExportColumn column = IndependentColumnOf(runSet, kind);
    column.spec = group.first().index;
    ZDataMeasurement* master = MasterOfKind(kind);
    column.heading =
        ZDataExport::ColumnHeading(master ? master->GetPublicInterface() : nullptr, spec, true);
    return column;
}

ZExportColumn DataColumn(const ResolvedSpec& resolved, const ZExportColumnSpec& spec)
{
    ZExportColumn column;
    column.spec = resolved.index;
    column.name = resolved.set->GetName();
    column.startTime = resolved.set->GetStartTime();
    DescribeSource(column, resolved.source);
    column.heading = ZDataExport::ColumnHeading(resolved.source, spec, false);
    QVector<ZDataValue> values = spec.smoothingSpan > 1
                                     ? SmoothedValuesOf(resolved.set, spec.smoothingSpan)
                                     : ValuesOf(resolved.set);
    if (spec.flags & (ZExportColumnSpec::Reciprocal | ZExportColumnSpec::NaturalLog)) {
        for (ZDataValue& value : values) {
            if (value.IsValid())
                value.number = Transformed(value.number, spec.flags);
        }
    }
    ZNumberFormatter formatter;
    formatter.SetOutputFormatMode(1);
    formatter.SetFixedDecimals(3);
    FillValues(column, values, formatter);
    return column;
}

QString JoinTables(const QList<ZExportTable>& tables, const QString& separator,
                   const std::function<QString(const ZExportColumn&)>& cell)
{
    QString line;
    for (int t = 0; t < tables.size(); ++t) {
        if (t != 0)
            line += separator;
        const QList<ZExportColumn>& columns = tables.at(t).columns;
        for (int c = 0; c < columns.size(); ++c) {
            if (c != 0)
                line += separator;
            line += ZDataExport::Field(cell(columns.at(c)), separator);
        }
    }
    return line;
}

QString HeaderRow(int style, const QList<ZExportTable>& tables,
                  const QList<ZExportColumnSpec>& specs, const QString& separator,
                  const QString& trailingText, bool notesFollow)
{
    const bool rightToLeft = ZLocaleSettings::Instance().IsRightToLeft();
    QString line = JoinTables(tables, separator, [&](const ZExportColumn& column) {
        if (style == 1)
            return column.name;
        if (style == 0)
            return column.heading;
        const ZExportColumnSpec* spec =
            column.spec >= 0 && column.spec < specs.size() ? &specs.at(column.spec) : nullptr;
        if (column.independent)
            return column.heading;
        if (spec && (spec->flags & ZExportColumnSpec::LabelIsHeading))
            return spec->label;
        return rightToLeft ? column.name + QLatin1Char(' ') + column.heading
                           : column.heading + QLatin1Char(' ') + column.name;
    });
    if (!trailingText.isEmpty())
        line += separator + separator + ZDataExport::Field(trailingText, separator);
    line += notesFollow ? separator : QStringLiteral("\n");
    return line;
}

QString NoteHeadings(const ZExportNoteBlock& notes, const QString& separator)
{
    QString line = separator + separator;
    for (const QString& heading : notes.headings)
        line += ZDataExport::Field(heading, separator) + separator;
    return line + QLatin1Char('\n');
}

bool HasNoteRow(const ZExportNoteBlock& notes, int row)
{
    return !notes.none && row >= 1 && row <= notes.rowLabels.size();
}

QString NoteRow(const ZExportNoteBlock& notes, int row, const QString& separator)
{
    QString line =
        separator + ZDataExport::Field(notes.rowLabels.at(row - 1), separator) + separator;
    for (const QStringList& column : notes.columns)
        line += ZDataExport::Field(column.value(row - 1), separator) + separator;
    return line + QLatin1Char('\n');
}

bool IsExportSourceType(qint32 type)
{
    return IsMeasurementSourceType(type) && type != DataSourceType::DataTimer &&
           type != DataSourceType::IndexMeasurement && type != DataSourceType::FrequencyMeasurement;
}

QList<ZDataSource*> CollectExportSources()
{
    QList<ZDataSource*> sources;
    ZDataRepository* repository = ZDataRepository::Instance();
    if (!repository)
        return sources;
    for (ZDataSource* source : repository->GetSources()) {
        if (!source->IsDeleted() && IsExportSourceType(source->GetSourceType()))
            sources.append(source);
    }
    // Times first, so that every table starts with its time column.
    std::stable_sort(sources.begin(), sources.end(), [](ZDataSource* a, ZDataSource* b) {
        return a->GetSourceType() == DataSourceType::TimeMeasurement &&
               b->GetSourceType() != DataSourceType::TimeMeasurement;
    });
    return sources;
}

ZExportColumn SetColumn(ZDataSource* source, const ZDataSet* set)
{
    ZExportColumn column;
    column.name = set->GetName();
    column.startTime = set->GetStartTime();
    ZData::IDataSource* face = nullptr;
    if (ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source))
        face = measurement->GetPublicInterface();
    DescribeSource(column, face);
    column.heading = NameWithUnits(column.longName, column.units);
    FillValues(column, ValuesOf(set), face ? face->GetNumberFormatter() : ZNumberFormatter());
    return column;
}

} // namespace

double ZExportColumn::ValueAt(int row) const
{
    return row >= 0 && row < values.size() ? values.at(row)
                                           : std::numeric_limits<double>::quiet_NaN();
}

int ZExportTable::LongestColumn() const
{
    int longest = 0;
    for (const ZExportColumn& column : columns)
        longest = std::max(longest, column.Length());
    return longest;
}

QString ZDataExport::Separator(int kind)
{
    switch (kind) {
    case TabSeparated:
        return QStringLiteral("\t");
    case Csv:
    case GpxDescription:
        return ZLocaleSettings::Instance().GetDecimalPoint() == QLatin1String(",")
                   ? QStringLiteral(";")
                   : QStringLiteral(",");
    default:
        return QString();
    }
}

int ZDataExport::FileKindOf(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return CsvFile;
    if (suffix == QLatin1String("gpx"))
        return GpxFile;
    if (suffix == QLatin1String("kml"))
        return KmlFile;
    return TextFile;
}

QString ZDataExport::Field(const QString& text, const QString& separator)
{
    if (separator == QLatin1String("\t")) {
        QString blanked = text;
        for (QChar& c : blanked) {
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                c = QLatin1Char(' ');
        }
        return blanked;
    }
    if (separator.isEmpty())
        return text;
    const bool quote = text.contains(separator) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ZDataExport::ColumnHeading(const ZData::IDataSource* source, const ZExportColumnSpec& spec,
                                   bool independent)
{
    if (!source)
        return QStringLiteral("Unknown");
    QString name;
    if ((spec.flags & ZExportColumnSpec::UseLabel) && !independent)
        name = spec.label;
    else if (spec.flags & ZExportColumnSpec::ShortName)
        name = source->GetDisplayShortName();
    // A source known only by its long name (the entered concentrations, a concentration
    // calculation) is not written as a bare unit.
    if (name.isEmpty())
        name = source->GetDisplayLongName();
    // Names made to wrap in a table's header cell stand on one line in a file's heading row.
    name = name.simplified();
    QString units = source->GetUnitName().simplified();
    if (independent)
        return FormatNameAndUnit(name, units, false, false);
    if (spec.flags & ZExportColumnSpec::Reciprocal) {
        name = ZQuickCalcNames::FormatQuickCalcName(ZQuickCalcNames::kReciprocal, name);
        if (!units.isEmpty())
            units = ZQuickCalcNames::FormatQuickCalcName(ZQuickCalcNames::kReciprocal, units, true);
        return FormatNameAndUnit(name, units, false, false);
    }
    if (spec.flags & ZExportColumnSpec::NaturalLog)
        return ZQuickCalcNames::FormatQuickCalcName(ZQuickCalcNames::kNaturalLog, name);
    return FormatNameAndUnit(name, units, false, false);
}

bool ZDataExport::HoldValues(const QList<ZExportTable>& tables)
{
    return std::any_of(tables.begin(), tables.end(),
                       [](const ZExportTable& table) { return table.LongestColumn() > 0; });
}

bool ZDataExport::WriteNothing()
{
    m_lastError.clear();
    m_nothingToWrite = true;
    return false;
}

template <typename Writer>
bool ZDataExport::WriteFile(const QString& path, Writer write)
{
    m_lastError.clear();
    m_nothingToWrite = false;
    // Only an export with something to write comes here (WriteNothing ends the others); a failed
    // write keeps the file that was there.
    bool written = false;
    const bool stored = WriteWholeFile(
        path, QIODevice::NotOpen,
        [&](QIODevice& file, QString&) {
            QTextStream stream(&file);
            stream.setCodec(QTextCodec::codecForName("UTF-8"));
            stream.setGenerateByteOrderMark(false);
            written = write(stream);
            stream.flush();
            return stream.status() == QTextStream::Ok;
        },
        m_lastError);
    return stored && written;
}

bool ZDataExport::ExportTextFile(const QString& path, int separatorKind, int count,
                                 const QList<ZExportColumnSpec>& specs,
                                 const QStringList& documentLines, const ZExportNoteBlock& notes)
{
    Q_UNUSED(count);
    return WriteTextFile(path, separatorKind, BuildTables(specs), specs, documentLines, notes);
}

bool ZDataExport::WriteTextFile(const QString& path, int separatorKind,
                                const QList<ZExportTable>& tables,
                                const QList<ZExportColumnSpec>& specs,
                                const QStringList& documentLines, const ZExportNoteBlock& notes)
{
    // Headings and document lines alone are no export: the runs they name are not in the file.
    if (specs.isEmpty() || !HoldValues(tables))
        return WriteNothing();
    return WriteFile(path, [&](QTextStream& stream) {
        WriteTextTables(stream, separatorKind, tables, specs, documentLines, notes);
        return true;
    });
}

QList<ZExportTable> ZDataExport::BuildTables(const QList<ZExportColumnSpec>& specs) const
{
    QList<QList<ResolvedSpec>> groups;
    ResolvedSpec previous;
    for (int index = 0; index < specs.size(); ++index) {
        const ZExportColumnSpec& spec = specs.at(index);
        if (!(spec.flags & (ZExportColumnSpec::WriteValues | ZExportColumnSpec::NeedsIndependent)))
            continue;
        const ResolvedSpec resolved = Resolve(spec, index);
        if (!resolved.set)
            continue;
        if (groups.isEmpty() ||
            StartsNewGroup(previous, resolved, spec.flags, groups.last().first()))
            groups.append(QList<ResolvedSpec>());
        groups.last().append(resolved);
        previous = resolved;
    }

    QList<ZExportTable> tables;
    for (const QList<ResolvedSpec>& group : qAsConst(groups)) {
        ZExportTable table;
        bool hasIndependent = false;
        for (const ResolvedSpec& member : group) {
            const ZExportColumnSpec& spec = specs.at(member.index);
            if ((spec.flags & ZExportColumnSpec::NeedsIndependent) && !hasIndependent) {
                table.columns.append(IndependentColumn(group, spec));
                hasIndependent = true;
            }
            if (spec.flags & ZExportColumnSpec::WriteValues)
                table.columns.append(DataColumn(member, spec));
        }
        if (!table.columns.isEmpty())
            tables.append(table);
    }
    return tables;
}

void ZDataExport::WriteTextTables(QTextStream& stream, int separatorKind,
                                  const QList<ZExportTable>& tables,
                                  const QList<ZExportColumnSpec>& specs,
                                  const QStringList& documentLines, const ZExportNoteBlock& notes)
{
    if (tables.isEmpty() || specs.isEmpty())
        return;
    const QString separator = Separator(separatorKind);
    const int flags = specs.first().flags;
    const bool notesFollow = !notes.none;
    const QString firstLine = documentLines.size() >= 2 ? documentLines.at(0) : QString();
    int line = 1;
    if (flags & (ZExportColumnSpec::HeaderStyle0 | ZExportColumnSpec::HeaderStyle2)) {
        const int style = (flags & ZExportColumnSpec::HeaderStyle0) ? 0 : 2;
        stream << HeaderRow(style, tables, specs, separator, firstLine, notesFollow);
        if (notesFollow)
            stream << NoteHeadings(notes, separator);
    } else {
        stream << HeaderRow(1, tables, specs, separator, firstLine, notesFollow);
        if (notesFollow)
            stream << NoteHeadings(notes, separator);
        const QString secondLine = documentLines.size() >= 3 ? documentLines.at(1) : QString();
        stream << HeaderRow(0, tables, specs, separator, secondLine, notesFollow);
        if (notesFollow)
            stream << (HasNoteRow(notes, 1) ? NoteRow(notes, 1, separator) : QStringLiteral("\n"));
        line = 2;
    }

    int longest = 0;
    for (const ZExportTable& table : tables)
        longest = std::max(longest, table.LongestColumn());
    const int noteRows = notes.none ? 0 : notes.rowLabels.size() + 1;
    const int rows = std::max({longest, int(documentLines.size()), noteRows});
    for (int n = 0; n < rows; ++n, ++line) {
        stream << JoinTables(tables, separator,
                             [n](const ZExportColumn& column) { return column.TextAt(n); });
        if (line < documentLines.size()) {
            stream << separator << separator << Field(documentLines.at(line), separator);
        } else if (!HasNoteRow(notes, line)) {
            stream << '\n';
            continue;
        } else {
            stream << separator << separator;
        }
        if (HasNoteRow(notes, line))
            stream << separator << NoteRow(notes, line, separator);
        else
            stream << '\n';
    }
}

bool ZDataExport::CopyTableText(int separatorKind, const TableContentProvider& table,
                                const QList<int>& columns, int firstRow, int lastRow,
                                QString& header, QString& body)
{
    const int rows = table.RowCount();
    if (lastRow >= rows)
        lastRow = rows - 1;
    if (firstRow < 0 || firstRow > lastRow)
        return false;
    const QString separator = Separator(separatorKind);
    QString names;
    QString headings;
    for (int i = 0; i < columns.size(); ++i) {
        if (i != 0) {
            names += separator;
            headings += separator;
        }
        const int column = columns.at(i);
        names += Field(table.ColumnName(column), separator);
        const ZData::IDataSource* source = table.ColumnSource(column);
        headings += Field(NameWithUnits(source ? source->GetDisplayLongName() : QString(),
                                        table.ColumnUnits(column)),
                          separator);
    }
    header += names + QLatin1Char('\n') + headings + QLatin1Char('\n');
    for (int row = firstRow; row <= lastRow; ++row) {
        if (row != firstRow)
            body += QLatin1Char('\n');
        for (int i = 0; i < columns.size(); ++i) {
            if (i != 0)
                body += separator;
            QString text;
            if (table.CellText(columns.at(i), row, text))
                body += Field(text, separator);
        }
    }
    return true;
}

QList<ZExportTable> ZDataExport::BuildRunTables(int mode) const
{
    Q_UNUSED(mode);
    QList<ZExportTable> tables;
    const QList<ZDataSource*> sources = CollectExportSources();
    if (sources.isEmpty())
        return tables;

    ZExportTable runless;
    for (ZDataSource* source : sources) {
        ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source);
        if (!measurement)
            continue;
        QList<ZData::IDataInfo*> sets;
        measurement->GetDataSets(sets, 0);
        for (ZData::IDataInfo* info : qAsConst(sets)) {
            auto* set = dynamic_cast<ZDataSet*>(info);
            if (set && !set->IsRun() && set->HasData())
                runless.columns.append(SetColumn(source, set));
        }
    }
    if (!runless.columns.isEmpty())
        tables.append(runless);

    ZData::IDataParameterControl* parameters = ZDataRepository::ParameterControl();
    if (!parameters)
        return tables;
    for (const quint32 run : parameters->GetRunNumbers()) {
        if (qint32(run) == -2)
            continue;
        ZExportTable table;
        // Sets over another source's x values, grouped by the x values they share: the first
        // set of each group stands for it.
        QList<const ZDataSet*> groupKeys;
        QList<ZExportTable> shared;
        for (ZDataSource* source : sources) {
            // A wavelength axis is written as the x column of the spectra that share it.
            if (IsWavelengthSourceType(source->GetSourceType()))
                continue;
            ZDataMeasurement* measurement = ZDataRepository::AsDataMeasurement(source);
            const ZDataSet* set =
                measurement ? measurement->FindDataSet(ZDataSet::kRunGroup, qint32(run)) : nullptr;
            if (!set)
                continue;
            if (set->GetIndependentVariableType() != kWavelengthKind) {
                table.columns.append(SetColumn(source, set));
                continue;
            }
            // Without points it has no x values to share and nothing to write.
            if (set->GetCount() == 0)
                continue;
            int group = 0;
            while (group < groupKeys.size() &&
                   !SameFirstIndependentValues(groupKeys.at(group), set))
                ++group;
            if (group == groupKeys.size()) {
                groupKeys.append(set);
                shared.append(ZExportTable());
                shared.last().columns.append(IndependentColumnOf(set, kWavelengthKind));
            }
            shared[group].columns.append(SetColumn(source, set));
        }
        if (!table.columns.isEmpty())
            tables.append(table);
        tables += shared;
    }
    return tables;
}

void ZDataExport::WriteRunTables(QTextStream& stream, int separatorKind,
                                 const QList<ZExportTable>& tables)
{
    const QString separator = Separator(separatorKind);
    stream << JoinTables(tables, separator, [](const ZExportColumn& c) { return c.name; }) << '\n';
    stream << JoinTables(tables, separator, [](const ZExportColumn& c) { return c.heading; })
           << '\n';
    int longest = 0;
    for (const ZExportTable& table : tables)
        longest = std::max(longest, table.LongestColumn());
    for (int row = 0; row < longest; ++row) {
        stream << JoinTables(tables, separator, [row](const ZExportColumn& c) {
            return c.TextAt(row);
        }) << '\n';
    }
}

bool ZDataExport::ExportByType(const QString& path, int mode)
{
    return ExportFile(path, FileKindOf(path), mode);
}

bool ZDataExport::ExportFile(const QString& path, int kind, int mode)
{
    QList<ZExportTable> tables = BuildRunTables(mode);
    if (kind == GpxFile || kind == KmlFile ? !HoldPositions(tables) : !HoldValues(tables))
        return WriteNothing();
    switch (kind) {
    case GpxFile:
        return WriteFile(path, [&](QTextStream& stream) {
            WriteGpxFile(stream, tables);
            return true;
        });
    case KmlFile:
        return WriteFile(path, [&](QTextStream& stream) {
            WriteKmlFile(stream, tables);
            return true;
        });
    default:
        if (mode == 1) {
            // Every data set as one column of one table.
            ZExportTable all;
            for (const ZExportTable& table : qAsConst(tables))
                all.columns += table.columns;
            tables = {all};
        }
        return WriteFile(path, [&](QTextStream& stream) {
            WriteRunTables(stream, kind == CsvFile ? Csv : TabSeparated, tables);
            return true;
        });
    }
}
