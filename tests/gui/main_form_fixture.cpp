/*
 * Drives the main window through Qt's own events. SetUp starts the module's shared state before a
 * window exists, and TearDown shuts it down after both windows are gone. Answers to dialogs are
 * queued in modals_ before the click that raises them. The wait helpers run the event loop until
 * the recording has moved on, and give up early when a modal window appears, so a stray error box
 * does not cost the full timeout.
 */
#include "tests/gui/main_form_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/Pikrova_mainunit.h"
#include "platform/clipboard/clipboard.h"

void MainFormTest::SetUp() {
    Pikrova_mainunit_Startup();
    QGuiApplication::clipboard()->clear();
    modals_ = std::make_unique<ModalDriver>();
    form_ = std::make_unique<TPikrova_mainForm>();
    AVIViewSrc_Startup();
    preview_ = std::make_unique<TAVIView>();
    // The global only points at the preview; preview_ stays its owner.
    AVIView = preview_.get();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    ASSERT_TRUE(dir_.isValid());
}

void MainFormTest::TearDown() {
    form_.reset();
    preview_.reset();
    // Asked after both windows are destroyed, so that a modal window raised on their way out is
    // still counted.
    EXPECT_TRUE(modals_->Unexpected().isEmpty()) << modals_->Unexpected().join(u'\n').toStdString();
    EXPECT_EQ(modals_->Pending(), 0u) << "steps for modal windows that never came";
    modals_.reset();
    // Drops a backend the test installed, also where a failed ASSERT skipped the test's own reset.
    SetClipboardBackend(nullptr);
    QGuiApplication::clipboard()->clear();
    Pikrova_mainunit_Shutdown();
}

void MainFormTest::Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    // Needed for an empty text: keyClicks then sends no key, and the old text would stay.
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

void MainFormTest::TypeRectangle(int xs, int ys, int xe, int ye) {
    Type(form_->XS, QString::number(xs));
    Type(form_->YS, QString::number(ys));
    Type(form_->XE, QString::number(xe));
    Type(form_->YE, QString::number(ye));
}

void MainFormTest::Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    // The end of a recording finishes its output off the window's thread: the test goes on
    // once it is finished (and its preview closed), as the user sees "3,出力開始" come back.
    // Likewise the start, once its dialogs are answered, opens the output off that thread.
    auto* form = qobject_cast<TPikrova_mainForm*>(button->window());
    // The cast gives null for a button in another kind of window, which gets the plain click and
    // no wait.
    if (form != nullptr && (button == form->Ende || button == form->Go)) {
        EXPECT_TRUE(
            QTest::qWaitFor([form] { return !form->Finishing() && !form->Starting(); }, 60000));
    }
}

void MainFormTest::StartRecording(const QString& name, int fileType) {
    modals_->Then(SaveAs(Path(name), fileType));
    Click(form_->Go);
}

// The number is compared again after the wait, because the wait also ends on a modal window; the
// result is then false unless the frame has come as well.
bool MainFormTest::WaitForFrameNo(int32_t frameNo) {
    return QTest::qWaitFor(
               [&] {
                   return MainUnit().FrameNo == frameNo ||
                          QApplication::activeModalWidget() != nullptr;
               },
               10000) &&
           MainUnit().FrameNo == frameNo;
}

bool MainFormTest::WaitForTicks(int count) {
    // Connected after the window's own handler, the spy counts a tick once it is handled.
    const QSignalSpy ticks(form_->Clipbord_peeper, &QTimer::timeout);
    // The spy is new in each call, so ticks from before the call do not count.
    return QTest::qWaitFor(
               [&] {
                   return ticks.count() >= count || QApplication::activeModalWidget() != nullptr;
               },
               10000) &&
           ticks.count() >= count;
}

void MainFormTest::Copy(QMimeData* data) {
    QGuiApplication::clipboard()->setMimeData(data);
}

void MainFormTest::CopyImage(const QImage& picture) {
    QGuiApplication::clipboard()->setImage(picture);
}

bool MainFormTest::ClipboardHoldsSomething() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && !data->formats().isEmpty();
}

// The three flags must agree: Go enabled and Ende disabled with the timer still running, for
// instance, is "mixed" and not "idle".
std::string MainFormTest::RecordingState() const {
    const bool go = form_->Go->isEnabled();
    const bool ende = form_->Ende->isEnabled();
    const bool timer = form_->Clipbord_peeper->isActive();
    if (go && !ende && !timer) {
        return "idle";
    }
    if (!go && ende) {
        return timer ? "recording" : "stalled";
    }
    return "mixed";
}

QString MainFormTest::Title() const {
    return form_->windowTitle();
}

void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
