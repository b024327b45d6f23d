// What the page code asked of a spectrum line graph, for the pages' tests:
// the graph records every request so that the pages can be tested end to end.
#pragma once

#include <QString>
#include <QUuid>
#include <QVector>

class SpectrometerLineGraph;

namespace LineGraphRecording {

struct Call {
    QString name;
    QUuid sourceId;
    QUuid runId;
    int number = 0;
    bool flag = false;
};

void Record(const SpectrometerLineGraph* graph, const Call& call);
// Every request to the graph, oldest first; empty for a graph that recorded nothing.
QVector<Call> Calls(const SpectrometerLineGraph* graph);
// Whether the last ShowRun for the run asked the graph to show it.
bool IsRunShown(const SpectrometerLineGraph* graph, const QUuid& runId);
void Forget(const SpectrometerLineGraph* graph);

} // namespace LineGraphRecording
