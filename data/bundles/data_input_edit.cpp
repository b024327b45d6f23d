// Edits and exclusion through a bundle input: the checks that it really edits a data set, and
// the log line of each failure the data set answers.
#include "data/bundles/data_input.h"

#include "data/repository/data_results.h"
#include "foundation/data_source_types.h"

#include <QDebug>

namespace {

// Runs the edit and logs a failure with the pattern: %1 the code, %2 its name, then the
// operation's own arguments.
template <typename Edit>
quint32 RunLoggedEdit(Edit&& edit, const char* pattern, const QString& third,
                      const QString& fourth = QString())
{
    const quint32 code = edit();
    if (code == ZData::NoError)
        return code;
    QString text =
        QString::fromLatin1(pattern).arg(code).arg(ZData::DataResultName(code)).arg(third);
    if (!fourth.isNull())
        text = text.arg(fourth);
    qDebug().noquote() << text;
    return code;
}

} // namespace

quint32 ZDataInput::EditCheck(bool checkIndex, quint32 first, quint32 last) const
{
    if (checkIndex && (first == ZData::NoIndex || last == ZData::NoIndex || last < first))
        return ZData::InvalidIndex;
    if (!UpstreamEndIsDataSetAdapter())
        return ZData::NoDataConnection;
    if (m_source && (m_source->GetSourceType() == DataSourceType::TimeMeasurement ||
                     m_source->GetSourceType() == DataSourceType::IndexMeasurement))
        return ZData::InvalidOperation;
    return ZData::NoError;
}

quint32 ZDataInput::SetValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    if (const quint32 refused = EditCheck(true, index, index))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->SetValue(index, x, y); },
                         "ZDataInput::SetDataAtIndex: Error adding/modifying data, error(%1) = "
                         "%2, index = %3",
                         QString::number(index));
}

quint32 ZDataInput::SetValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    if (const quint32 refused = EditCheck(true, index, index))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->SetValueText(index, x, text); },
                         "ZDataInput::SetDataAtIndex: Error adding/modifying string data, "
                         "error(%1) = %2, index = %3",
                         QString::number(index));
}

quint32 ZDataInput::InsertValue(quint32 index, const ZDataValue& x, const ZDataValue& y)
{
    if (const quint32 refused = EditCheck(true, index, index))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->InsertValue(index, x, y); },
                         "ZDataInput::InsertDataAtIndex: Error inserting data, error(%1) = %2, "
                         "beforeIndex = %3",
                         QString::number(index));
}

quint32 ZDataInput::InsertValueText(quint32 index, const ZDataValue& x, const ZTextValue& text)
{
    if (const quint32 refused = EditCheck(true, index, index))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->InsertValueText(index, x, text); },
                         "ZDataInput::InsertDataAtIndex: Error adding/modifying string data, "
                         "error(%1) = %2, beforeIndex = %3",
                         QString::number(index));
}

quint32 ZDataInput::ClearValues(quint32 first, quint32 last)
{
    if (const quint32 refused = EditCheck(true, first, last))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->ClearValues(first, last); },
                         "ZDataInput::ClearDataRangeAtIndex: Error clearing data range, "
                         "error(%1) = %2, begin index = %3, end index = %4",
                         QString::number(first), QString::number(last));
}

quint32 ZDataInput::DeleteRange(QUuid& transactionId, quint32 first, quint32 last, bool recoverable)
{
    if (const quint32 refused = EditCheck(true, first, last))
        return refused;
    return RunLoggedEdit(
        [&] { return m_upstream->DeleteRange(transactionId, first, last, recoverable); },
        "ZDataInput::DeleteDataRangeAtIndex: Error deleting data range, error(%1) = %2, begin "
        "index = %3, end index = %4",
        QString::number(first), QString::number(last));
}

quint32 ZDataInput::RecoverDeletion(const QUuid& transactionId)
{
    if (const quint32 refused = EditCheck(false, 0, 0))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->RecoverDeletion(transactionId); },
                         "ZDataInput::RecoverDeletedDataBlock: Error deleting data range, "
                         "error(%1) = %2, transaction ID = %3",
                         transactionId.toString());
}

quint32 ZDataInput::RecoverExclusion(const QUuid& transactionId)
{
    if (!UpstreamEndIsDataSetAdapter())
        return ZData::NoDataConnection;
    return m_upstream->RecoverExclusion(transactionId);
}

quint32 ZDataInput::ExludeData(QUuid& transactionId, quint32 first, quint32 last)
{
    if (const quint32 refused = EditCheck(true, first, last))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->ExcludeRange(transactionId, first, last); },
                         "ZDataInput::ExludeData: Error excluding data range, error(%1) = %2, "
                         "begin index = %3, end index = %4",
                         QString::number(first), QString::number(last));
}

quint32 ZDataInput::IncludeData(QUuid& transactionId, quint32 first, quint32 last)
{
    if (const quint32 refused = EditCheck(true, first, last))
        return refused;
    return RunLoggedEdit([&] { return m_upstream->IncludeRange(transactionId, first, last); },
                         "ZDataInput::ExludeData: Error including data range, error(%1) = %2, "
                         "begin index = %3, end index = %4",
                         QString::number(first), QString::number(last));
}

bool ZDataInput::HasExcludedPoints() const
{
    return UpstreamEndIsDataSetAdapter() && m_dataSet && m_dataSet->HasExcludedPoints();
}

bool ZDataInput::RangeHasExcludedPoints(quint32 first, quint32 last) const
{
    return UpstreamEndIsDataSetAdapter() && m_dataSet && m_dataSet->AnyExcluded(first, last);
}

bool ZDataInput::RangeHasIncludedPoints(quint32 first, quint32 last) const
{
    return UpstreamEndIsDataSetAdapter() && m_dataSet && m_dataSet->AnyIncluded(first, last);
}
