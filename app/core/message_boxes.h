// The application's message and question boxes. Each builds its prompt from the string table
// and shows it through the prompt service; exec() answers as the box's buttons say, -1 when the
// box is closed.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

// An error titled "Lumetra Error" with its OK button: a command that failed, said in the words
// of whatever refused it (the system's text of a failed write). Nothing is shown for an empty
// text.
void ShowErrorBox(const QString& text, QWidget* parent);

// A warning titled "Experiment Warning", or by the title given: 1 for OK, -1 for Cancel.
class SpectrometerWarningBox {
public:
    SpectrometerWarningBox(const QString& message, QWidget* parent, bool cancelVisible,
                           const QString& title = QString());
    int exec();

private:
    QString m_message;
    QWidget* m_parent;
    bool m_cancelVisible;
    QString m_title;
};

// A warning that sends the user to another page: "Go to page" answers 1, closing -1.
class SpectrometerPageWarningBox {
public:
    SpectrometerPageWarningBox(const QString& message, QWidget* parent);
    int exec();

private:
    QString m_message;
    QWidget* m_parent;
};

// The answer of a "Do not warn me again" box, read by its caller after the box closed.
class SpectrometerWarningBoxCheckBoxData : public QObject {
    Q_OBJECT

public:
    explicit SpectrometerWarningBoxCheckBoxData(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool IsChecked() const { return m_ticked; }
    Q_INVOKABLE void SetChecked() { m_ticked = true; }
    Q_INVOKABLE void SetUnchecked() { m_ticked = false; }

private:
    bool m_ticked = false;
};

// A warning with the check box "Do not warn me again": 1 for OK.
class SpectrometerWarningBoxDNSA {
public:
    SpectrometerWarningBoxDNSA(SpectrometerWarningBoxCheckBoxData* data, const QString& message,
                               QWidget* parent);
    int exec();

private:
    SpectrometerWarningBoxCheckBoxData* m_data;
    QString m_message;
    QWidget* m_parent;
};

// A question: 1 for Yes, -1 for No.
class SpectrometerYesNoPromptBox {
public:
    SpectrometerYesNoPromptBox(const QString& title, const QString& message, QWidget* parent);
    int exec();

private:
    QString m_title;
    QString m_message;
    QWidget* m_parent;
};

// Unsaved changes: Save answers 1, Discard 0, Cancel and closing -1.
class SpectrometerSaveWarningBox {
public:
    explicit SpectrometerSaveWarningBox(QWidget* parent);
    int exec();

private:
    QWidget* m_parent;
};
