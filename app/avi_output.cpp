#include "app/avi_output.h"

#include "app/Pikrova_mainunit.h"
#include "avi/AVIHaLobster.h"
#include "platform/errors/error.h"

void SetupAviCodec() {
    SetupCodec(MainUnit().IniFileName);
}

void PrepareAviOutput() {
    MainUnitState& unit = MainUnit();
    SetupCodec(unit.IniFileName, unit.FrameWidth, unit.FrameHeight);
    AviCreate(unit.OutFileName, unit.FrameWidth, unit.FrameHeight, false, *unit.MovieWriter);
    if (!unit.MovieWriter->Opened) {
        const std::string message = AviErrorText;
        AviClose(*unit.MovieWriter);
        throw Error(message);
    }
}

void WriteAviFrame() {
    MainUnitState& unit = MainUnit();
    AviWriteFrame(*unit.MovieWriter, unit.FrameImage, unit.FrameNo);
    if (AviResult != AVIERR_OK) {
        throw Error(AviErrorText);
    }
}

void FinishAviOutput() {
    AviClose(*MainUnit().MovieWriter);
    if (!AviErrorText.empty()) {
        throw Error(AviErrorText);
    }
}
