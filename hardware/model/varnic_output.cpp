// An output's state and the announcements of its changes.
#include "hardware/model/varnic_output.h"

#include "foundation/uid_manager.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/root/varnic_hardware.h"

VarnicOutput::VarnicOutput(int kind)
    : m_uuid(ZExperimentUIDManager::Instance().CreateUid()), m_kind(kind)
{
}

VarnicOutput::~VarnicOutput() = default;

void VarnicOutput::SetName(const QString& name)
{
    const QString oldName = m_name;
    m_name = name;
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        Kestrom::OutputNameChangedEventArgs args(this, m_name, oldName);
        root->OutputNameChanged.Raise(*this, args);
    }
}

void VarnicOutput::SetEnabled(bool on)
{
    m_enabled = on;
    if (m_owner)
        m_owner->ApplyOutputEnabled(this);
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        Kestrom::OutputChangedEventArgs args(m_owner, on);
        root->OutputChanged.Raise(*this, args);
    }
}
