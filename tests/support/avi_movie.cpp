#include "tests/support/avi_movie.h"

#include "avi/AVIHaLobster.h"

AVICOMPRESSOPTIONS OptionsFor(FOURCC fccHandler, DWORD flags, DWORD keyFrameEvery, DWORD quality,
                              DWORD bytesPerSecond) {
    AVICOMPRESSOPTIONS options{};
    options.fccType = streamtypeVIDEO;
    options.fccHandler = fccHandler;
    options.dwFlags = flags;
    options.dwKeyFrameEvery = keyFrameEvery;
    options.dwQuality = quality;
    options.dwBytesPerSecond = bytesPerSecond;
    return options;
}

void StoreCompressOptions(const std::string& settingsPath, const AVICOMPRESSOPTIONS& options) {
    AhlIniFileName = settingsPath;
    SaveCompressOptions(options);
}
