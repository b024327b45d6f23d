// The message and question boxes over the prompt service.
#include "app/core/message_boxes.h"

#include "app/core/prompt_service.h"
#include "foundation/locale_settings.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"

namespace {

QString BoxText(int id)
{
    return ZResourceManager::GetString(id);
}

// A prompt with that title and its OK button.
PromptRequest OkPrompt(PromptRequest::Kind kind, int titleId, const QString& message)
{
    PromptRequest request;
    request.kind = kind;
    request.title = BoxText(titleId);
    request.message = message;
    request.buttons.append({BoxText(STR_OK), 1});
    return request;
}

// A prompt titled "Experiment Warning" with its OK button.
PromptRequest ExperimentWarning(PromptRequest::Kind kind, const QString& message)
{
    return OkPrompt(kind, STR_FILE_SAVE_WARNING_DIALOG_TITLE, message);
}

} // namespace

void ShowErrorBox(const QString& text, QWidget* parent)
{
    if (text.isEmpty())
        return;
    PromptRequest request = OkPrompt(PromptRequest::Warning, STR_ERROR_DIALOG_TITLE, text);
    Prompts().Show(request, parent);
}

SpectrometerWarningBox::SpectrometerWarningBox(const QString& message, QWidget* parent,
                                               bool cancelVisible, const QString& title)
    : m_message(message), m_parent(parent), m_cancelVisible(cancelVisible), m_title(title)
{
}

int SpectrometerWarningBox::exec()
{
    PromptRequest request = ExperimentWarning(PromptRequest::Warning, m_message);
    if (!m_title.isEmpty())
        request.title = m_title;
    if (m_cancelVisible)
        request.buttons.append({BoxText(STR_CANCEL), -1});
    return Prompts().Show(request, m_parent);
}

SpectrometerPageWarningBox::SpectrometerPageWarningBox(const QString& message, QWidget* parent)
    : m_message(message), m_parent(parent)
{
}

int SpectrometerPageWarningBox::exec()
{
    PromptRequest request;
    request.kind = PromptRequest::PageWarning;
    request.title = BoxText(STR_FILE_SAVE_WARNING_DIALOG_TITLE);
    request.message = m_message;
    request.buttons.append({BoxText(STR_ERROR_NO_SOLUTION_BUTTON_LABEL), 1});
    return Prompts().Show(request, m_parent);
}

SpectrometerWarningBoxDNSA::SpectrometerWarningBoxDNSA(SpectrometerWarningBoxCheckBoxData* data,
                                                       const QString& message, QWidget* parent)
    : m_data(data), m_message(message), m_parent(parent)
{
}

int SpectrometerWarningBoxDNSA::exec()
{
    PromptRequest request = ExperimentWarning(PromptRequest::WarningDoNotShowAgain, m_message);
    request.checkBoxText = BoxText(STR_PROMPT_DO_NOT_WARN_AGAIN_LABEL);
    if (ZLocaleSettings::Instance().IsRightToLeft())
        request.checkBoxText.prepend(QStringLiteral("     "));
    request.checkBoxChecked = m_data && m_data->IsChecked();
    const int result = Prompts().Show(request, m_parent);
    if (m_data) {
        if (request.checkBoxChecked)
            m_data->SetChecked();
        else
            m_data->SetUnchecked();
    }
    return result;
}

SpectrometerYesNoPromptBox::SpectrometerYesNoPromptBox(const QString& title, const QString& message,
                                                       QWidget* parent)
    : m_title(title), m_message(message), m_parent(parent)
{
}

int SpectrometerYesNoPromptBox::exec()
{
    PromptRequest request;
    request.kind = PromptRequest::YesNo;
    request.title = m_title;
    request.message = m_message;
    request.buttons.append({BoxText(STR_YES), 1});
    request.buttons.append({BoxText(STR_NO), -1});
    return Prompts().Show(request, m_parent);
}

SpectrometerSaveWarningBox::SpectrometerSaveWarningBox(QWidget* parent) : m_parent(parent) {}

int SpectrometerSaveWarningBox::exec()
{
    PromptRequest request;
    request.kind = PromptRequest::SaveWarning;
    request.title = BoxText(STR_FILE_SAVE_WARNING_DIALOG_TITLE);
    request.message = BoxText(STR_FILE_SAVE_WARNING_DIALOG_TEXT);
    request.buttons.append({BoxText(STR_SAVE_CHANGES_BUTTON), 1});
    request.buttons.append({BoxText(STR_DISCARD_CHANGES_BUTTON), 0});
    request.buttons.append({BoxText(STR_CANCEL), -1});
    return Prompts().Show(request, m_parent);
}
