/*
 * Builds compression options, stores them where AviCreate finds them and drives the movie writer
 * through a whole movie. The WriteTestMovie that takes a codec code hands over to the one that
 * takes options, which runs startup, storing, creation, frames, closing and shutdown in that
 * order.
 */
#include "tests/support/avi_movie.h"

#include <cctype>

#include "avi/AVIHaLobster.h"
#include "platform/avifile/codec_table.h"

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
    // SaveCompressOptions takes no path, so this global must name the file first; it stays changed
    // afterwards.
    AhlIniFileName = settingsPath;
    SaveCompressOptions(options);
}

std::vector<FOURCC> EveryCodecCode() {
    std::vector<FOURCC> codes;
    for (const CodecRow& row : AllCodecs())
        codes.push_back(row.fcc);
    return codes;
}

std::string CodecTestName(FOURCC fcc) {
    std::string name;
    // GoogleTest allows only letters, digits and underscores in a parameter's test name, so spaces
    // and punctuation are dropped.
    for (char c : FourccText(fcc))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

std::string WriteTestMovie(const std::string& path, FOURCC codec, int count,
                           const std::function<QImage(int k)>& frame) {
    return WriteTestMovie(path, OptionsFor(codec), count, frame);
}

std::string WriteTestMovie(const std::string& path, const AVICOMPRESSOPTIONS& options, int count,
                           const std::function<QImage(int k)>& frame) {
    const std::string settings = path + ".ini";
    AviStartup(settings);
    StoreCompressOptions(settings, options);
    const QImage first = frame(0);
    TAviMovie movie;
    AviCreate(path, first.width(), first.height(), false, movie);
    // Stops at the first error. Frame 0 is not made twice: it already gave the movie its size.
    for (int k = 0; k < count && movie.Opened && AviErrorText.empty(); ++k)
        AviWriteFrame(movie, k == 0 ? first : frame(k), k);
    std::string error = movie.Opened ? AviErrorText : "not created: " + AviErrorText;
    AviClose(movie);
    // Closing can fail too, but an earlier error takes precedence.
    if (error.empty())
        error = AviErrorText;
    AviShutdown();
    return error;
}
