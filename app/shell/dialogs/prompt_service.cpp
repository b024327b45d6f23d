// The plain dialogs behind the prompt service: title, message, an optional check box and a row
// of buttons, shown modally while the main window shows its overlay.
#include "app/shell/dialogs/prompt_service.h"

#include "app/shell/main_window.h"
#include "app/shell/replaceable_service.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Escape and the close button answer -1, as for every prompt.
class PromptDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override { done(-1); }
};

class WidgetPromptService : public IPromptService {
public:
    int Show(PromptRequest& request, QWidget* parent) override
    {
        PromptDialog dialog(parent);
        dialog.setWindowTitle(request.title);
        dialog.setObjectName(QStringLiteral("PromptDialog"));
        auto* layout = new QVBoxLayout(&dialog);
        auto* message = new QLabel(request.message, &dialog);
        message->setWordWrap(true);
        layout->addWidget(message);
        QCheckBox* checkBox = nullptr;
        if (!request.checkBoxText.isEmpty()) {
            checkBox = new QCheckBox(request.checkBoxText, &dialog);
            checkBox->setChecked(request.checkBoxChecked);
            layout->addWidget(checkBox);
        }
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        for (const PromptRequest::Button& button : request.buttons) {
            auto* pushButton = new QPushButton(button.text, &dialog);
            const int result = button.result;
            QObject::connect(pushButton, &QPushButton::clicked, &dialog,
                             [&dialog, result] { dialog.done(result); });
            row->addWidget(pushButton);
        }
        layout->addLayout(row);

        MainWindow* window = parent ? qobject_cast<MainWindow*>(parent->window()) : nullptr;
        if (window)
            window->ShowModalOverlay();
        QPointer<QDialog> previous = m_active;
        m_active = &dialog;
        const int result = dialog.exec();
        m_active = previous;
        if (window)
            window->HideModalOverlay();
        if (checkBox)
            request.checkBoxChecked = checkBox->isChecked();
        return result;
    }

    void Close(int result) override
    {
        if (m_active)
            m_active->done(result);
    }

private:
    QPointer<QDialog> m_active;
};

using PromptServices = ReplaceableService<IPromptService, WidgetPromptService>;

} // namespace

IPromptService& Prompts()
{
    return PromptServices::Get();
}

void SetPromptService(IPromptService* service)
{
    PromptServices::Install(service);
}
