// Turns numbered object ids into the names users see, through one name template per namespace.
// The application installs its own factory at start-up that fills the templates (and its texts
// for missing objects) from the string tables.
#pragma once

#include "foundation/major_subsystem.h"
#include "foundation/numbered_object_id.h"

#include <QMap>
#include <QString>

#include <memory>

namespace Namespaces {

class INamespaceFactory {
public:
    virtual ~INamespaceFactory() = default;
    // The name of the absent object of a namespace (the null run).
    virtual QString NullName(const QString& nameSpace) const = 0;
    virtual QString Name(const ZNumberedObjectID& id) const = 0;
    virtual QString UnnamedName(const QString& nameSpace) const = 0;
    // The name of a namespace's scratch object (the monitoring run).
    virtual QString WildcardName(const QString& nameSpace) const = 0;
};

class ZNamespaceFactory : public INamespaceFactory, public IMajorSubsystem {
public:
    ZNamespaceFactory() = default;
    ~ZNamespaceFactory() override = default;
    ZNamespaceFactory(const ZNamespaceFactory&) = delete;
    ZNamespaceFactory& operator=(const ZNamespaceFactory&) = delete;

    void Start() override {}
    // Forgets every created and released number: a new or opened document numbers afresh.
    void Reset() override;
    void Stop() override {}

    QString NullName(const QString& nameSpace) const override;
    // The namespace's template with "%1" replaced by the number; empty without a template.
    QString Name(const ZNumberedObjectID& id) const override;
    QString UnnamedName(const QString& nameSpace) const override;
    QString WildcardName(const QString& nameSpace) const override;

    // The process-wide factory; a base factory without templates is installed when none is.
    static ZNamespaceFactory& Instance();
    static bool IsInstalled();
    static void EnsureInstalled();
    // Makes factory the process-wide one; a factory installed before is deleted.
    static void Install(std::unique_ptr<ZNamespaceFactory> factory);
    // At program exit: deletes the factory and clears the numbering.
    static void Shutdown();

    // Creates the next id of the namespace and returns its name.
    static QString CreateName(const QString& nameSpace);

protected:
    // Derived factories fill the templates ("%1" stands for the number), for example from the
    // string tables, and fill them again when the language changes.
    void SetNameTemplate(const QString& nameSpace, const QString& nameTemplate);
    void ClearNameTemplates() { m_templates.clear(); }
    // The templates by namespace, for derived factories that format the number themselves.
    const QMap<QString, QString>& NameTemplates() const { return m_templates; }

private:
    QMap<QString, QString> m_templates;
};

} // namespace Namespaces
