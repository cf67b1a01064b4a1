/*
 * Builds the title from the running executable's name and the text from the message, then hands
 * both to the replaceable presenter, or to a modal Qt box while that is empty.
 */
#include "platform/errors/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "platform/process/executable_path.h"

namespace {

ErrorBoxPresenter& presenter() {
    // Starts as an empty function, so the real box shows until a presenter is set.
    static ErrorBoxPresenter p;
    return p;
}

void showMessageBox(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(title),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

std::string ApplicationTitleFor(const std::string& executableFileName) {
    QString name = QString::fromStdString(executableFileName);
    // Without a dot the name stays whole; ".bin" becomes empty.
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name.toStdString();
}

std::string ApplicationTitle() {
    return ApplicationTitleFor(ExecutablePath().filename().string());
}

std::string ErrorBoxText(const std::string& message) {
    const QString text = QString::fromStdString(message);
    // Compares a UTF-16 unit, not a UTF-8 byte: "Stop!" stays ('!' sorts before '.'), "作成できません"
    // gains the dot.
    if (!text.isEmpty() && text.back() > u'.') {
        return message + ".";
    }
    return message;
}

void SetErrorBoxPresenter(ErrorBoxPresenter p) {
    presenter() = std::move(p);
}

void ShowErrorBox(const std::string& message) {
    const std::string title = ApplicationTitle();
    const std::string text = ErrorBoxText(message);
    if (presenter()) {
        presenter()(title, text);
    } else {
        showMessageBox(title, text);
    }
}
