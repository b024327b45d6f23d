// Splits the lines of a catalogue report into its titled sections.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace TestSupport {

class ReportSections {
public:
    explicit ReportSections(const QStringList& lines)
    {
        const QString stars(15, QLatin1Char('*'));
        QString title;
        for (const QString& line : lines) {
            if (line.startsWith(stars + QLatin1Char(' '))) {
                title = line.mid(16);
                title = title.left(title.indexOf(QStringLiteral(" ***")));
                m_sections[title];
                continue;
            }
            m_sections[title].append(line);
        }
    }

    bool Has(const QString& title) const { return m_sections.contains(title); }

    // Every line of the section as written.
    QStringList Lines(const QString& title) const { return m_sections.value(title); }

    // The item lines of the section without their three-blank prefix.
    QStringList Items(const QString& title) const
    {
        QStringList items;
        for (const QString& line : m_sections.value(title)) {
            if (line.startsWith(QStringLiteral("   ")))
                items.append(line.mid(3));
        }
        return items;
    }

private:
    QMap<QString, QStringList> m_sections;
};

} // namespace TestSupport
