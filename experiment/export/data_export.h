// Recorded data as delimited text (CSV or tab-separated, with document lines and run notes beside
// the tables), as the clipboard text of a table range, and as GPX tracks or KML placemarks of
// position data. Columns are read from the repository's data sets into plain tables first; the
// writers work on those tables only. Files are written whole or not at all.
#pragma once

#include "data/bundles/data_bundle_owner.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

class QTextStream;

namespace ZData {
class IDataSource;
}

// One column the caller chose for a text export.
struct ZExportColumnSpec {
    enum Flags {
        WriteValues = 0x1,
        NeedsIndependent = 0x2,
        HeaderStyle0 = 0x4,
        HeaderStyle2 = 0x8,
        ShortName = 0x10,
        UseLabel = 0x20,
        LabelIsHeading = 0x40,
        SplitOnPeriod = 0x200,
        Reciprocal = 0x10000,
        NaturalLog = 0x20000,
    };
    QUuid source;
    QUuid dataSet;
    int flags = 0;
    QString label;
    // The smoothing the page draws the column with (points of the polynomial window); the
    // values are written as drawn. 0 or 1 writes them as recorded.
    int smoothingSpan = 0;
};

// Notes written at the right of the tables: one row per label, one further column per heading.
struct ZExportNoteBlock {
    bool none = true;
    QStringList rowLabels;
    QStringList headings;
    // Each indexed like rowLabels.
    QList<QStringList> columns;
};

// One column of an export table, read from its data set.
struct ZExportColumn {
    // The data set's name (the run's name).
    QString name;
    // What the header rows print for the column.
    QString heading;
    QString shortName;
    QString longName;
    QString units;
    bool hasSource = false;
    bool independent = false;
    // Index of the requested column it came from; -1 for whole-experiment tables.
    int spec = -1;
    // The value texts; an empty text for a missing point.
    QStringList texts;
    // The numbers behind them; NaN for a missing or unusable point.
    QVector<double> values;
    // How position data is recognised.
    qint32 sourceType = 0;
    qint32 measurementType = 0;
    int sensorId = -1;
    int measurementId = -1;
    // The data set's start, for the time stamps of placemarks.
    QDateTime startTime;

    int Length() const { return texts.size(); }
    QString TextAt(int row) const
    {
        return row >= 0 && row < texts.size() ? texts.at(row) : QString();
    }
    double ValueAt(int row) const;
};

// Columns that share one independent variable, written side by side.
struct ZExportTable {
    QList<ZExportColumn> columns;
    int LongestColumn() const;
};

// The data table as its clipboard copy reads it.
class TableContentProvider {
public:
    virtual ~TableContentProvider() = default;
    virtual int RowCount() const = 0;
    virtual QString ColumnName(int column) const = 0;
    // Null when the column has none.
    virtual ZData::IDataSource* ColumnSource(int column) const = 0;
    virtual QString ColumnUnits(int column) const = 0;
    // False when the cell has no value.
    virtual bool CellText(int column, int row, QString& text) const = 0;
};

class ZDataExport : public ZData::IDataBundleOwner {
public:
    enum SeparatorKind { TabSeparated = 0, Csv = 1, GpxDescription = 2, Kml = 3 };
    enum FileKind { TextFile = 0, CsvFile = 1, GpxFile = 2, KmlFile = 3 };

    // The separator of a kind: a tab; "," for CSV and GPX descriptions, or ";" where the
    // language writes a decimal comma; nothing for any other kind.
    static QString Separator(int kind);
    // "csv" 1, "gpx" 2, "kml" 3, anything else 0, by the path's suffix in any case.
    static int FileKindOf(const QString& path);
    // A field as it may stand between separators: quoted where it holds the CSV separator, a
    // quote or a line break, its tabs and line breaks blanked in tab-separated text.
    static QString Field(const QString& text, const QString& separator);

    // Writes the chosen columns with the document lines and notes beside them. False when the
    // file could not be written (see LastError), or when none of the columns holds a value (see
    // NothingToWrite); a previous file of that name then stays.
    bool ExportTextFile(const QString& path, int separatorKind, int count,
                        const QList<ZExportColumnSpec>& specs, const QStringList& documentLines,
                        const ZExportNoteBlock& notes);
    // The same for tables already built.
    bool WriteTextFile(const QString& path, int separatorKind, const QList<ZExportTable>& tables,
                       const QList<ZExportColumnSpec>& specs, const QStringList& documentLines,
                       const ZExportNoteBlock& notes);
    // The clipboard text of rows firstRow to lastRow (a last row beyond the table means its last
    // row); false when nothing is left to copy.
    static bool CopyTableText(int separatorKind, const TableContentProvider& table,
                              const QList<int>& columns, int firstRow, int lastRow, QString& header,
                              QString& body);
    // Every run of the experiment, as text, GPX or KML by the path's suffix. False, with no
    // file written, when there is no value to write, or for GPX and KML no position.
    bool ExportByType(const QString& path, int mode);
    bool ExportFile(const QString& path, int kind, int mode);
    // The system's text for the last write that failed.
    QString LastError() const { return m_lastError; }
    // The last export found nothing to write, and wrote no file.
    bool NothingToWrite() const { return m_nothingToWrite; }

    // Some column of the tables holds a value.
    static bool HoldValues(const QList<ZExportTable>& tables);
    // Some table has a latitude and a longitude column with a position on the globe.
    static bool HoldPositions(const QList<ZExportTable>& tables);

    // The heading of a column of that source as the requested column asks for it.
    static QString ColumnHeading(const ZData::IDataSource* source, const ZExportColumnSpec& spec,
                                 bool independent);

    // The chosen columns read from the repository, grouped into tables by independent variable.
    QList<ZExportTable> BuildTables(const QList<ZExportColumnSpec>& specs) const;
    // Per run of the experiment's exportable sources: a table of the sets over time (and any
    // other sets that have no x source of their own), then one table per set of spectra that
    // share their wavelengths, headed by those wavelengths. Sets of no run make one table first.
    QList<ZExportTable> BuildRunTables(int mode) const;

    // ---- writers over built tables ----
    static void WriteTextTables(QTextStream& stream, int separatorKind,
                                const QList<ZExportTable>& tables,
                                const QList<ZExportColumnSpec>& specs,
                                const QStringList& documentLines, const ZExportNoteBlock& notes);
    static void WriteRunTables(QTextStream& stream, int separatorKind,
                               const QList<ZExportTable>& tables);
    static void WriteGpxFile(QTextStream& stream, const QList<ZExportTable>& tables);
    static void WriteKmlFile(QTextStream& stream, const QList<ZExportTable>& tables);
    static bool WriteGpxTracks(QTextStream& stream, const QList<ZExportTable>& tables);
    static bool WriteKmlFolders(QTextStream& stream, const QList<ZExportTable>& tables);
    static void WritePointDescription(QTextStream& stream, const ZExportTable& table, int row,
                                      const QString& separator, bool shortNames);
    static void FindPositionColumns(const ZExportTable& table, int& time, int& latitude,
                                    int& longitude, int& altitude);

    // ZData::IDataBundleOwner
    QString GetOwnerDescription() const override { return QStringLiteral("ZDataExport"); }
    bool AppliesSnapshotTimeOffset() const override { return false; }
    bool GetOwnerFlag() const override { return false; }

private:
    // Writes through a temporary file that replaces the target only when complete.
    template <typename Writer>
    bool WriteFile(const QString& path, Writer write);
    // Ends an export that has nothing to write: no file is touched.
    bool WriteNothing();

    QString m_lastError;
    bool m_nothingToWrite = false;
};
