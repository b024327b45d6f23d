// One journal entry: a picture of the page with its title, the moment it was taken, the user's
// note and the PNG file in the experiment's "images" folder that keeps the picture.
#pragma once

#include "foundation/savable.h"

#include <QDateTime>
#include <QPixmap>
#include <QString>

class ZSnapshot : public ISavable {
public:
    ZSnapshot() = default;
    ZSnapshot(const QPixmap& image, const QString& title, const QDateTime& dateTime);

    // Writes the title, the moment and the note, and a "SnapshotImage" child naming the file
    // below the working folder.
    void Save(QDomElement& element) const override;
    // Reads them back; the picture is loaded from the named file when that lies inside the
    // working folder.
    void Load(const QDomElement& element) override;

    const QPixmap& Image() const { return m_image; }
    const QString& Title() const { return m_title; }
    const QDateTime& DateTime() const { return m_dateTime; }
    const QString& Annotation() const { return m_annotation; }
    const QString& FileName() const { return m_fileName; }
    void SetImage(const QPixmap& image) { m_image = image; }
    void SetTitle(const QString& title) { m_title = title; }
    void SetAnnotation(const QString& annotation) { m_annotation = annotation; }
    void SetFileName(const QString& fileName) { m_fileName = fileName; }

    // "MM/dd/yyyy hh:mm:ss".
    QString DateTimeText() const;
    QString FileNameOnly() const;
    // The picture fitted into width x height, keeping its aspect ratio.
    QPixmap ScaledImage(int width, int height) const;
    // The same picture (not merely equal pixels) and the same title.
    bool Equals(const ZSnapshot& other) const;

private:
    QPixmap m_image;
    QString m_title;
    QDateTime m_dateTime;
    QString m_annotation;
    QString m_fileName;
};
