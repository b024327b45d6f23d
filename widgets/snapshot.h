// One journal entry: a picture of the page with its title, the moment it was taken, the user's
// note and the PNG file in the experiment's "images" folder that keeps the picture. A picture
// taken in this run is held; one that a document brought is read from its file only when it is
// asked for, so that a journal of any length costs nothing when the document opens.
#pragma once

#include "foundation/savable.h"

#include <QDateTime>
#include <QPixmap>
#include <QString>

class QIODevice;

class ZSnapshot : public ISavable {
public:
    // Why a picture cannot be shown. A picture is read only when its file states a size within
    // the bound of one picture; a larger one would exhaust memory, not show a page.
    enum class PictureProblem { None, TooLarge, Unreadable };

    ZSnapshot() = default;
    ZSnapshot(const QPixmap& image, const QString& title, const QDateTime& dateTime);
    // Lets go of the picture's file among the working folder's files.
    ~ZSnapshot() override;
    ZSnapshot(const ZSnapshot&) = delete;
    ZSnapshot& operator=(const ZSnapshot&) = delete;

    // Writes the title, the moment and the note, and a "SnapshotImage" child naming the file
    // relative to the working folder; no child when the entry has no file, or its file is gone.
    void Save(QDomElement& element) const override;
    // Reads them back. The picture's file is named when it lies inside the working folder and
    // no other part of the experiment than the journal holds it (entries of the journal may
    // share one picture); the picture itself is not read.
    void Load(const QDomElement& element) override;
    // The file whose picture an entry's element names, as Load takes it: absolute, and empty
    // for none or one outside the working folder.
    static QString PictureFileOf(const QDomElement& element);

    // The picture held, else the one read from the file now (and not kept); null when there
    // is none or it cannot be shown.
    QPixmap Image() const;
    // Judged from the file's header alone; a held picture can always be shown.
    PictureProblem Problem() const;
    // The same judgement of a picture read from a device (a file's bytes), from its header.
    static PictureProblem ProblemOf(QIODevice& device);
    const QString& Title() const { return m_title; }
    const QDateTime& DateTime() const { return m_dateTime; }
    const QString& Annotation() const { return m_annotation; }
    const QString& FileName() const { return m_fileName; }
    void SetImage(const QPixmap& image) { m_image = image; }
    // The picture held in memory, without reading the file; null when none is held.
    const QPixmap& HeldImage() const { return m_image; }
    void SetTitle(const QString& title) { m_title = title; }
    void SetAnnotation(const QString& annotation) { m_annotation = annotation; }
    // Takes the file among the working folder's files for the journal; false (and no file)
    // when another part of the experiment holds it.
    bool SetFileName(const QString& fileName);

    // "MM/dd/yyyy hh:mm:ss".
    QString DateTimeText() const;
    QString FileNameOnly() const;
    // The picture fitted into width x height, keeping its aspect ratio.
    QPixmap ScaledImage(int width, int height) const;
    // The same picture (not merely equal pixels: the same one held, or the same file when
    // neither is held) and the same title.
    bool Equals(const ZSnapshot& other) const;

private:
    QPixmap m_image;
    QString m_title;
    QDateTime m_dateTime;
    QString m_annotation;
    QString m_fileName;
};
