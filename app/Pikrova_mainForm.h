#pragma once

#include <QWidget>
#include <string>

// The main window: recording control, clipboard watcher and region selection.
class TPikrova_mainForm : public QWidget {
    Q_OBJECT

  public:
    explicit TPikrova_mainForm(QWidget* parent = nullptr);

    void ShowIdleTitle();
    void ShowMovieTitle(const std::string& name);
    void ShowSequenceTitle(const std::string& name);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormShow();
};
