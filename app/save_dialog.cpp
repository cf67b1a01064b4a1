#include "app/save_dialog.h"

#include <sys/stat.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <cerrno>

#include "app/frame_names.h"

const char* const TOutputSaveDialog::Filter =
    "Video for Windows|*.avi|Windows BMP（3桁連番）|*.bmp|JPEG（3桁連番）|*.jpg";

namespace {

const QString kTitle = QStringLiteral("名前を付けて保存");

// The extension that a pattern such as "*.bmp" gives a name typed without one.
QString SuffixOf(const QString& nameFilter) {
    const qsizetype dot = nameFilter.lastIndexOf(u'.');
    const qsizetype end = nameFilter.lastIndexOf(u')');
    return dot < 0 || end < dot ? QString() : nameFilter.mid(dot + 1, end - dot - 1);
}

// The index of a filter as the dialog names it, whole or (its details hidden) by its
// description alone; -1 when none matches.
qsizetype IndexOf(const QStringList& filters, const QString& named) {
    for (qsizetype i = 0; i < filters.size(); ++i) {
        if (filters[i] == named || filters[i].startsWith(named + QStringLiteral(" ("))) {
            return i;
        }
    }
    return -1;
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

// False, after saying so, when the file system refuses the name as too long.
bool AcceptableLength(QWidget* owner, const std::string& written) {
    if (StateOf(written) != NameState::kTooLong) {
        return true;
    }
    QMessageBox::warning(
        owner, kTitle,
        QString::fromStdString(written) +
            QStringLiteral(" のファイル名が長すぎます。\n短い名前を付けてください。"));
    return false;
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

TOutputSaveDialog::TOutputSaveDialog(QWidget* owner) : owner_(owner) {}

QStringList TOutputSaveDialog::NameFilters() {
    const QStringList parts = QString::fromUtf8(Filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QStringLiteral(")");
    }
    return filters;
}

bool TOutputSaveDialog::Execute() {
    const QStringList filters = NameFilters();
    const int shown = FilterIndex >= 1 && FilterIndex <= filters.size() ? FilterIndex : 1;

    // Qt's own dialog on every desktop; the chosen type's extension for a name typed without
    // one and the overwrite question are ours.
    QFileDialog dialog(owner_, kTitle);
    // The type list shows the descriptions alone, as Filter gives them.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[shown - 1]);
    const QFileInfo preset(QString::fromStdString(FileName));
    dialog.setDirectory(preset.absolutePath());
    dialog.selectFile(preset.fileName());

    // A name too long for the file system, or No to the overwrite question, goes back to
    // the dialog on the name typed.
    std::string chosen;
    qsizetype type = -1;
    do {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return false;
        }
        type = IndexOf(filters, dialog.selectedNameFilter());
        QString name = dialog.selectedFiles().constFirst();
        if (QFileInfo(name).suffix().isEmpty() && type >= 0) {
            name += u'.' + SuffixOf(filters[type]);
        }
        chosen = name.toStdString();
        dialog.selectFile(QString::fromStdString(chosen));
    } while (!AcceptableLength(owner_, FirstWrittenName(chosen)) ||
             !ConfirmOverwrite(owner_, FirstWrittenName(chosen)));
    FileName = chosen;
    FilterIndex = static_cast<int>(type) + 1;
    return true;
}
