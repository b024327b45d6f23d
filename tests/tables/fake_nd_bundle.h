// An n-input bundle for the data-grid tests: per input a list of text values with their
// attribute bits, an editable flag and a source type; inputs are added and removed as the grid
// asks, and writes land in the lists.
#pragma once

#include "tests/support/data/fake_bundle_inputs.h"
#include "tests/support/data/plain_measurement.h"

#include <QUuid>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace TableTest {

// Keeps the values, flags, formats and highlights of each input in memory, so that a test can
// prepare them and read back what a grid wrote. Two vectors run in parallel, the inherited inputs
// and the columns here; AddInput and RemoveInputAndRebuild change both together, so one index
// serves both. A test first has an input added, then calls Bind to attach the source and Fill to
// supply the values. Writes of single values change the lists, while the range and exclusion
// operations that are recorded only append a line to calls. Results are numbers, with 0 for
// success.
class FakeTableBundle : public TestSupport::FakeBundleInputs<ZData::IDataBundlenD> {
public:
    struct Column {
        std::vector<ZTextValue> values;
        // Not sufficient alone: IsInputEditable also requires a source, so an input without one is
        // read-only whatever this says.
        bool editable = true;
        int sourceType = 1001;
        // The input's source keeps one data set per run.
        bool tracksRuns = false;
        ZNumberFormatter formatter;
        // Kept apart from the formatter so that a format set on purpose counts as the input's own
        // even if it equals the default one.
        bool ownFormat = false;
        std::vector<ZSelection> selections;
        // Live data: the input records, is the manual-entry target, shows a preview, and
        // the newest value it would record.
        bool live = false;
        bool manualTarget = false;
        bool preview = false;
        ZTextValue current;
    };

    // Empties whatever the base class starts with, so that inputs and columns both begin at zero.
    // A leftover input would put every later index out of step with its column.
    FakeTableBundle() { inputs.clear(); }

    std::vector<Column> columns;
    // Shared by all bound inputs; what tells them apart is the data set ID that Bind creates for
    // each.
    TestSupport::PlainMeasurement source;
    // Suspending and resuming are only counted, never acted on. A test can compare this with
    // resumed to see whether the calls were paired.
    int suspended = 0;
    // Every read of a value's text.
    mutable int valueTextReads = 0;
    // The bundle's live flag.
    bool live = false;
    int resumed = 0;

    // Gives the input a source and a data set, so that writes reach it.
    void Bind(int input, bool editable = true, int sourceType = 1001)
    {
        // The index is not checked here, so the input must have been added first.
        inputs[size_t(input)].source = &source;
        ZDataToken token;
        token.SetDataSetID(QUuid::createUuid());
        inputs[size_t(input)].token = token;
        columns[size_t(input)].editable = editable;
        columns[size_t(input)].sourceType = sourceType;
    }
    void Fill(int input, const QStringList& texts, std::uint32_t bits = 0)
    {
        auto& values = columns[size_t(input)].values;
        values.clear();
        for (const QString& text : texts) {
            ZTextValue value(text);
            // The bits are added to the header the value was constructed with, not written over
            // it. Passing 0x20000 makes every filled value count as excluded.
            value.header |= bits;
            values.push_back(value);
        }
    }
    QStringList Texts(int input) const
    {
        QStringList texts;
        for (const ZTextValue& value : columns[size_t(input)].values)
            texts << value.text;
        return texts;
    }

    int AddInput(const ZDataToken& token) override
    {
        inputs.push_back(Input{});
        inputs.back().token = token;
        columns.push_back(Column{});
        // The new input goes to the end, so a third one gets index 2. No source is attached here;
        // that is left to Bind.
        return int(inputs.size()) - 1;
    }
    void RemoveInputAndRebuild(int i) override
    {
        if (!Has(i))
            return;
        // Both vectors lose the same position, and later inputs move down by one: after removing
        // input 1 of three, the former input 2 answers to 1.
        inputs.erase(inputs.begin() + i);
        columns.erase(columns.begin() + i);
    }
    int GetInputValueText(int i, int index, ZTextValue& text) const override
    {
        // Counted before any check, so failed reads count as well.
        ++valueTextReads;
        // Cleared first, so a failed read leaves an empty value and not the caller's old text. An
        // unknown input gives 6 and a row outside the list gives 2; with three values, row 3 is
        // already outside.
        text = ZTextValue();
        if (!Has(i))
            return 6;
        const auto& values = columns[size_t(i)].values;
        if (index < 0 || index >= int(values.size()))
            return 2;
        text = values[size_t(index)];
        return 0;
    }
    QUuid GetBundleId() const override { return id; }
    int GetCount() const override
    {
        // The longest column decides: columns of 4 and 7 values give 7, and a bundle without
        // columns gives 0.
        int most = 0;
        for (const Column& column : columns)
            most = std::max(most, int(column.values.size()));
        return most;
    }
    int GetInputPointCount(int i) const override { return GetInputCommittedCount(i); }
    int GetInputCommittedCount(int i) const override
    {
        return Has(i) ? int(columns[size_t(i)].values.size()) : 0;
    }
    int GetInputSourceType(int i) const override
    {
        return Has(i) && inputs[size_t(i)].source ? columns[size_t(i)].sourceType : 0;
    }
    void SetInputDataSet(int i, const QUuid& dataSetId) override
    {
        if (Has(i))
            inputs[size_t(i)].token.SetDataSetID(dataSetId);
    }
    void TrackInputLatest(int i) override
    {
        if (Has(i))
            inputs[size_t(i)].dataSetLocked = false;
    }
    bool IsInputTracking(int i) const override { return Has(i) && !inputs[size_t(i)].dataSetLocked; }
    bool InputTracksRuns(int i) const override
    {
        return Has(i) && inputs[size_t(i)].source && columns[size_t(i)].tracksRuns;
    }
    bool IsInputEditable(int i) const override
    {
        return Has(i) && inputs[size_t(i)].source && columns[size_t(i)].editable;
    }
    void SaveInputAt(int i, QDomElement& element) const override
    {
        // Only the input's index is saved. LoadInputAt records it next to the index being loaded,
        // so a state saved from input 1 and loaded into input 0 shows up as the pair (0, 1).
        element.setAttribute(QStringLiteral("Saved"), i);
    }
    void LoadInputAt(int i, const QDomElement& element) override
    {
        loaded.push_back({i, element.attribute(QStringLiteral("Saved")).toInt()});
    }
    void SuspendUpdates() override { ++suspended; }
    void ResumeUpdates() override { ++resumed; }

    int SetValueText(int i, int index, const ZDataValue& x, const ZTextValue& text) override
    {
        if (!Has(i) || index < 0)
            return 6;
        auto& values = columns[size_t(i)].values;
        // Writing past the end fills the gap with empty values: with two values, a write to row 5
        // makes the list six long and leaves rows 2 to 4 empty.
        if (index >= int(values.size()))
            values.resize(size_t(index) + 1);
        values[size_t(index)] = text;
        lastX = x.ToDouble();
        return 0;
    }
    int InsertValueText(int i, int index, const ZDataValue&, const ZTextValue& text) override
    {
        // A row equal to the size is allowed and appends. The input is tested first because the
        // size can only be looked up for a column that exists.
        if (!Has(i) || index < 0 || index > int(columns[size_t(i)].values.size()))
            return 2;
        auto& values = columns[size_t(i)].values;
        values.insert(values.begin() + index, text);
        return 0;
    }
    int ClearValues(int i, int first, int last) override
    {
        if (!Has(i))
            return 6;
        // The rows are emptied but not removed, so the count stays the same. Clearing rows 1 to 9
        // of a four-value column empties 1 to 3.
        auto& values = columns[size_t(i)].values;
        for (int k = first; k <= last && k < int(values.size()); ++k)
            values[size_t(k)] = ZTextValue();
        return 0;
    }
    int RemoveValues(int i, int first, int last) override
    {
        // Only recorded. The values stay in the list, so the point count is unchanged after a
        // removal.
        calls << QStringLiteral("RemoveValues %1:%2-%3").arg(i).arg(first).arg(last);
        return 0;
    }

    // The point operations are recorded as "name input:first-last ..." or "name inputs".
    static QString Spans(const QVector<PointRange>& ranges)
    {
        QStringList spans;
        for (const PointRange& range : ranges)
            spans << QStringLiteral("%1:%2-%3").arg(range.input).arg(range.first).arg(range.last);
        return spans.join(QLatin1Char(' '));
    }
    static QString Inputs(const QList<int>& inputs)
    {
        QStringList list;
        for (int input : inputs)
            list << QString::number(input);
        return list.join(QLatin1Char(','));
    }
    int RemoveRanges(const QVector<PointRange>& ranges) override
    {
        calls << QStringLiteral("RemoveRanges ") + Spans(ranges);
        return 0;
    }
    int ExcludeRanges(const QVector<PointRange>& ranges) override
    {
        calls << QStringLiteral("ExcludeRanges ") + Spans(ranges);
        return 0;
    }
    int IncludeRanges(const QVector<PointRange>& ranges) override
    {
        calls << QStringLiteral("IncludeRanges ") + Spans(ranges);
        return 0;
    }
    bool IsInputNumberFormatDefault(int i) const override
    {
        return Has(i) && !columns[size_t(i)].ownFormat;
    }
    void SetInputNumberFormatter(int i, const ZNumberFormatter& formatter) override
    {
        if (!Has(i))
            return;
        columns[size_t(i)].formatter = formatter;
        columns[size_t(i)].ownFormat = true;
    }
    ZNumberFormatter GetInputNumberFormatter(int i) const override
    {
        return Has(i) ? columns[size_t(i)].formatter : ZNumberFormatter();
    }
    void ResetInputNumberFormatter(int i) override
    {
        if (!Has(i))
            return;
        // The flag and the formatter are reset together, so the input reports the default format
        // again and also returns it.
        columns[size_t(i)].formatter = ZNumberFormatter();
        columns[size_t(i)].ownFormat = false;
    }

    // Highlights by input, as the selection manager would keep them.
    void CreateIndexSelection(ZSelection& selection, int i, int begin, int end) override
    {
        selection = ZSelection(QUuid::createUuid(), ZDataToken());
        selection.SetIndexRange(begin, end);
        selection.Active = true;
        // The caller's selection is filled in even for an unknown input; only the storing is
        // skipped.
        if (Has(i))
            columns[size_t(i)].selections.push_back(selection);
    }
    void UpdateSelection(int i, ZSelection& selection, bool) override
    {
        if (!Has(i))
            return;
        auto& list = columns[size_t(i)].selections;
        for (ZSelection& kept : list) {
            // Matched by ID alone. An ID that is not in the list is appended below, so updating a
            // deleted selection puts it back.
            if (kept.Id == selection.Id) {
                kept = selection;
                return;
            }
        }
        list.push_back(selection);
    }
    void DeleteSelection(int i, const QUuid& id) override
    {
        if (!Has(i))
            return;
        auto& list = columns[size_t(i)].selections;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const ZSelection& kept) { return kept.Id == id; }),
                   list.end());
    }
    void GetSelections(std::vector<ZSelection>& out, int i) const override
    {
        out = Has(i) ? columns[size_t(i)].selections : std::vector<ZSelection>();
    }
    bool HasActiveSelection(int i) const override
    {
        if (!Has(i))
            return false;
        const auto& list = columns[size_t(i)].selections;
        return std::any_of(list.begin(), list.end(), [](const ZSelection& s) { return s.Active; });
    }
    // Excluded points are those whose value carries the excluded bit.
    bool RangeHasExcludedPoints(int i, int first, int last) const override
    {
        return CountExcluded(i, first, last, true) > 0;
    }
    bool RangeHasIncludedPoints(int i, int first, int last) const override
    {
        return CountExcluded(i, first, last, false) > 0;
    }
    bool InputHasExcludedPointsAt(int i) const override
    {
        // The largest int stands for an open end; the loop in CountExcluded stops at the last
        // value anyway.
        return CountExcluded(i, 0, std::numeric_limits<int>::max(), true) > 0;
    }

    int GetInputLastValueText(int, ZTextValue&) const override { return 5; }
    int GetInputLastValue(int, ZDataValue&) const override { return 5; }
    bool IsAnyInputLive() const override { return live; }
    // Needs both the bundle's flag and the column's. Switching off the bundle's flag makes every
    // input idle without touching the columns.
    bool IsInputLive(int i) const override { return live && Has(i) && columns[size_t(i)].live; }
    bool IsInputReplaying(int) const override { return false; }
    bool IsInputManualTarget(int i, const ZDataToken& token) const override
    {
        // The token only has to carry a non-null EUID; it is not compared with the input's own
        // token.
        return Has(i) && !token.EUID().isNull() && columns[size_t(i)].manualTarget;
    }
    bool InputHasPreview(int i) const override { return Has(i) && columns[size_t(i)].preview; }
    int GetCurrentValueText(int i, ZTextValue& text) const override
    {
        text.Clear();
        if (!Has(i))
            return 6;
        // An unknown input has already returned 6, so 5 means that the input exists but the bundle
        // is not live.
        if (!live)
            return 5;
        text = columns[size_t(i)].current;
        return 0;
    }
    bool IsInputLiveAndActive(int) const override { return false; }
    bool IsInputLiveForSource(int, const ZDataToken&) const override { return false; }
    int GetInputLastValidValue(int, ZDataValue&) const override { return 5; }
    int ExcludeSelectedPointsOf(const QList<int>& inputs) override
    {
        // The recorded word differs from the method's name, here and in several calls below, and
        // tests have to compare with the recorded one. Inputs 0 and 2 give "ExcludeHighlighted
        // 0,2".
        calls << QStringLiteral("ExcludeHighlighted ") + Inputs(inputs);
        return 0;
    }
    int IncludeAllOf(const QList<int>& inputs) override
    {
        calls << QStringLiteral("IncludeInputs ") + Inputs(inputs);
        return 0;
    }
    // Returns 10 and records nothing, unlike IncludeAllOf.
    int IncludeAllPoints() override { return 10; }
    int UndoExclusion() override
    {
        calls << QStringLiteral("UndoExclusion");
        return 0;
    }
    int UndoInclusion() override
    {
        calls << QStringLiteral("UndoInclusion");
        return 0;
    }
    int DeleteSelectedPointsOf(const QList<int>& inputs) override
    {
        calls << QStringLiteral("RemoveHighlighted ") + Inputs(inputs);
        return 0;
    }
    int DeleteExcludedPointsOf(const QList<int>& inputs) override
    {
        calls << QStringLiteral("RemoveExcluded ") + Inputs(inputs);
        return 0;
    }
    int UndoDeletePoints() override
    {
        calls << QStringLiteral("UndoDeletePoints");
        return 0;
    }

    // The x value of the latest successful SetValueText, and -1 until there has been one.
    // InsertValueText does not change it.
    double lastX = -1.0;
    QStringList calls;
    // (input loaded, input it was saved from).
    std::vector<std::pair<int, int>> loaded;
    QUuid id = QUuid::createUuid();

private:
    bool Has(int i) const { return i >= 0 && i < int(inputs.size()); }
    int CountExcluded(int i, int first, int last, bool excluded) const
    {
        if (!Has(i))
            return 0;
        const auto& values = columns[size_t(i)].values;
        int count = 0;
        // A negative start is raised to 0 and the end is cut at the last value, so a range may
        // reach beyond the column. Both ends are included.
        for (int k = std::max(first, 0); k <= last && k < int(values.size()); ++k) {
            // Comparing the bit with the wanted answer lets one loop count either kind. Of three
            // values where two carry the bit, it finds 2 for true and 1 for false.
            if (bool(values[size_t(k)].header & 0x20000) == excluded)
                ++count;
        }
        return count;
    }
};

} // namespace TableTest
