#include "app/termination.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>

#include "platform/errors/error_box.h"

void EndOnTermination() {
    SetErrorBoxPresenter([](const std::string& title, const std::string& text) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    });
    QApplication::closeAllWindows();
    // A window still open finishes its recording's output first and then closes itself,
    // which ends the program (the last window closed); the window answers meanwhile.
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); })) {
        QCoreApplication::quit();
    }
}
