#include "app/Pikrova_mainForm.h"

#include <QShowEvent>

#include "platform/errors/guard.h"

namespace {
const QString kTitlePrefix = QStringLiteral("「ピクロヴァ」(Pikrova) Version 1.0e-35：");
}

TPikrova_mainForm::TPikrova_mainForm(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("「ピクロヴァ」"));
    resize(519, 390);
}

void TPikrova_mainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Guarded([this] { FormShow(); });
}

void TPikrova_mainForm::FormShow() {
    ShowIdleTitle();
}

void TPikrova_mainForm::ShowIdleTitle() {
    setWindowTitle(kTitlePrefix + QStringLiteral("まだなにもしてない"));
}

void TPikrova_mainForm::ShowMovieTitle(const std::string& name) {
    setWindowTitle(kTitlePrefix + QStringLiteral("ムービー出力中：") +
                   QString::fromStdString(name));
}

void TPikrova_mainForm::ShowSequenceTitle(const std::string& name) {
    setWindowTitle(kTitlePrefix + QStringLiteral("連番画像出力中：") +
                   QString::fromStdString(name));
}
