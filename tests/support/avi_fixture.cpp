/*
 * Opens the AVI library before each test and afterwards closes the movie before counting handles,
 * so that only leaked ones fail the test.
 */
#include "tests/support/avi_fixture.h"

#include "platform/avifile/avifile.h"

void AviModuleTest::SetUp() {
    ASSERT_TRUE(dir_.isValid());
    ini_ = path("pikrova.ini");
    AviStartup(ini_);
}

void AviModuleTest::TearDown() {
    AviClose(movie_);
    EXPECT_EQ(AVIOpenHandleCount(), 0) << "an AVI file or stream is still open";
    AviShutdown();
    AVIHaLobster_Shutdown();
}

std::string AviModuleTest::path(const char* name) const {
    return dir_.filePath(name).toStdString();
}
