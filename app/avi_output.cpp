#include "app/avi_output.h"

#include "platform/errors/error.h"

namespace {
const char* const kNotYet = "AVI 出力はまだ使えません";
}

void SetupAviCodec() {
    throw Error(kNotYet);
}

void PrepareAviOutput() {
    throw Error(kNotYet);
}

void WriteAviFrame() {
    throw Error(kNotYet);
}

void FinishAviOutput() {
    throw Error(kNotYet);
}
