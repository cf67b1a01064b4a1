// Pikrova: turns a series of clipboard pictures into a movie or a numbered image series.

#include <QApplication>
#include <cstdlib>

#include "app/Pikrova_mainForm.h"
#include "app/modules.h"

namespace {

// On a Wayland desktop the program runs through XWayland, where the clipboard and the
// window positions it relies on work; a platform the user chose explicitly is kept.
void choosePlatform() {
    const bool userChose = std::getenv("QT_QPA_PLATFORM") != nullptr;
    const bool hasX = std::getenv("DISPLAY") != nullptr;
    if (!userChose && hasX) {
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    choosePlatform();
    StartModules(ProgramModules());
    int result = 0;
    {
        QApplication application(argc, argv);
        TPikrova_mainForm Pikrova_mainForm;
        Pikrova_mainForm.show();
        result = application.exec();
        StopModules(ProgramModules());
    }
    return result;
}
