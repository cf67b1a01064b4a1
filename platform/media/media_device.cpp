/*
 * Opens a file through the installed opener if there is one, and otherwise as a MovieDevice if its
 * suffix is avi.
 */
#include "platform/media/media_device.h"

#include <QFileInfo>
#include <QString>

#include "platform/errors/error.h"
#include "platform/media/movie_device.h"

namespace {

MediaDeviceOpener& installedOpener() {
    static MediaDeviceOpener opener;
    return opener;
}

}  // namespace

std::unique_ptr<MediaDevice> OpenMediaDevice(const std::string& fileName, QWidget* display) {
    // An empty std::function tests false, so setting one brings back the choice by suffix. An
    // installed opener gets every name, whatever its suffix.
    if (const MediaDeviceOpener& opener = installedOpener())
        return opener(fileName, display);
    const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix();
    if (suffix.compare(QLatin1String("avi"), Qt::CaseInsensitive) != 0) {
        throw Error(fileName +
                    " を再生できるデバイスがありません (再生できるのは .avi のムービーです)");
    }
    return std::make_unique<MovieDevice>(fileName, display);
}

void SetMediaDeviceOpener(MediaDeviceOpener opener) {
    installedOpener() = std::move(opener);
}
