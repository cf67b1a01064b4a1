// The session ending (SIGTERM) while a dialog of "3,出力開始" is open: the program's own
// termination handling closes every window, the dialog first, and the recording that the
// dialog was preparing does not start.
#include <gtest/gtest.h>

#include <QFile>
#include <QWidget>
#include <csignal>
#include <memory>

#include "app/Pikrova_mainunit.h"
#include "app/termination.h"
#include "avi/AVIHaLobster.h"
#include "jpeg/JPEGQualityunit.h"
#include "platform/errors/error_box.h"
#include "platform/process/termination_signals.h"
#include "tests/gui/main_form_fixture.h"

namespace {

class TerminationTest : public MainFormTest {
  protected:
    void SetUp() override {
        MainFormTest::SetUp();
        // The settings file (and the codec set-up's throw-away movie) lie in the test's folder.
        MainUnit().IniFileName = Path(QStringLiteral("pikrova.ini")).toStdString();
        quality_ = std::make_unique<TJPEGQualityForm>();
        termination_ = std::make_unique<TerminationSignals>();
        QObject::connect(termination_.get(), &TerminationSignals::Requested, EndOnTermination);
    }

    void TearDown() override {
        termination_.reset();
        SetErrorBoxPresenter({});
        quality_.reset();
        MainFormTest::TearDown();
    }

    std::unique_ptr<TJPEGQualityForm> quality_;
    std::unique_ptr<TerminationSignals> termination_;
};

// In the dialog of that title: SIGTERM to this process, the dialog left as it is.
ModalDriver::Step TerminateIn(const QString& title, bool* seen) {
    return [title, seen](QWidget* modal) {
        if (modal->windowTitle() != title)
            return false;
        *seen = true;
        return std::raise(SIGTERM) == 0;
    };
}

TEST_F(TerminationTest, SigtermInADialogOfTheStartClosesItAndNoRecordingStarts) {
    const struct {
        const char* what;
        QString name;
        QString dialog;
        bool savedFirst;  // the save dialog is answered before
    } cases[] = {
        {"the save dialog", QStringLiteral("shot.bmp"), QStringLiteral("名前を付けて保存"), false},
        {"the compression dialog", QStringLiteral("shot.avi"), QStringLiteral("ビデオの圧縮"),
         true},
        {"the JPEG quality dialog", QStringLiteral("shot.jpg"), QStringLiteral("JPEG圧縮率の指定"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form_->show();
        TypeRectangle(0, 0, 3, 2);
        if (c.savedFirst)
            modals_->Then(SaveAs(Path(c.name)));
        bool seen = false;
        modals_->Then(TerminateIn(c.dialog, &seen));
        Click(form_->Go);

        ASSERT_TRUE(seen);
        EXPECT_EQ(modals_->Pending(), 0u);
        EXPECT_FALSE(form_->isVisible()) << "the main window closed";
        EXPECT_EQ(RecordingState(), "idle");
        EXPECT_EQ(Title(),
                  QStringLiteral("「ピクロヴァ」(Pikrova) Version 1.0e-35：まだなにもしてない"));
        EXPECT_FALSE(MainUnit().MovieWriter->Opened);
        EXPECT_FALSE(QFile::exists(Path(c.name))) << "no movie was created";
        EXPECT_TRUE(MainUnit().FrameImage.isNull()) << "no frame was allocated";
    }
}

}  // namespace
