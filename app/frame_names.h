#pragma once

#include <cstdint>
#include <string>

#include "app/Pikrova_mainunit.h"

// The output kind of a file name, from its extension (ExtensionPart) with the letters A to
// Z made lower case: ".bmp" gives okBmp, ".jpg" okJpeg, anything else okAvi, the empty
// extension included.
TOutputKind OutputKindOf(const std::string& fileName);

// The name of frame number frameNo of an image series written under the chosen output
// name: its directory part, its name without extension (StripExtension), the number in
// decimal with at least three digits, then its extension, as by "%s%s%.3d%s".
// "/out/shot.bmp" and 12 give "/out/shot012.bmp"; 1000 gives "/out/shot1000.bmp".
std::string MakeFrameFileName(const std::string& outFileName, int32_t frameNo);
