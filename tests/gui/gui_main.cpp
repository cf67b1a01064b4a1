// Entry of the GUI test executables: one QApplication for all cases (tests run on Qt's
// offscreen platform, set by CTest), then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
