// The program's names of numbered objects: runs, light-source and solution runs and
// experiment-settings sets are named from templates of the current language's string table.
#pragma once

#include "foundation/namespace_factory.h"

class SpectrometerNameSpaceFactory : public Namespaces::ZNamespaceFactory {
public:
    SpectrometerNameSpaceFactory() = default;
    ~SpectrometerNameSpaceFactory() override = default;

    // Sets the templates from the loaded string table; run again when the language changes.
    void BuildNamespaces();

    // "No Run" for the namespace "Run"; the base's texts for every other namespace.
    QString NullName(const QString& nameSpace) const override;
    // The namespace's template with the number in the language's digits; empty without one.
    QString Name(const ZNumberedObjectID& id) const override;
    QString UnnamedName(const QString& nameSpace) const override;
};
