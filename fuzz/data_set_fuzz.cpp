// A data set from a damaged document: its XML and the value files it names, in a scratch working
// folder. The set is loaded, read at both ends in blocks, handed out as raw blocks, edited as a
// user would and saved and loaded again. Besides crashes the target stops on a committed count
// above the count and on a block read that hands out more values than it was asked for.
//
// Input: the "DataSet" XML, then the edit script, then up to eight value files, named
// "data/1.tmp" to "data/8.tmp", each part after the separator "\n@@@@\n".
#include "data/repository/computed_storages.h"
#include "data/repository/data_segment.h"
#include "data/repository/data_set.h"
#include "foundation/settings.h"
#include "foundation/text_value.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

constexpr int kValueFiles = 8;
constexpr int kMostEdits = 48;
// Reads at each end of the set, and the largest block asked for at once.
constexpr quint32 kEndReads = 600;
constexpr quint32 kLargestBlock = 4096;
// Sets with a column larger than this are not converted or deleted from (deleting inside a grid
// writes it out whole), nor spans longer than this cleared or excluded: legitimately slow, not
// a finding.
constexpr quint32 kLargestWholeCopy = 1u << 20;

// The process's set-up, after the common one.
void SetUp()
{
    RegisterComputedStorageTypes();
    FuzzSupport::ResetScratchFolder(QStringLiteral("work"));
    SetExperimentStagingPath(QDir(FuzzSupport::ScratchPath() + QStringLiteral("/work")));
    CreateExperimentFolders();
}

void CheckSegment(const ZDataSegment& segment)
{
    const IDataStorage* dependent = segment.GetDependentStorage();
    const IDataStorage* independent = segment.GetIndependentStorage();
    for (const IDataStorage* storage : {dependent, independent}) {
        if (storage)
            FUZZ_CHECK(storage->GetCommittedCount() <= storage->GetCount());
    }
    // The two columns of a segment hold the same points; only a model range that a damaged
    // document paired with fewer points may hold more.
    if (dependent && independent) {
        if (independent->GetStorageType() == kModelRangeStorage)
            FUZZ_CHECK(dependent->GetCount() <= independent->GetCount());
        else
            FUZZ_CHECK(dependent->GetCount() == independent->GetCount());
    }
}

void CheckCounts(const ZDataSet& set)
{
    quint32 count = 0;
    quint32 committed = 0;
    set.GetCounts(count, committed);
    FUZZ_CHECK(committed <= count);
    FUZZ_CHECK(set.GetCommittedCountFull() <= set.GetFullCount());
    for (int k = 0; k < set.GetSegmentCount(); ++k) {
        if (const ZDataSegment* segment = set.GetSegment(k))
            CheckSegment(*segment);
    }
}

// The most points any column of the set holds: a segment may keep a column beside a missing
// one, and converting or deleting inside a grid writes the whole grid out as values.
quint32 LargestColumn(const ZDataSet& set)
{
    quint32 largest = 0;
    for (int k = 0; k < set.GetSegmentCount(); ++k) {
        const ZDataSegment* segment = set.GetSegment(k);
        for (const IDataStorage* storage :
             {segment->GetDependentStorage(), segment->GetIndependentStorage()}) {
            if (storage)
                largest = std::max(largest, storage->GetCount());
        }
    }
    return largest;
}

// A block read hands out what it says it did, never more than was asked for.
void CheckBlock(quint32 code, quint32 asked, quint32 count, int size)
{
    FUZZ_CHECK(quint32(size) <= asked);
    if (code == ZData::NoError)
        FUZZ_CHECK(count <= asked && quint32(size) == count);
}

// Asks for `wanted` values from first in blocks of `block`; every block read must hand out at
// most what it was asked for, and say so in its count.
void ReadBlocks(const ZDataSet& set, quint32 first, quint32 wanted, quint32 block)
{
    QVector<ZDataValue> values;
    QVector<ZTextValue> texts;
    for (quint32 done = 0; done < wanted;) {
        // Each read is a statement of its own: the check reads what the call left behind.
        const quint32 asked = std::min(block, wanted - done);
        quint32 n = asked;
        quint32 code = set.GetValues(first + done, n, values);
        CheckBlock(code, asked, n, values.size());
        n = asked;
        code = set.GetIndependentValues(first + done, n, values);
        CheckBlock(code, asked, n, values.size());
        n = asked;
        code = set.GetValueTexts(first + done, n, texts);
        CheckBlock(code, asked, n, texts.size());
        n = asked;
        code = set.GetCurrentSegmentValues(first + done, n, values);
        CheckBlock(code, asked, n, values.size());
        n = asked;
        code = set.GetValuesFull(first + done, n, values);
        CheckBlock(code, asked, n, values.size());
        if (code != ZData::NoError || n == 0)
            break;
        done += n;
    }
}

// The first and the last values, in blocks of a size the script chooses.
void ReadEnds(const ZDataSet& set, quint32 block)
{
    const quint32 count = set.GetFullCount();
    ReadBlocks(set, 0, std::min(count, kEndReads), block);
    if (count > kEndReads)
        ReadBlocks(set, count - kEndReads, kEndReads, block);
    ZDataValue value;
    ZTextValue text;
    set.GetLastValue(value);
    set.GetLastValueText(text);
    set.GetLastValidValue(value);
    set.GetCurrentSegmentLastValue(value);
}

quint32 ReadBlockSize(FuzzInput& input)
{
    const quint32 choice = input.Byte();
    return choice < 200 ? choice + 1 : kLargestBlock - (choice - 200);
}

// An index near the start, near the end, or anywhere a 32-bit number reaches.
quint32 ReadIndex(FuzzInput& input, const ZDataSet& set)
{
    const quint32 count = set.GetFullCount();
    const quint32 kind = input.Byte() % 4;
    const quint32 offset = input.Byte();
    switch (kind) {
    case 0:
        return offset;
    case 1:
        return count - std::min(count, offset % 16);
    case 2:
        return count + offset % 16;
    default:
        return input.U32();
    }
}

// The last index of a span from first: anywhere before it (refused), or at most a million points
// on. Clearing, excluding or deleting a span costs time and memory in proportion to it.
quint32 ReadLast(FuzzInput& input, const ZDataSet& set, quint32 first)
{
    const quint32 last = ReadIndex(input, set);
    if (last <= first || last - first < kLargestWholeCopy)
        return last;
    return first + (last - first) % kLargestWholeCopy;
}

// Where an edit that may pad the set up to its index is asked for: within the points or a few
// rows past them, as a table offers. Asked for far past the end, such edits legitimately pad
// with millions of empty values.
quint32 ReadEditIndex(FuzzInput& input, const ZDataSet& set)
{
    const quint32 index = ReadIndex(input, set);
    const quint32 count = set.GetFullCount();
    return index <= count + 16 ? index : index % (quint64(count) + 17);
}

ZDataValue ReadValue(FuzzInput& input)
{
    static const quint32 kHeaders[] = {
        ZDataValue::KindReal,
        ZDataValue::KindEmpty,
        ZDataValue::KindReal | ZDataValue::PreviewFlag,
        ZDataValue::KindReal | ZDataValue::ExcludedFlag,
        ZDataValue::KindImaginary,
        ZDataValue::KindText,
        ZDataValue::KindReal | ZDataValue::UnusableMask,
    };
    const quint32 choice = input.Byte();
    ZDataValue value;
    value.header = choice < 240 ? kHeaders[choice % std::size(kHeaders)] : input.U32();
    value.number = input.Number();
    return value;
}

QVector<ZDataValue> ReadValues(FuzzInput& input, int count)
{
    QVector<ZDataValue> values;
    for (int k = 0; k < count; ++k)
        values.append(ReadValue(input));
    return values;
}

// The spacing of a live end's steps: the finer one of the current segment's evenly spaced
// columns, or 1.
double LiveStep(const ZDataSet& set)
{
    double step = 0.0;
    if (const ZDataSegment* segment = set.GetCurrentSegment()) {
        for (const IDataStorage* storage :
             {segment->GetDependentStorage(), segment->GetIndependentStorage()}) {
            const double spacing = storage ? storage->GetInterval() : 0.0;
            if (spacing > 0.0 && spacing < 1e6 && (step == 0.0 || spacing < step))
                step = spacing;
        }
    }
    return step > 0.0 ? step : 1.0;
}

// An x a live preview would ask for: a few steps on either side of the last independent value.
ZDataValue ReadNearbyX(FuzzInput& input, const ZDataSet& set)
{
    ZDataValue last;
    const quint32 count = set.GetFullCount();
    if (count > 0)
        set.GetIndependentValueFull(count - 1, last);
    const int steps = int(input.Byte() % 33) - 16;
    return ZDataValue((last.IsValid() ? last.number : 0.0) + steps * LiveStep(set));
}

void GetRawBlock(const ZDataSet& set, FuzzInput& input)
{
    const quint32 first = ReadIndex(input, set);
    const quint32 count = input.Below(kLargestBlock) + 1;
    const quint32 maxProvisional = input.Byte();
    const bool includeIndependent = input.Flag();
    char* text = nullptr;
    const quint32 code = set.GetRawBlock(first, count, maxProvisional, includeIndependent, text);
    if (code == ZData::NoError && text) {
        // 16 characters a value, for each column sent.
        const size_t most = size_t(count + maxProvisional) * 16 * 2;
        FUZZ_CHECK(std::strlen(text) <= most);
    }
    delete[] text;
}

void SetRawBlock(ZDataSet& set, FuzzInput& input)
{
    const quint32 first = ReadEditIndex(input, set);
    const quint32 count = input.Below(64) + 1;
    const bool includeIndependent = input.Flag();
    QByteArray text = input.ShortBytes();
    if (input.Flag())
        text = text.toBase64();
    set.SetRawBlock(first, count, includeIndependent, text.constData());
}

void Edit(ZDataSet& set, FuzzInput& input)
{
    QUuid transaction;
    const int operation = input.Byte() % 24;
    // LUMETRA_FUZZ_TRACE names each edit as it runs, for reading a finding's input.
    static const bool trace = !qEnvironmentVariableIsEmpty("LUMETRA_FUZZ_TRACE");
    if (trace) {
        std::fprintf(stderr, "edit %d on %u points, segments", operation, set.GetFullCount());
        for (int k = 0; k < set.GetSegmentCount(); ++k) {
            const ZDataSegment* segment = set.GetSegment(k);
            const IDataStorage* y = segment->GetDependentStorage();
            const IDataStorage* x = segment->GetIndependentStorage();
            std::fprintf(stderr, " [%d:%u %d:%u]", y ? y->GetStorageType() : -1,
                         y ? y->GetCount() : 0, x ? x->GetStorageType() : -1,
                         x ? x->GetCount() : 0);
        }
        std::fprintf(stderr, "\n");
    }
    switch (operation) {
    case 0: {
        const quint32 index = ReadIndex(input, set);
        const ZDataValue x = ReadValue(input);
        const ZDataValue y = ReadValue(input);
        set.SetValueAt(index, x, y);
        break;
    }
    case 1: {
        const quint32 index = ReadEditIndex(input, set);
        const ZDataValue x = ReadValue(input);
        const ZDataValue y = ReadValue(input);
        set.InsertValue(index, x, y);
        break;
    }
    case 2: {
        const ZDataValue x = ReadValue(input);
        const ZDataValue y = ReadValue(input);
        set.AppendValue(x, y);
        break;
    }
    case 3: {
        const int n = int(input.Below(16));
        const QVector<ZDataValue> xs = ReadValues(input, n);
        const QVector<ZDataValue> ys = ReadValues(input, n);
        set.AppendValues(xs, ys);
        break;
    }
    case 4: {
        const quint32 index = ReadIndex(input, set);
        if (LargestColumn(set) <= kLargestWholeCopy)
            set.DeleteAt(index);
        break;
    }
    case 5: {
        const quint32 first = ReadIndex(input, set);
        const quint32 last = ReadLast(input, set, first);
        const bool recoverable = input.Flag();
        const bool recover = input.Flag();
        // Deleting inside a grid writes the whole grid out as values.
        if (LargestColumn(set) > kLargestWholeCopy)
            break;
        if (set.DeleteRange(transaction, first, last, recoverable) == ZData::NoError && recover)
            set.RecoverDeletion(transaction);
        break;
    }
    case 6:
        set.ClearValue(ReadIndex(input, set));
        break;
    case 7: {
        const quint32 first = ReadIndex(input, set);
        const quint32 last = ReadLast(input, set, first);
        set.ClearValues(first, last);
        break;
    }
    case 8: {
        const quint32 first = ReadIndex(input, set);
        const quint32 last = ReadLast(input, set, first);
        const bool exclude = input.Flag();
        const bool recover = input.Flag();
        const quint32 code = exclude ? set.ExcludeRange(transaction, first, last)
                                     : set.IncludeRange(transaction, first, last);
        if (code == ZData::NoError && recover)
            set.RecoverExclusion(transaction);
        break;
    }
    case 9: {
        const ZDataValue x = ReadNearbyX(input, set);
        const bool provisional = input.Flag();
        set.SetLastValue(x, provisional, true);
        break;
    }
    case 10: {
        // A run of a few steps.
        const ZDataValue last = ReadNearbyX(input, set);
        const int steps = input.Byte() % 17;
        const ZDataValue first(last.number - steps * LiveStep(set));
        const bool provisional = input.Flag();
        set.AppendPoint(first, last, provisional, true);
        break;
    }
    case 11: {
        const quint32 index = ReadEditIndex(input, set);
        const int n = int(input.Below(16));
        const QVector<ZDataValue> xs = ReadValues(input, n);
        const QVector<ZDataValue> ys = ReadValues(input, n);
        const bool truncate = input.Flag();
        set.SetValuesAt(index, xs, ys, truncate, true);
        break;
    }
    case 12: {
        const quint32 index = ReadEditIndex(input, set);
        const QVector<ZDataValue> ys = ReadValues(input, int(input.Below(16)));
        set.SetDependentValuesAt(index, ys);
        break;
    }
    case 13:
        set.RaisePendingDataChanged();
        break;
    case 14:
        SetRawBlock(set, input);
        break;
    case 15:
        GetRawBlock(set, input);
        break;
    case 16: {
        const double offset = input.Number();
        const bool independent = input.Flag();
        const bool noRecord = input.Flag();
        if (independent)
            set.SetIndependentOffset(offset, noRecord);
        else
            set.SetDependentOffset(offset, noRecord);
        break;
    }
    case 17:
        set.DeleteAll();
        break;
    case 18: {
        const quint32 index = ReadEditIndex(input, set);
        const ZDataValue x = ReadValue(input);
        const QString text = QString::fromUtf8(input.ShortBytes());
        const int kind = input.Byte() % 3;
        if (kind == 0)
            set.SetValueTextAt(index, x, ZTextValue(text), true);
        else if (kind == 1)
            set.InsertValueText(index, x, ZTextValue(text), true);
        else
            set.AppendValueText(x, ZTextValue(text), true);
        break;
    }
    case 19: {
        const ZDataValue x = ReadValue(input);
        const bool roundUp = input.Flag();
        const bool bounded = input.Flag();
        quint32 index = 0;
        ZDataValue value;
        ZTextValue text;
        set.GetValueAtIndependent(x, index, value);
        set.GetValueTextAtIndependent(x, index, text);
        set.FindIndex(x, roundUp, bounded);
        set.FindIndexOfValue(x);
        set.IndexOfIndependent(x);
        set.FindIndexOfTime(x.number);
        break;
    }
    case 20:
        if (LargestColumn(set) <= kLargestWholeCopy)
            set.ConvertIntervalStorages();
        break;
    case 21: {
        const quint32 index = ReadIndex(input, set);
        const quint32 count = input.Below(kLargestBlock);
        const bool pending = input.Flag();
        std::unique_ptr<IDataStorage> independent;
        std::unique_ptr<IDataStorage> dependent;
        set.CopySegmentRange(index, count, independent, dependent, pending);
        break;
    }
    case 22: {
        const double limit = input.Number();
        set.SetEndLimit(limit);
        break;
    }
    default:
        ReadEnds(set, ReadBlockSize(input));
        break;
    }
}

// Saves the set and loads the saved form into a second one; both share the value files, so the
// copy is only read.
void SaveAndLoadAgain(const ZDataSet& set, quint32 block)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSet"));
    document.appendChild(element);
    set.Save(element);
    FuzzSupport::CheckNamedFilesExist(element, GetExperimentStagingPath());
    ZDataSet loaded(nullptr);
    loaded.Load(element);
    CheckCounts(loaded);
    ReadEnds(loaded, block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzSupport::InitialiseOnce(SetUp);
    const QList<QByteArray> parts =
        SplitInput(data, size, QByteArrayLiteral("\n@@@@\n"), 2 + kValueFiles);
    FuzzSupport::ResetScratchFolder(QStringLiteral("work/data"));
    for (int k = 2; k < parts.size(); ++k)
        FuzzSupport::WriteScratchFile(QStringLiteral("work/data/%1.tmp").arg(k - 1), parts[k]);

    QDomDocument document;
    if (!FuzzSupport::ReadInputXml(parts[0], document))
        return 0;
    FuzzInput script(parts.value(1));
    {
        ZDataSet set(nullptr);
        set.Load(document.documentElement());
        CheckCounts(set);
        ReadEnds(set, ReadBlockSize(script));
        GetRawBlock(set, script);
        for (int k = 0; k < kMostEdits && !script.Empty(); ++k) {
            Edit(set, script);
            CheckCounts(set);
        }
        ReadEnds(set, ReadBlockSize(script));
        SaveAndLoadAgain(set, ReadBlockSize(script));
    }
    return 0;
}
