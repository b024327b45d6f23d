// The setting of the export tests: languages with a decimal point or a decimal comma, written
// left to right or right to left; hand-built tables; and the outside readers (Python with pandas
// and gpxpy, xmllint) that read the written files back.
#pragma once

#include "experiment/export/data_export.h"
#include "tests/support/fixed_system_locale.h"
#include "tests/support/temp_folder.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ExportTest {

// Makes one of four languages current while it lives: "enu" (decimal point), "dex" (decimal
// comma), "arx" (right to left, decimal point) and "ara" (right to left, the Arabic decimal
// sign U+066B). English again afterwards.
class ExportLanguages {
public:
    ExportLanguages();
    ~ExportLanguages();
    ExportLanguages(const ExportLanguages&) = delete;
    ExportLanguages& operator=(const ExportLanguages&) = delete;

    void Select(const QString& abbreviation);

private:
    TestSupport::TempFolder m_folder;
    TestSupport::FixedSystemLocale m_locale;
    QDir m_resources;
    QString m_application;
};

// Makes "%1 [%2]" the language's pattern of a name with its unit while it lives.
class BracketedUnits {
public:
    BracketedUnits();
    ~BracketedUnits();
    BracketedUnits(const BracketedUnits&) = delete;
    BracketedUnits& operator=(const BracketedUnits&) = delete;

private:
    QString m_previous;
};

struct ProcessResult {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end; exit code -1 when it could not start.
ProcessResult RunProgram(const QString& program, const QStringList& arguments);
// The Debian Python with the readers the tests use.
ProcessResult RunPython(const QString& script, const QStringList& arguments);

// Writes into the folder a schema of the part of GPX 1.1 that the exporter writes (the file
// header with its metadata, tracks, segments and points with a name and a description), with
// GPX 1.1's own element order, required attributes and coordinate ranges; its path.
QString WriteGpxSchema(const QString& folder);
// xmllint's check of a GPX file against that schema.
ProcessResult ValidateGpx(const QString& path, const QString& schemaFolder);

// A column of a hand-built table.
ZExportColumn Column(const QString& name, const QString& heading, const QStringList& texts,
                     bool independent = false, int spec = 0);
// A column of numbers written as their texts.
ZExportColumn NumberColumn(const QString& name, const QVector<double>& values, int decimals);

class ExportFixture : public ::testing::Test {
protected:
    ExportLanguages languages;
    TestSupport::TempFolder folder;
};

} // namespace ExportTest
