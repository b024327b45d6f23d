// Stand-ins for the hardware's video objects: a video measurement with a recorder that, like a
// real one, writes its output file (a few bytes of its own) when it is stopped.
#pragma once

#include "hardware/kestrom/i_video.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUuid>

namespace TestSupport {

class FakeVideoRecorder : public Kestrom::IVideoRecorder {
public:
    bool IsReady() const override { return ready; }
    bool CanRecordToFile() const override { return canRecord; }
    void SetPreview(bool on) override { preview = on; }
    void SetCapture(bool on) override { capture = on; }
    QString GetFileSuffix() const override { return suffix; }
    void SetOutputFilePath(const QString& path) override { outputPath = path; }
    void Stop() override
    {
        ++stops;
        if (outputPath.isEmpty())
            return;
        QFile file(outputPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
    double GetSyncOffset() const override { return syncOffset; }
    QString GetName() const override { return name; }

    bool ready = true;
    bool canRecord = true;
    bool preview = false;
    bool capture = false;
    int stops = 0;
    QString suffix = QStringLiteral(".avi");
    QString outputPath;
    double syncOffset = 0.25;
    QString name = QStringLiteral("Camera");
    QByteArray content = QByteArrayLiteral("RIFF fake video");
};

class FakeVideoMeasurement : public Kestrom::IVideoMeasurement {
public:
    QString GetName() const override { return name; }
    int GetMeasurementType() const override { return type; }
    QUuid GetId() const override { return id; }
    Kestrom::IVideoRecorder* GetRecorder() const override
    {
        return withRecorder ? &recorder : nullptr;
    }
    int GetUnit() const override { return unit; }

    QString name = QStringLiteral("Video");
    int type = 88;
    int unit = 5;
    QUuid id = QUuid::createUuid();
    bool withRecorder = true;
    mutable FakeVideoRecorder recorder;
};

} // namespace TestSupport
