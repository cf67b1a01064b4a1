#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/jpegimage/jpegimage.h"

// The movie record of the AVI writer (avi/AVIHaLobster.h). Only the files of the AVI
// output include that header, so the AVI layer's Windows names stay out of the others.
struct TAviMovie;

// The kind of output a recording writes, from the extension of the chosen file name.
enum TOutputKind : uint8_t { okAvi = 0, okBmp = 1, okJpeg = 2 };

// The state the main window's handlers share, one instance per process. It exists from
// Pikrova_mainunit_Startup to Pikrova_mainunit_Shutdown.
struct MainUnitState {
    QImage ClipImage;      // the last clipboard picture (test capture or frame)
    QImage FrameImage;     // the frame cut from it
    TJPEGImage JpegImage;  // the encoder of every okJpeg frame
    std::string IniFileName;
    std::string OutFileName;
    TOutputKind OutputKind = okAvi;
    int32_t FrameWidth = 0;
    int32_t FrameHeight = 0;
    int32_t FrameNo = 0;
    // The movie of an okAvi recording; a closed record from start-up to shutdown.
    std::unique_ptr<TAviMovie> MovieWriter;
    bool Dragging = false;
    int32_t DragStartX = 0;
    int32_t DragStartY = 0;
};

// The shared state; only valid between start-up and shutdown of the module.
MainUnitState& MainUnit();
bool MainUnitStarted();

// The settings file of an executable: its folder, then its file name without extension,
// then ".ini" (/tools/capture gives /tools/capture.ini).
std::string SettingsPathFor(const std::filesystem::path& executable);

// The first output name offered: the executable's folder with its trailing "/", then
// "新規.avi".
std::string DefaultOutFileNameFor(const std::filesystem::path& executable);

// Creates the shared state with its start values, from the executable's real path.
void Pikrova_mainunit_Startup();
// Destroys it.
void Pikrova_mainunit_Shutdown();
