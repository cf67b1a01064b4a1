// Entry of the GUI test executables: one QApplication for all cases (on Qt's offscreen
// platform unless another is chosen), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#ifdef PIKROVA_TSAN
#include "tests/support/tsan_queued_calls.h"

// (ThreadSanitizer's view of the queued calls: tests/support/tsan_queued_calls.h.)
using Application = TsanQueuedCallsApplication<QApplication>;
#else
using Application = QApplication;
#endif

int main(int argc, char** argv) {
    // Also when CTest lists the cases, which it does without the tests' environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
