/*
 * Runs one libjpeg-turbo compression from setup to teardown, reading the frame's rows in place and
 * passing the finished buffer to the caller.
 */
#include "bench/libjpeg_baseline.h"

#include <cstdio>
#include <vector>

// After <cstdio>: jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

DirectJpeg CompressDirectly(const QImage& frame, int quality, bool fullChroma) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);  // a failure ends the program
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    DirectJpeg out;
    // Given a null buffer, the library allocates its own and may replace it while growing; buffer
    // and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &out.size);
    info.image_width = static_cast<JDIMENSION>(frame.width());
    info.image_height = static_cast<JDIMENSION>(frame.height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Must follow jpeg_set_defaults, which sets Y to 2 x 2; at 1 x 1, 1920 x 1080 keeps full-size
    // chroma instead of 960 x 540.
    if (fullChroma)
        info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPROW> rows(static_cast<size_t>(frame.height()));
    for (int y = 0; y < frame.height(); ++y)
        rows[static_cast<size_t>(y)] = const_cast<JSAMPROW>(frame.constScanLine(y));
    jpeg_write_scanlines(&info, rows.data(), info.image_height);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_destroy_compress does not free this malloc'ed buffer, so ownership passes to out.
    out.bytes.reset(buffer);
    return out;
}
