/*
 * Carries an AVI recording through its steps on the shared state: choose the codec, create the
 * movie, append frames, finish. Each step hands fields of MainUnit() to the writer and turns its
 * Opened flag, AviResult or AviErrorText into an Error. MovieWriter is filled by the creation
 * step, so frames can only follow it.
 */
#include "app/avi_output.h"

#include "app/Pikrova_mainunit.h"
#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"
#include "platform/errors/error.h"

void SetupAviCodec() {
    SetupCodec(MainUnit().IniFileName);
}

void ChooseAviOutput() {
    const MainUnitState& unit = MainUnit();
    SetupCodec(unit.IniFileName, unit.FrameWidth, unit.FrameHeight);
    // The movie is created from the stored choice; without one, its creation asks again and
    // refuses a size of its own.
    AVICOMPRESSOPTIONS options{};
    if (!LoadCompressOptions(options))
        return;
    const CodecRow* codec = FindCodec(options.fccHandler);
    // A handler that the codec table does not list has no limits to compare with, so its size
    // passes unchecked here.
    if (codec != nullptr && !CodecTakesSize(*codec, unit.FrameWidth, unit.FrameHeight))
        throw Error(CodecSizeRefusal(*codec, unit.FrameWidth, unit.FrameHeight));
}

void CreateAviOutput() {
    MainUnitState& unit = MainUnit();
    AviCreate(unit.OutFileName, unit.FrameWidth, unit.FrameHeight, false, *unit.MovieWriter);
    if (!unit.MovieWriter->Opened) {
        // Copied before AviClose, which reports through the same AviErrorText and could replace
        // the reason for the failed creation.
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
