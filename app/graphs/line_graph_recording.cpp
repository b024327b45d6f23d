// The requests recorded per graph.
#include "app/graphs/line_graph_recording.h"

#include <QHash>

namespace {

QHash<const SpectrometerLineGraph*, QVector<LineGraphRecording::Call>>& RecordedCalls()
{
    static QHash<const SpectrometerLineGraph*, QVector<LineGraphRecording::Call>> calls;
    return calls;
}

} // namespace

namespace LineGraphRecording {

void Record(const SpectrometerLineGraph* graph, const Call& call)
{
    RecordedCalls()[graph].append(call);
}

QVector<Call> Calls(const SpectrometerLineGraph* graph)
{
    return RecordedCalls().value(graph);
}

bool IsRunShown(const SpectrometerLineGraph* graph, const QUuid& runId)
{
    const QVector<Call> calls = Calls(graph);
    for (auto call = calls.crbegin(); call != calls.crend(); ++call) {
        if (call->name == QLatin1String("ShowRun") && call->runId == runId)
            return call->flag;
    }
    return false;
}

void Forget(const SpectrometerLineGraph* graph)
{
    RecordedCalls().remove(graph);
}

} // namespace LineGraphRecording
