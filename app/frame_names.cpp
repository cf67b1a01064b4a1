/*
 * Derives the output kind and the numbered frame names from the chosen output name alone.
 */
#include "app/frame_names.h"

#include <cstdio>

#include "util/Token.h"

TOutputKind OutputKindOf(const std::string& fileName) {
    std::string extension = ExtensionPart(fileName);
    for (char& c : extension) {
        // Only ASCII letters change, whatever the locale: ".JPG" becomes ".jpg", while ".jpeg"
        // matches nothing below and ends as okAvi.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (extension == ".bmp") {
        return okBmp;
    }
    if (extension == ".jpg") {
        return okJpeg;
    }
    return okAvi;
}

std::string MakeFrameFileName(const std::string& outFileName, int32_t frameNo) {
    // An int32_t needs at most 11 characters with its sign, plus the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%.3d", static_cast<int>(frameNo));
    return DirectoryPart(outFileName) + StripExtension(NamePart(outFileName)) + number +
           ExtensionPart(outFileName);
}
