// Run parameters in memory for the data tests, installed as the process-wide store while the
// object lives.
#pragma once

#include "data/repository/run_parameters.h"

#include <QHash>
#include <QUuid>
#include <QVariant>

namespace TestSupport {

class MemoryRunParameters : public IRunParameterStore {
public:
    MemoryRunParameters();
    ~MemoryRunParameters() override;

    quint32 ReadRunParameter(QVariant& value, const QUuid& runId,
                             const QUuid& parameterId) const override;
    // Raises ValueChanged for the run in group 1, the run table's, with run number 0.
    quint32 WriteParameterValue(const QUuid& runId, const QUuid& parameterId, const QVariant& value,
                                bool force) override;
    bool CanChangeParameters(const QUuid& runId) const override;

    QHash<QUuid, QHash<QUuid, QVariant>> runs;
    bool changeable = true;
};

} // namespace TestSupport
