// What the program's command line asks for: a document to open once the program runs, texts
// shown by their string ids, and a language.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLineOptions {
    // An existing document file, the last one named; empty when none.
    QString document;
    // The last name given for a document that is not there, as given; empty when none. The
    // program says so once it runs.
    QString missingDocument;
    bool showStringIds = false;
    // Three letters after the last "lang-" of an argument; empty when none.
    QString language;
};

// Every argument, the program path included, in order. extension is the document extension
// with its dot (".lmx"). A document may be named with or without the extension and with or
// without "-Open:" before it; any other argument that is no switch (no "StringID", no "lang-"
// and no leading "-") names a document too.
CommandLineOptions ParseCommandLine(const QStringList& arguments, const QString& extension);
