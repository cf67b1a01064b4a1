#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/Pikrova_mainForm.h"
#include "preview/AVIViewSrc.h"
#include "tests/gui/modal_driver.h"

class QLineEdit;
class QMimeData;
class QPushButton;

// The real main window, shown on the offscreen platform, with the shared state of its
// module started, an empty clipboard, a temporary folder and a driver for its modal
// windows. Tests use it as a user would: they type into the boxes, click the buttons and
// copy pictures to Qt's clipboard.
class MainFormTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the text of the box by typing (selecting all first; an empty text deletes).
    static void Type(QLineEdit* box, const QString& text);
    void TypeRectangle(int xs, int ys, int xe, int ye);
    static void Click(QPushButton* button);

    // Clicks Go and saves as the name (in the folder when relative) with the file type.
    void StartRecording(const QString& name, int fileType = 0);

    // Waits (at most 10 s) until FrameNo reaches the number or a modal window shows.
    bool WaitForFrameNo(int32_t frameNo);

    // Waits (at most 10 s) until the clipboard timer has fired count more times, the window
    // having handled each of those ticks; false where a modal window showed first or the
    // timer stayed off.
    bool WaitForTicks(int count);

    // Copies to Qt's clipboard; the clipboard takes the data.
    static void Copy(QMimeData* data);
    static void CopyImage(const QImage& picture);
    // True when the clipboard offers any format.
    static bool ClipboardHoldsSomething();

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // "idle", "recording" or "stalled", from Go, Ende and the timer; "mixed" otherwise.
    std::string RecordingState() const;

    QString Title() const;

    std::unique_ptr<TPikrova_mainForm> form_;
    // The preview window (AVIView), created hidden after the main window as the program does.
    std::unique_ptr<TAVIView> preview_;
    std::unique_ptr<ModalDriver> modals_;
    QTemporaryDir dir_;
};

// Readable QStrings in the messages of failed checks.
void PrintTo(const QString& text, std::ostream* out);
