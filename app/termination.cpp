#include "app/termination.h"

#include <QApplication>
#include <cstdio>

#include "platform/errors/error_box.h"

void EndOnTermination() {
    SetErrorBoxPresenter([](const std::string& title, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}
