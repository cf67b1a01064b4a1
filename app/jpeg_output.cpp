/*
 * Prepares and writes a JPEG series with the encoder held in the shared state. The preparation
 * runs once, before the first frame; each frame then reads JpegQuality anew.
 */
#include "app/jpeg_output.h"

#include <stdexcept>

#include "app/Pikrova_mainunit.h"
#include "app/capture_rectangle.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/errors/error.h"

void PrepareJpegOutput() {
    const MainUnitState& unit = MainUnit();
    if (unit.FrameWidth > TJPEGImage::MaxDimension || unit.FrameHeight > TJPEGImage::MaxDimension)
        throw Error("取り込み範囲 " + SizeText(unit.FrameWidth, unit.FrameHeight) +
                    " は JPEG にできません（幅と高さは " +
                    std::to_string(TJPEGImage::MaxDimension) + " まで）");
    // The form must exist before a recording starts; its absence is a programming error, hence
    // logic_error and not Error.
    if (JPEGQualityForm == nullptr)
        throw std::logic_error("PrepareJpegOutput: the quality dialog does not exist");
    JPEGQualityForm->JqSetQuality(unit.IniFileName);
}

void WriteJpegFrame(const std::string& fileName) {
    MainUnitState& unit = MainUnit();
    unit.JpegImage.Assign(unit.FrameImage);
    // The quality has to be set before Compress, which applies it, and SaveToFile comes last to
    // store the compressed result.
    unit.JpegImage.CompressionQuality = JpegQuality;
    unit.JpegImage.Compress();
    unit.JpegImage.SaveToFile(fileName);
}
