#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <string>

#include "avi/AVIHaLobster.h"

// A test of the AVI module: a temporary folder with the settings file pikrova.ini in it,
// and the AVI library opened on that file (AviStartup). On tear-down the movie is closed,
// no AVI file or stream may be left open, and the library and the module are shut down.
// Derived fixtures that extend SetUp or TearDown call these first or last respectively.
class AviModuleTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The path of a file in the temporary folder.
    std::string path(const char* name) const;

    QTemporaryDir dir_;
    std::string ini_;
    TAviMovie movie_;
};
