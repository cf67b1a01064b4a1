#include "app/jpeg_output.h"

#include "platform/errors/error.h"

namespace {
const char* const kNotYet = "JPEG 出力はまだ使えません";
}

void PrepareJpegOutput() {
    throw Error(kNotYet);
}

void WriteJpegFrame(const std::string&) {
    throw Error(kNotYet);
}
