#include "platform/jpegimage/libjpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <exception>
#include <string>

// After <cstdio>: jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/errors/error.h"

namespace {

// The error manager: a fatal error jumps back to runEncoder, which reports its code.
struct ErrorJump {
    jpeg_error_mgr manager;  // first, so that the library's pointer to it points to this
    std::jmp_buf back;
};

[[noreturn]] void jumpBack(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorJump*>(info->err)->back, 1);
}

// Warnings and trace messages are neither shown nor counted as failures.
void ignoreMessage(j_common_ptr, int) {}
void printNothing(j_common_ptr) {}

// The destination manager: the file goes into a vector, which doubles whenever it is full.
struct VectorDestination {
    jpeg_destination_mgr manager;  // first, as above
    std::vector<uint8_t>* out;
};

constexpr size_t kFirstSize = 64 * 1024;

VectorDestination& destinationOf(j_compress_ptr info) {
    return *reinterpret_cast<VectorDestination*>(info->dest);
}

// Makes the vector at least `size` bytes long; false when the memory cannot be had. The
// library's error exit must not run inside a catch block, so the caller raises it.
bool makeRoom(std::vector<uint8_t>& out, size_t size) {
    try {
        if (out.size() < size)
            out.resize(size);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void startDestination(j_compress_ptr info) {
    VectorDestination& destination = destinationOf(info);
    if (!makeRoom(*destination.out, kFirstSize))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    destination.manager.next_output_byte = destination.out->data();
    destination.manager.free_in_buffer = destination.out->size();
}

// Called when the whole vector is full.
boolean growDestination(j_compress_ptr info) {
    VectorDestination& destination = destinationOf(info);
    const size_t used = destination.out->size();
    if (!makeRoom(*destination.out, 2 * used))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
    destination.manager.next_output_byte = destination.out->data() + used;
    destination.manager.free_in_buffer = destination.out->size() - used;
    return TRUE;
}

void finishDestination(j_compress_ptr) {}

// The library's state for one compression, released when it goes (also after a failure).
struct Compression {
    ErrorJump errors{};
    VectorDestination destination{};
    jpeg_compress_struct info{};

    Compression() = default;
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;
    ~Compression() { jpeg_destroy_compress(&info); }
};

// Runs the library on the rows: 0, or the message code of its fatal error. Everything the
// library changes lives in `c`, outside this frame, and nothing here needs destroying, so
// the error exit may jump back into it.
int runEncoder(Compression& c, const BgrRows& rows, const JpegSettings& settings) {
    c.info.err = jpeg_std_error(&c.errors.manager);
    c.errors.manager.error_exit = jumpBack;
    c.errors.manager.emit_message = ignoreMessage;
    c.errors.manager.output_message = printNothing;
    if (setjmp(c.errors.back) != 0)
        return c.errors.manager.msg_code;

    jpeg_create_compress(&c.info);
    c.info.dest = &c.destination.manager;
    c.info.image_width = static_cast<JDIMENSION>(rows.width);
    c.info.image_height = static_cast<JDIMENSION>(rows.height);
    c.info.input_components = 3;
    // The library reads red from the third byte of each pixel, green from the second and
    // blue from the first.
    c.info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.info);
    if (settings.table != nullptr) {
        // Scaled by 100 percent: the values as they are.
        jpeg_add_quant_table(&c.info, 0, settings.table->data(), 100, TRUE);
        for (int i = 0; i < c.info.num_components; ++i)
            c.info.comp_info[i].quant_tbl_no = 0;
    } else {
        jpeg_set_quality(&c.info, settings.quality, TRUE);
    }
    if (settings.fullChroma)
        c.info.comp_info[0].h_samp_factor = c.info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        // The library only reads the rows.
        JSAMPROW row = const_cast<JSAMPROW>(rows.top + rows.stride * c.info.next_scanline);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return 0;
}

}  // namespace

size_t EncodeBaselineJpeg(const BgrRows& rows, const JpegSettings& settings,
                          std::vector<uint8_t>& out) {
    Compression c;
    c.destination.manager.init_destination = startDestination;
    c.destination.manager.empty_output_buffer = growDestination;
    c.destination.manager.term_destination = finishDestination;
    c.destination.out = &out;
    const int code = runEncoder(c, rows, settings);
    if (code != 0)
        throw Error("JPEG エラー #" + std::to_string(code));
    return out.size() - c.destination.manager.free_in_buffer;
}
