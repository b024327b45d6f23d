// The process-wide subsystems that start-up creates and shut-down ends in a fixed order, and
// their parts of the experiment document, as the shell drives them. ProgramSubsystems reaches
// the program's singletons; tests derive from it to watch the order. The calculation manager is
// not built yet: its calls do nothing and its document element stays empty until it is.
#pragma once

#include <QtContainerFwd>

#include <memory>

class QDomElement;
struct KeptElement;

namespace ExperimentControls {
class ZSettingsFactory;
}

namespace Platform {
class ISystemAwake;
}

class ProgramSubsystems {
public:
    ProgramSubsystems();
    virtual ~ProgramSubsystems();
    ProgramSubsystems(const ProgramSubsystems&) = delete;
    ProgramSubsystems& operator=(const ProgramSubsystems&) = delete;

    // ---- start-up, in this order ----
    // The simulated spectrometers the environment may name, the USB host (simulated devices or
    // the real bus) and the spectrometer interfaces of the interface factory.
    virtual void RegisterDevices();
    // The datasheet catalogue of the common resource folder.
    virtual void LoadDatasheets();
    // The hardware root, polling on GUI-thread timers.
    virtual void CreateHardware();
    virtual void InitializeRepository();
    // Created, then cleared.
    virtual void CreateCalculations();
    // The control over the hardware root and the repository, its settings sets made by a
    // factory of this start; started.
    virtual void StartExperimentControl();

    // ---- shut-down, in this order ----
    // Any collection stopped, the control shut down and deleted with its settings sets.
    virtual void StopExperimentControl();
    virtual void DestroyHardware();
    virtual void DestroyFirmwareManager();
    virtual void DestroyCalculations();
    virtual void ShutdownRepository();

    // ---- the experiment document ----
    virtual void SaveRepository(QDomElement& element);
    // The repository's element, with its sources kept apart as their text (none when the
    // description was read whole).
    virtual void LoadRepository(const QDomElement& element,
                                const QVector<KeptElement>& keptSources);
    virtual void ClearRepository();
    virtual void SaveCalculations(QDomElement& element);
    virtual void LoadCalculations(const QDomElement& element);
    virtual void ClearCalculations();
    virtual void SaveExperimentControl(QDomElement& element);
    // The control's element, with the settings sets of its collection kept apart as their text;
    // the sets in `named` are built at once (see ZExperimentControl::LoadKeepingDescriptions).
    virtual void LoadExperimentControl(const QDomElement& element,
                                       const QVector<KeptElement>& keptSets,
                                       const QSet<quint32>& named);
    virtual void ResetExperimentControl();
    // Makes the experiment-settings set with that id the one in use.
    virtual void SetActiveExperimentSettings(unsigned int id);

protected:
    // What keeps the computer awake while the control collects; null: the desktop session's.
    virtual Platform::ISystemAwake* AwakeKeeper();

private:
    std::unique_ptr<ExperimentControls::ZSettingsFactory> m_settingsFactory;
};

// The subsystems in force: the installed ones, else the program's.
ProgramSubsystems& ShellSubsystems();
// Installs subsystems (null goes back to the program's); the caller keeps ownership.
void SetShellSubsystems(ProgramSubsystems* subsystems);
