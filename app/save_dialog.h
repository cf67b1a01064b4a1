#pragma once

#include <QString>
#include <QStringList>
#include <string>

class QWidget;

// The save dialog AviSaveDialog of a recording's output. Its file types come from Filter,
// the text "Video for Windows|*.avi|Windows BMP（3桁連番）|*.bmp|JPEG（3桁連番）|*.jpg"
// (description and pattern, in turn).
class TOutputSaveDialog {
  public:
    static const char* const Filter;

    explicit TOutputSaveDialog(QWidget* owner);

    // The name the dialog opens on (its folder and file name); after Execute returned
    // true, the full path of the chosen file.
    std::string FileName;

    // The file type shown, counted from 1; after Execute returned true, the type the user
    // chose last, which the next Execute opens with.
    int FilterIndex = 1;

    // Shows the dialog modally; false when the user cancelled, and then FileName and
    // FilterIndex are unchanged. A name typed without an extension gets the extension of
    // the chosen type. When the chosen name exists, or for an image series
    // (OutputKindOf gives okBmp or okJpeg) when its first frame file (MakeFrameFileName
    // with 0) exists, one question asks whether to overwrite it; No shows the dialog
    // again on that name. A name that does not count as existing: a symbolic link to
    // nothing (writing creates its target). A name the file system refuses as too long is
    // refused with a message, and the dialog shows again.
    bool Execute();

    // Filter as Qt's name filters ("Video for Windows (*.avi)", ...); the dialog shows
    // their descriptions alone.
    static QStringList NameFilters();

  private:
    QWidget* owner_;
};
