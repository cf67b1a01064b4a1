// Pikrova: turns a series of clipboard pictures into a movie or a numbered image series.

#include <QApplication>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>

#include "app/Pikrova_mainForm.h"
#include "app/modules.h"
#include "app/termination.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/clipboard/system_clipboard.h"
#include "platform/errors/error_box.h"
#include "platform/process/termination_signals.h"
#include "preview/AVIViewSrc.h"

namespace {

// The program talks to X11: on a Wayland desktop it runs through XWayland, where the
// window placement it relies on works (the clipboard has backends of its own for both,
// platform/clipboard). Wayland itself stays as the fallback for a session whose X server
// cannot be reached. A platform the user chose explicitly is kept.
void choosePlatform() {
    const bool userChose = std::getenv("QT_QPA_PLATFORM") != nullptr;
    const bool hasX = std::getenv("DISPLAY") != nullptr;
    const bool hasWayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (!userChose && hasX) {
        setenv("QT_QPA_PLATFORM", hasWayland ? "xcb;wayland" : "xcb", 1);
    }
}

// The program speaks Japanese; Qt's own texts (dialog buttons, the file dialog) follow.
void loadQtJapanese(QTranslator& translator) {
    if (translator.load(QStringLiteral("qtbase_ja"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&translator);
    }
}

}  // namespace

int main(int argc, char** argv) {
    choosePlatform();
    StartModules(ProgramModules());
    int result = 0;
    {
        QApplication application(argc, argv);
        // Ties the windows to the installed desktop entry (its name and icon in docks).
        QGuiApplication::setDesktopFileName(QStringLiteral("pikrova"));
        QTranslator qtJapanese;
        loadQtJapanese(qtJapanese);
        // The window system's clipboard is watched and read on a thread of its own.
        const QString platform = QGuiApplication::platformName();
        const bool systemClipboard =
            InstallClipboardThread([&platform] { return SystemClipboardBackend(platform); });
        const std::string unseenCopies = UnseenCopiesMessage(platform, systemClipboard);
        // The windows go before the modules' state: the main window finishes a recording
        // still running (its frame in flight first) while that state is there.
        {
            TPikrova_mainForm Pikrova_mainForm;
            TAVIView aviView;
            AVIView = &aviView;
            // Hidden until a JPEG recording starts; JPEGQualityForm points to it.
            TJPEGQualityForm jpegQualityForm;
            // The session ending, the terminal closed, Ctrl+C: the windows close as their
            // close boxes close them, then the program ends.
            TerminationSignals termination;
            QObject::connect(&termination, &TerminationSignals::Requested, &application,
                             EndOnTermination);
            Pikrova_mainForm.show();
            if (!unseenCopies.empty()) {
                QTimer::singleShot(0, &Pikrova_mainForm,
                                   [&unseenCopies] { ShowErrorBox(unseenCopies); });
            }
            result = application.exec();
        }
        SetClipboardBackend(nullptr);
        StopModules(ProgramModules());
    }
    return result;
}
