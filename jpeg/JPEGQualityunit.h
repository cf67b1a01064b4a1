#pragma once

// JPEGQualityunit: the quality of every JPEG frame, the dialog "JPEG圧縮率の指定" that
// offers it at the start of a JPEG recording, and its place in the settings file (section
// "JPEG_OUTPUT", key "JPEGQuality").
//
// How the main window uses it (GUI thread): at the start of an okJpeg recording, once the
// frame size is fixed and before the clipboard timer starts,
//     JPEGQualityForm->JqSetQuality(IniFileName);   // OK or Cancel alike: go on
// then every frame is compressed at JpegQuality.

#include <QDialog>
#include <cstdint>
#include <string>

#include "platform/ini/settings_table.h"

class QEvent;
class QLabel;
class QPushButton;
class QScrollBar;
class QShowEvent;

// The quality for every JPEG frame, 0 to 255 (above 100 encodes like 100, 0 like 1). 0 at
// start; the stored value each time the dialog is shown, the bar's position after OK.
extern uint8_t JpegQuality;

// The settings file that the dialog reads and writes: empty at start, set by JqSetQuality,
// emptied by the module's shutdown.
extern std::string JqIniFileName;

// Section "JPEG_OUTPUT" of a settings file ------------------------------------------------

// What the section stores.
struct TJpegOutputSettings {
    int32_t Quality = 0;  // key "JPEGQuality"
};

// The keys of section "JPEG_OUTPUT": "JPEGQuality" in signed decimal, 75 by default.
extern const TSettingsSection<TJpegOutputSettings, int32_t> JpegOutputSettings;

// The integer under "JPEGQuality" (decimal, or hexadecimal after "0x" or "$"); 75 where
// the file, the section or the key is missing or the value is no 32-bit integer.
int32_t ReadJpegQualitySetting(const std::string& settingsFile);

// Writes the quality in decimal under "JPEGQuality", creating the file, the section or the
// key as needed; nothing else in the file changes. Throws Error "<path> に書き込めません",
// leaving the file as it was.
void WriteJpegQualitySetting(const std::string& settingsFile, int32_t quality);

// The dialog ---------------------------------------------------------------------------

// The quality dialog: a bar from 0 (left) to 100 (right) with the position shown as "75%",
// OK (default button, Enter) and キャンセル (Escape, or the close box). Its controls carry
// the names of the dialog's layout (also as object names). Created once and hidden
// between showings.
class TJPEGQualityForm : public QDialog {
    Q_OBJECT

  public:
    explicit TJPEGQualityForm(QWidget* parent = nullptr);
    ~TJPEGQualityForm() override;

    // Controls, in tab order Quality, BitBtn1, BitBtn2.
    QScrollBar* Quality;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* BitBtn1;  // OK
    QPushButton* BitBtn2;  // キャンセル
    QLabel* QualityText;

    // Handlers. Each lets an Error pass; the connections run them through Guarded.

    // Once per showing, when the dialog first becomes active: the bar goes to JpegQuality
    // (kept within 0..100). Coming back to the dialog from another window changes nothing.
    void FormActivate();
    // The bar moved: QualityText shows its position followed by "%".
    void QualityChange();
    // OK: JpegQuality := the bar's position, written to the settings file JqIniFileName.
    // When that fails the error is shown and the dialog still closes with OK, JpegQuality
    // already holding the chosen value.
    void BitBtn1Click();
    // Each showing: JpegQuality := the low 8 bits of the stored quality (75 by default).
    void FormShow();

    // Stores the path in JqIniFileName, shows the dialog modally and returns when it is
    // closed, whichever way. Cancel writes nothing and leaves JpegQuality as it was read.
    void JqSetQuality(const std::string& path);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CreateControls();
    void ConnectHandlers();
    void RunPendingActivate();

    // Set by a show of the program, cleared when FormActivate has run for it.
    bool activatePending_ = false;
};

// The one dialog of the program, from its creation to its destruction; nullptr outside.
extern TJPEGQualityForm* JPEGQualityForm;

// Module start-up (nothing to do) and shutdown (empties JqIniFileName).
void JPEGQualityunit_Startup();
void JPEGQualityunit_Shutdown();
