#include "app/frame_output.h"

#include "app/avi_output.h"
#include "app/bmp_file.h"
#include "app/jpeg_output.h"

void PrepareOutput(TOutputKind kind) {
    switch (kind) {
        case okAvi:
            PrepareAviOutput();
            break;
        case okJpeg:
            PrepareJpegOutput();
            break;
        case okBmp:
            break;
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
