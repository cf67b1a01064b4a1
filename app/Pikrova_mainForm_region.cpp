// Choosing the capture rectangle: the test capture, the drag on View and the size display.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <utility>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/capture_rectangle.h"
#include "app/view_box.h"
#include "platform/clipboard/clipboard.h"
#include "platform/errors/guard.h"
#include "util/Token.h"

namespace {

// Writes the number into the box; a changed text fires the box's change handler at once.
void SetBox(QLineEdit* box, int64_t value) {
    box->setText(QString::number(value));
}

}  // namespace

void TPikrova_mainForm::CaptureClick() {
    // Both steps report back after the button's own Guarded has returned, so each callback opens a
    // Guarded of its own; an Error thrown in one would otherwise have no handler.
    ClipboardHasBitmapThen(this, [this](bool offered) {
        Guarded([&] {
            if (!offered) {
                QApplication::beep();
                return;
            }
            ReadClipboardBitmapThen(this, [this](QImage picture, std::exception_ptr failure) {
                Guarded([&] { ShowCapture(std::move(picture), failure); });
            });
        });
    });
}

void TPikrova_mainForm::ShowCapture(QImage picture, std::exception_ptr failure) {
    if (failure) {
        // Thrown before anything is changed: the earlier picture, the boxes and the size display
        // stay as they were.
        std::rethrow_exception(failure);
    }
    if (picture.isNull()) {
        QApplication::beep();  // gone meanwhile with its owner, or replaced by no picture
        return;
    }
    MainUnitState& unit = MainUnit();
    // The ticks of a recording put their pictures into this same ClipImage and cut their frames
    // from it.
    unit.ClipImage = std::move(picture);
    View->SetPicture(unit.ClipImage);
    SetBox(XS, 0);
    SetBox(YS, 0);
    // The corners are inclusive, so a picture 640 pixels wide gives 0 to 639.
    SetBox(XE, int64_t{unit.ClipImage.width()} - 1);
    SetBox(YE, int64_t{unit.ClipImage.height()} - 1);
    // Comes last, to replace the sizes shown by the box handlers while only some of the corners
    // were set.
    SetLabelText(SizeDisp, QString::fromStdString(SizeText(View->width(), View->height())));
}

// XE and YE keep their old values until the first move: a press at (10, 20) after a 640x480
// capture leaves 10 to 639 by 20 to 479, shown as 630x460.
void TPikrova_mainForm::ViewMouseDown(int32_t X, int32_t Y) {
    SetBox(XS, X);
    SetBox(YS, Y);
    MainUnitState& unit = MainUnit();
    unit.DragStartX = X;
    unit.DragStartY = Y;
    unit.Dragging = true;
    View->WipeOutline();
}

void TPikrova_mainForm::ViewMouseMove(int32_t X, int32_t Y) {
    const MainUnitState& unit = MainUnit();
    if (!unit.Dragging) {
        return;
    }
    // The corners are not sorted: a drag to the left or upwards leaves XE below XS or YE below YS.
    SetBox(XE, X);
    SetBox(YE, Y);
    View->ShowOutline({unit.DragStartX, unit.DragStartY}, {X, Y});
    SetLabelText(SizeDisp, QString::fromStdString(SizeText(RectangleExtent(unit.DragStartX, X),
                                                           RectangleExtent(unit.DragStartY, Y))));
}

void TPikrova_mainForm::ViewMouseUp() {
    MainUnit().Dragging = false;
}

void TPikrova_mainForm::XSChange() {
    UpdateSizeDisplay();
}

void TPikrova_mainForm::YSChange() {
    UpdateSizeDisplay();
}

void TPikrova_mainForm::XEChange() {
    UpdateSizeDisplay();
}

void TPikrova_mainForm::YEChange() {
    UpdateSizeDisplay();
}

// Runs at every edit, so a box empty in the middle of typing must not raise an error here; GoClick
// and Emptied read the same boxes strictly.
void TPikrova_mainForm::UpdateSizeDisplay() {
    const int32_t xs = StrToIntOrZero(XS->text().toStdString());
    const int32_t ys = StrToIntOrZero(YS->text().toStdString());
    const int32_t xe = StrToIntOrZero(XE->text().toStdString());
    const int32_t ye = StrToIntOrZero(YE->text().toStdString());
    SetLabelText(SizeDisp, QString::fromStdString(
                               SizeText(RectangleExtent(xs, xe), RectangleExtent(ys, ye))));
}
