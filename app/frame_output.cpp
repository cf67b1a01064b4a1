/*
 * Passes each step of a recording to the writer for its output kind. The steps run in the order
 * choose, open, write per frame, finish, with the same kind throughout, because a movie stays open
 * between calls while each BMP or JPEG frame is a file of its own.
 */
#include "app/frame_output.h"

#include "app/avi_output.h"
#include "app/bmp_file.h"
#include "app/jpeg_output.h"

void ChooseOutput(TOutputKind kind) {
    switch (kind) {
        case okAvi:
            ChooseAviOutput();
            break;
        case okJpeg:
            PrepareJpegOutput();
            break;
        case okBmp:
            break;
    }
}

void OpenOutput(TOutputKind kind) {
    if (kind == okAvi) {
        CreateAviOutput();
    }
}

void WriteFrameOutput(TOutputKind kind, const std::string& frameFileName) {
    switch (kind) {
        case okAvi:
            WriteAviFrame();
            break;
        case okBmp:
            WriteBmpFile(frameFileName, MainUnit().FrameImage);
            break;
        case okJpeg:
            WriteJpegFrame(frameFileName);
            break;
    }
}

void FinishOutput(TOutputKind kind) {
    if (kind == okAvi) {
        FinishAviOutput();
    }
}
