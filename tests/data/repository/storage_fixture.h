// Shared by the value storage tests: a temporary working folder with its "data" folder, and a
// file layer that refuses to grow past a cap and records every size it was asked for.
#pragma once

#include "data/repository/data_storage.h"
#include "data/repository/exclusion_record.h"
#include "data/repository/mapped_file.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

inline void PrintTo(const ZExclusionRecoveryRecord& r, std::ostream* os)
{
    *os << "{" << r.recoveryAction << ", " << r.recoveryBeginIndex << ", " << r.recoveryEndIndex
        << "}";
}

namespace StorageTest {

// What the capped files of one test share.
struct FileCap {
    qint64 limit = 0;
    std::vector<qint64> resizes;
};

// Installs capped files for every storage made while it lives.
class ScopedFileCap {
public:
    explicit ScopedFileCap(qint64 limit);
    ~ScopedFileCap();
    ScopedFileCap(const ScopedFileCap&) = delete;
    ScopedFileCap& operator=(const ScopedFileCap&) = delete;

    const std::vector<qint64>& Resizes() const { return m_cap->resizes; }
    void SetLimit(qint64 limit) { m_cap->limit = limit; }

private:
    std::shared_ptr<FileCap> m_cap;
};

// Every value of the storage read through GetValue, one at a time.
std::vector<double> ValuesOneByOne(const IDataStorage& storage);

// Numbers written and read as text the way the program does once its English table is loaded.
void UseEnglishNumbers();

using TestSupport::WorkingFolderTest;

} // namespace StorageTest
