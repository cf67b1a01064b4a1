#include "app/save_dialog.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <cerrno>

#include "app/frame_names.h"

const char* const TAviSaveDialog::Filter =
    "Video for Windows|*.avi|Windows BMP（3桁連番）|*.bmp|JPEG（3桁連番）|*.jpg";

namespace {

const QString kTitle = QStringLiteral("名前を付けて保存");

// The extension that a pattern such as "*.bmp" gives a name typed without one.
QString SuffixOf(const QString& nameFilter) {
    const qsizetype dot = nameFilter.lastIndexOf(u'.');
    const qsizetype end = nameFilter.lastIndexOf(u')');
    return dot < 0 || end < dot ? QString() : nameFilter.mid(dot + 1, end - dot - 1);
}

// The first file the recording writes: the chosen name itself, or the first frame file of
// an image series.
std::string FirstWrittenName(const std::string& fileName) {
    return OutputKindOf(fileName) == okAvi ? fileName : MakeFrameFileName(fileName, 0);
}

enum class NameState { kFree, kTaken, kTooLong };

// Whether a file of that name exists, following symbolic links: writing to a link to
// nothing creates its target and overwrites nothing. A name the file system refuses as too
// long is told apart; any other cause is left to the writing, which names it.
NameState StateOf(const std::string& fileName) {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0) {
        return NameState::kTaken;
    }
    return errno == ENAMETOOLONG ? NameState::kTooLong : NameState::kFree;
}

// True when nothing would be overwritten, or the user agreed to it.
bool ConfirmOverwrite(QWidget* owner, const std::string& written) {
    if (StateOf(written) != NameState::kTaken) {
        return true;
    }
    const QString question =
        QString::fromStdString(written) + QStringLiteral(" は既に存在します。\n上書きしますか?");
    return QMessageBox::question(owner, kTitle, question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

TAviSaveDialog::TAviSaveDialog(QWidget* owner) : owner_(owner) {}

QStringList TAviSaveDialog::NameFilters() {
    const QStringList parts = QString::fromUtf8(Filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QStringLiteral(")");
    }
    return filters;
}

bool TAviSaveDialog::Execute() {
    const QStringList filters = NameFilters();
    const int shown = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex : 1;

    // Qt's own dialog on every desktop: it adds the chosen type's extension to a name typed
    // without one, and leaves the overwrite question to us.
    QFileDialog dialog(owner_, kTitle);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[shown - 1]);
    dialog.setDefaultSuffix(SuffixOf(filters[shown - 1]));
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog](const QString& filter) { dialog.setDefaultSuffix(SuffixOf(filter)); });
    const QFileInfo preset(QString::fromStdString(FileName));
    dialog.setDirectory(preset.absolutePath());
    dialog.selectFile(preset.fileName());

    std::string chosen;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return false;
        }
        chosen = dialog.selectedFiles().constFirst().toStdString();
        const std::string written = FirstWrittenName(chosen);
        if (StateOf(written) != NameState::kTooLong) {
            break;
        }
        // The file could never be made: say so, and let the user choose again.
        QMessageBox::warning(
            owner_, kTitle,
            QString::fromStdString(written) + QStringLiteral(" のファイル名が長すぎます。\n"
                                                             "短い名前を付けてください。"));
    }
    if (!ConfirmOverwrite(owner_, FirstWrittenName(chosen))) {
        return false;
    }
    FileName = chosen;
    FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}
