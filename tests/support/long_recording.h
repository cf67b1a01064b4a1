#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <span>

#include "tests/support/soak_pictures.h"

class ModalDriver;
class TAVIView;
class TJPEGQualityForm;
class TPikrova_mainForm;

// Long recordings in the real program, for the soak test and the memory benchmark: its
// modules and windows as the program sets them up, on Qt's clipboard in the process. Each
// picture is copied to the clipboard and made into a frame by the watcher's tick handler,
// called straight away instead of by its 100 ms timer: clipboard, cut, output, as in a
// recording, only without the wait between pictures.

// The frames of one long recording.
inline constexpr int kSoakFrames = 5000;

// One output kind.
struct SoakOutput {
    const char* name;       // for test names and reports
    const char* fileName;   // the name typed into the save dialog
    const char* codec;      // a movie's entry in the compression dialog; empty otherwise
    const char* codecName;  // a movie's codec as ffprobe names it; empty otherwise
};

// A movie of an intra codec (Motion JPEG) and of an inter codec (MPEG-4 Part 2), a BMP
// series and a JPEG series.
std::span<const SoakOutput> SoakOutputs();

class LongRecording {
  public:
    // Starts the program's modules, creates its windows and shows the main window; the
    // settings file lies in the folder.
    explicit LongRecording(const QString& folder);
    // Closes the windows and stops the modules (ending a recording still running).
    ~LongRecording();
    LongRecording(const LongRecording&) = delete;
    LongRecording& operator=(const LongRecording&) = delete;

    // Selects the block of the given size at the top left (by default the whole soak
    // picture), clicks "3,出力開始" and answers the save dialog with the output's name in
    // the folder, then the compression dialog (codec as given, every other setting as shown)
    // or the JPEG quality dialog (as shown). True when the main window was shown and the
    // recording runs.
    bool Start(const SoakOutput& output,
               QSize frameSize = QSize(kSoakPictureWidth, kSoakPictureHeight));

    // Copies picture k (SoakPicture) to the clipboard and runs one tick. True when that tick made
    // frame k (the frame number went from k to k + 1) and emptied the clipboard.
    bool Record(int k);

    // Clicks "4,出力終了"; the preview of a finished movie is stopped and closed.
    void End();

    // The main window.
    TPikrova_mainForm& Form() { return *form_; }

    // The output file of the recording: the movie, or the name frame file k follows.
    QString OutputFile() const;
    // The file of frame k of an image series.
    QString FrameFile(int k) const;

    // The modal windows nobody expected and the steps for ones that never came; empty
    // when every dialog came as expected.
    QStringList Problems() const;

  private:
    QString folder_;
    bool shown_ = false;
    std::unique_ptr<ModalDriver> modals_;
    std::unique_ptr<TPikrova_mainForm> form_;
    std::unique_ptr<TAVIView> preview_;
    std::unique_ptr<TJPEGQualityForm> quality_;
    SoakPictures pictures_;
};
