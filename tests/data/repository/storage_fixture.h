// Shared by the value storage tests: a temporary working folder with its "data" folder, and a
// file layer that refuses to grow past a cap (or to open at all) and records every size it was
// asked for.
#pragma once

#include "data/repository/data_storage.h"
#include "data/repository/exclusion_record.h"
#include "data/repository/mapped_file.h"
#include "foundation/data_value.h"
#include "tests/support/qt_print.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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
    bool refuseOpens = false;
    // Files whose names end so are refused whatever refuseOpens says.
    QStringList refusedFiles;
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
    // While set, opening a file fails.
    void RefuseOpens(bool refuse) { m_cap->refuseOpens = refuse; }
    // Refuses to open the files whose names end with one of these.
    void RefuseOpensOf(const QStringList& endings) { m_cap->refusedFiles = endings; }

private:
    std::shared_ptr<FileCap> m_cap;
};

// Every value of the storage read through GetValue, one at a time.
std::vector<double> ValuesOneByOne(const IDataStorage& storage);

// The no-index answer and the header flags the storage tests compare with.
constexpr quint32 kNone = ZData::NoIndex;
constexpr quint32 kProvisional = ZDataValue::PreviewFlag;
constexpr quint32 kExcluded = ZDataValue::ExcludedFlag;
constexpr quint32 kSelected = ZDataValue::SelectedFlag;

// Numbers written and read as text the way the program does once its English table is loaded.
void UseEnglishNumbers();

// A value record as the value files hold it: header word, then the double, little-endian.
QByteArray ValueRecord(quint32 header, double x);
// Real values' records, one after the other.
QByteArray ValueRecords(const std::vector<double>& numbers);

using TestSupport::WorkingFolderTest;

} // namespace StorageTest
