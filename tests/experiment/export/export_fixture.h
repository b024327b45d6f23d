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

// Makes one of three languages current while it lives: "enu" (decimal point), "dex" (decimal
// comma) and "arx" (right to left, decimal point). English again afterwards.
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

struct ProcessResult {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end; exit code -1 when it could not start.
ProcessResult RunProgram(const QString& program, const QStringList& arguments);
// The Debian Python with the readers the tests use.
ProcessResult RunPython(const QString& script, const QStringList& arguments);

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
