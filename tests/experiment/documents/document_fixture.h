// The setting of every document test: the document root, temporary store, documents folder and
// settings inside a temporary folder; a document whose description names the files a test
// chooses; a manager that makes such documents and records its resets; a workspace that records
// what it is asked and can cancel the progress display at a chosen step.
#pragma once

#include "experiment/documents/app_document.h"
#include "experiment/documents/app_document_manager.h"
#include "experiment/documents/document_services.h"
#include "foundation/progress.h"

#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace DocumentTests {

// What the test documents write and what was done to them.
struct DocumentScript {
    // The FileName attributes the next description names, in order.
    QStringList fileNames;
    int loads = 0;
    int saves = 0;
    // Writing or reading the description runs out of memory.
    bool saveRunsOutOfMemory = false;
    bool loadRunsOutOfMemory = false;
    // The calls seen by the resets and the workspace, in order.
    std::vector<std::string> calls;
};

class TestDocument : public ZAppDocument {
public:
    TestDocument(const QString& name, DocumentScript* script) : ZAppDocument(name), m_script(script)
    {
    }

    bool SaveDocumentDom(QDomDocument& dom) override;
    bool LoadDocumentDom(QDomDocument& dom) override;
    void WriteHeader(QDomElement& header) override;
    void ReadHeader(QDomElement& header) override;
    using ZAppDocument::SetCreated;

private:
    DocumentScript* m_script;
};

class TestManager : public ZAppDocumentManager {
public:
    TestManager(bool storeMode, DocumentScript* script);
    ZAppDocument* CreateDocumentObject(const QString& name) override
    {
        return new TestDocument(name, m_script);
    }
    // The application's judgement of a description; accepts everything while empty.
    std::function<void(const QByteArray&)> checkDescription;
    void CheckDescription(const QByteArray& mainXml) const override
    {
        if (checkDescription)
            checkDescription(mainXml);
    }

private:
    DocumentScript* m_script;
};

class TestWorkspace : public IWorkspace, public IDocumentWorkspace {
public:
    explicit TestWorkspace(DocumentScript* script) : m_script(script) {}

    // The progress step at which the user cancels (counted over all stages); 0 never.
    int cancelAtStep = 0;
    int steps = 0;

    void BeginProgress(ProgressCounter* counter) override;
    void StepProgress(ProgressCounter* counter) override;
    void EndProgress(ProgressCounter* counter) override;
    void Save(QDomElement&) const override {}
    void Load(const QDomElement&) override {}

    void BeginProgress(bool opening, const QString& title, const QString& cancelText) override;
    void EndProgress() override;
    void PrepareNewExperiment() override { Record("prepare new experiment"); }
    void BeginExperimentReset() override { Record("begin reset"); }
    void EndExperimentReset() override { Record("end reset"); }
    QImage GrabWindow() override { return QImage(); }

private:
    void Record(const std::string& call) { m_script->calls.push_back(call); }
    DocumentScript* m_script;
};

class DocumentTest : public ::testing::Test {
protected:
    DocumentTest();
    ~DocumentTest() override;

    QString Root() const { return m_temp.FilePath(QStringLiteral("data/Lumetra")); }
    QString Path(const QString& relative) const { return m_temp.FilePath(relative); }
    // Registers the workspace for progress and for the document calls.
    void UseWorkspace(TestWorkspace& workspace);
    // Every file and folder below path, relative and sorted ("data/", "data/a.tmp", ...).
    static QStringList Tree(const QString& path);
    static QByteArray ReadFile(const QString& path);
    static bool WriteFile(const QString& path, const QByteArray& bytes);
    // Bytes that compress like measured values: a noisy series of 12-byte records.
    static QByteArray NoisyValues(int records, int seed);

    TestSupport::TempFolder m_temp;
    TestSupport::SettingsFolders m_settings;
    DocumentScript m_script;

private:
    QString m_applicationName;
};

} // namespace DocumentTests
