// Run parameters in memory for the data tests, installed as the process-wide store while the
// object lives.
#pragma once

#include "data/repository/run_parameters.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <QVariant>

namespace TestSupport {

class MemoryRunParameters : public IRunParameterStore {
public:
    MemoryRunParameters();
    ~MemoryRunParameters() override;

    quint32 ReadRunParameter(QVariant& value, const QUuid& runId,
                             const QString& parameterId) const override;
    // Raises ValueChanged with the run as group and key, data-group kind 1.
    quint32 WriteParameterValue(const QUuid& runId, const QString& parameterId,
                                const QVariant& value, bool force) override;
    bool CanChangeParameters(const QUuid& runId) const override;

    QHash<QUuid, QHash<QString, QVariant>> runs;
    bool changeable = true;
};

} // namespace TestSupport
