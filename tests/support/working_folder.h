// A test whose experiment working folder is a temporary folder with its "data", "images" and
// "videos" sub-folders, for everything that keeps values in files.
#pragma once

#include "tests/support/temp_folder.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace TestSupport {

class WorkingFolderTest : public ::testing::Test {
protected:
    WorkingFolderTest();

    QString DataPath(const QString& name) const;
    QString AbsolutePath(const QString& relative) const;
    QByteArray ReadFile(const QString& relative) const;
    bool Exists(const QString& relative) const;

    TempFolder m_temp;
    QString m_work;
};

} // namespace TestSupport
