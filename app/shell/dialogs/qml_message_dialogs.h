// The QML message dialogs behind the prompt service: warnings, the "Do not warn me again"
// warning, questions, the page warning, the unsaved-changes question and the calibration
// request. Each is built with the application's QML engine over the main window and answers
// through exec().
#pragma once

#include "widgets/app_dialog.h"

#include <QObject>
#include <QString>

class SpectrometerWarningBoxCheckBoxData;

// What the calibration request asks of the controller.
class SpectrometerCalibrationDialogData : public QObject {
    Q_OBJECT

public:
    explicit SpectrometerCalibrationDialogData(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool IsDarkCalibrated();
    Q_INVOKABLE bool IsLightCalibrated();
    Q_INVOKABLE void CalibrateDark();
    Q_INVOKABLE void CalibrateLight();
};

namespace QmlDialogs {

// 1 OK, -1 Cancel.
class SpectrometerWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerWarningBox(const QString& message, QQmlEngine* engine, QWidget* parent,
                           bool cancelVisible);
};

// 1 OK; the check box's state is kept in the data object.
class SpectrometerWarningBoxDNSA : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerWarningBoxDNSA(SpectrometerWarningBoxCheckBoxData* data, const QString& message,
                               QQmlEngine* engine, QWidget* parent);
    SpectrometerWarningBoxCheckBoxData* CheckBoxData() const { return m_data; }

private:
    SpectrometerWarningBoxCheckBoxData* m_data;
};

// 1 Yes, -1 No. Messages above 200 characters get a wider, taller label.
class SpectrometerYesNoPromptBox : public ZAppDialog {
    Q_OBJECT
public:
    static constexpr int LongMessage = 200;
    SpectrometerYesNoPromptBox(const QString& title, const QString& message, QQmlEngine* engine,
                               QWidget* parent);
};

// 1 from "Go to page".
class SpectrometerPageWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerPageWarningBox(const QString& message, QQmlEngine* engine, QWidget* parent);
};

// 1 Save, 0 Discard, -1 Cancel.
class SpectrometerSaveWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerSaveWarningBox(QQmlEngine* engine, QWidget* parent);
};

// 1 once the reference calibration succeeded; -1 when closed.
class SpectrometerCalibrationWarningBox : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerCalibrationWarningBox(SpectrometerCalibrationDialogData* data, QQmlEngine* engine,
                                      QWidget* parent);
};

} // namespace QmlDialogs
