// What the program's command line asks for: a document to open once the program runs, texts
// shown by their string ids, and a language.
#pragma once

#include <QString>
#include <QStringList>

struct CommandLineOptions {
    // An existing document file, the last one named; empty when none.
    QString document;
    bool showStringIds = false;
    // Three letters after the last "lang-" of an argument; empty when none.
    QString language;
};

// Every argument, the program path included, in order. extension is the document extension
// with its dot (".lmx").
CommandLineOptions ParseCommandLine(const QStringList& arguments, const QString& extension);
