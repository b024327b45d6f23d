// The run parameters as data sets read them: a run's name, start and stop time and sampling
// mode, by run identifier, and the event that announces a changed value. The repository's
// parameter manager installs itself as the process-wide store.
#pragma once

#include "foundation/events.h"

#include <QString>
#include <QUuid>
#include <QVariant>
#include <QtGlobal>

namespace ZData {

class ZDataParameterValueChangedEventArgs : public ZEventArgs {
public:
    qint32 dataGroupKind = 0;
    // The group or run whose parameter changed.
    QUuid groupId;
    QString parameterId;
    QUuid keyId;
    QVariant value;
};

} // namespace ZData

// Identifiers of the parameters a data set reads.
namespace RunParameterIds {
inline const QString RunName = QStringLiteral("RunName");
inline const QString RunStartTime = QStringLiteral("RunStartTime");
inline const QString RunStopTime = QStringLiteral("RunStopTime");
inline const QString SamplingMode = QStringLiteral("SamplingMode");
// A map from each sensor's identifier text to its sample period in seconds.
inline const QString Rates = QStringLiteral("!Rates!");
} // namespace RunParameterIds

class IRunParameterStore {
public:
    virtual ~IRunParameterStore() = default;

    // 0 and the value; 5 when there is no such run, 6 when the run has no such parameter.
    virtual quint32 ReadRunParameter(QVariant& value, const QUuid& runId,
                                     const QString& parameterId) const = 0;
    // 0; 1 without a parameter table, 4 refused without force, 5 no such run, 6 no such parameter.
    virtual quint32 WriteParameterValue(const QUuid& runId, const QString& parameterId,
                                        const QVariant& value, bool force) = 0;
    // Whether the run's parameters may be changed by the user.
    virtual bool CanChangeParameters(const QUuid& runId) const = 0;

    ZEvent<IRunParameterStore*, ZData::ZDataParameterValueChangedEventArgs&> ValueChanged;

protected:
    IRunParameterStore() = default;
};

// The store every data set uses; null until one is installed. GUI thread only.
IRunParameterStore* GetRunParameterStore();
// Installs a store (null removes it); data sets made afterwards subscribe to it.
void SetRunParameterStore(IRunParameterStore* store);
