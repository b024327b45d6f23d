// What the page code asks of one spectrum line graph, recorded through the graph's request
// observer from the log's construction until its destruction.
#pragma once

#include "app/graphs/spectrometer_line_graph.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

class LineGraphRequestLog : public ISpectrometerLineGraphObserver {
public:
    struct Call {
        QString name;
        QUuid sourceId;
        QUuid runId;
        int number = 0;
        bool flag = false;
    };

    explicit LineGraphRequestLog(SpectrometerLineGraph* graph) : m_graph(graph)
    {
        if (graph)
            graph->SetRequestObserver(this);
    }
    ~LineGraphRequestLog() override
    {
        if (m_graph)
            m_graph->SetRequestObserver(nullptr);
    }
    LineGraphRequestLog(const LineGraphRequestLog&) = delete;
    LineGraphRequestLog& operator=(const LineGraphRequestLog&) = delete;

    void OnGraphRequest(const SpectrometerLineGraph&, const char* operation, const QUuid& sourceId,
                        const QUuid& runId, int number, bool flag) override
    {
        calls.append({QString::fromLatin1(operation), sourceId, runId, number, flag});
    }

    QStringList Names() const
    {
        QStringList names;
        for (const Call& call : calls)
            names << call.name;
        return names;
    }
    // Whether the last ShowRun for the run asked the graph to show it.
    bool IsRunShown(const QUuid& runId) const
    {
        for (auto call = calls.crbegin(); call != calls.crend(); ++call) {
            if (call->name == QLatin1String("ShowRun") && call->runId == runId)
                return call->flag;
        }
        return false;
    }

    QVector<Call> calls;

private:
    QPointer<SpectrometerLineGraph> m_graph;
};
