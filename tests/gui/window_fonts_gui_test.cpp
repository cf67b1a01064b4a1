// The main window in the fonts that Debian installs: its Japanese fonts are found and cover
// every caption, and every text fits its control, also with the long texts the window
// shows at work. CTest runs these cases at the scale factors 1 and 2 (QT_SCALE_FACTOR), as
// on an ordinary and on a high-resolution screen.

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QStringList>

#include "app/Pikrova_mainunit.h"
#include "app/view_box.h"
#include "tests/gui/main_form_fixture.h"

namespace {

// What a button's frame and padding take from its width and height in every style Qt has.
constexpr int kButtonMarginX = 8;
constexpr int kButtonMarginY = 4;
// What an edit box's frame and padding take from its width.
constexpr int kBoxMarginX = 6;

QStringList Captions(const TPikrova_mainForm& form) {
    return {form.Capture->text(),
            form.Go->text(),
            form.Ende->text(),
            form.AVISetUp->text(),
            form.DruggMess->text(),
            form.Capture->toolTip(),
            form.Go->toolTip(),
            form.View->toolTip(),
            QStringLiteral("処理中完 了"),
            QStringLiteral("上書きで見逃したコピー：0123456789")};
}

// The font's own family, where Qt would otherwise take a fallback silently.
QString FamilyOf(const QFont& font) {
    return QFontInfo(font).family();
}

}  // namespace

class WindowFontsTest : public MainFormTest {
  protected:
    void ExpectTextsFit();
};

TEST_F(WindowFontsTest, JapaneseFontsAreInstalledAndCoverEveryCaption) {
    struct Case {
        const char* what;
        QFont font;
        QStringList families;
    };
    const Case cases[] = {
        {"window (proportional)", form_->font(), {"IPAPGothic", "IPAexGothic", "MS PGothic"}},
        {"State (fixed width)", form_->State->font(), {"IPAGothic", "MS Gothic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.families.contains(FamilyOf(c.font))) << FamilyOf(c.font).toStdString();
        const QRawFont raw = QRawFont::fromFont(c.font);
        for (const QString& caption : Captions(*form_)) {
            for (const QChar ch : caption) {
                EXPECT_TRUE(raw.supportsCharacter(ch))
                    << "U+" << QString::number(ch.unicode(), 16).toStdString() << " of "
                    << caption.toStdString();
            }
        }
    }
}

// Every text inside its control, and the labels inside the window and clear of each other.
void WindowFontsTest::ExpectTextsFit() {
    for (QPushButton* button : {form_->Capture, form_->Go, form_->Ende, form_->AVISetUp}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const QFontMetrics metrics(button->font());
        EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width() - kButtonMarginX);
        EXPECT_LE(metrics.height(), button->height() - kButtonMarginY);
    }
    for (QLineEdit* box : {form_->XS, form_->YS, form_->XE, form_->YE}) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()),
                  box->width() - kBoxMarginX);
    }
    // Labels size themselves to their texts; what matters is that they stay inside the
    // window and clear of each other and of the controls beside them.
    const QRect window = form_->rect();
    const QList<QWidget*> row = {form_->XS, form_->YS,       form_->Label1, form_->XE,
                                 form_->YE, form_->SizeDisp, form_->frames};
    for (QLabel* label : {form_->Label1, form_->SizeDisp, form_->frames, form_->DruggMess}) {
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_LE(label->sizeHint().width(), label->width());
        EXPECT_LE(label->sizeHint().height(), label->height());
        EXPECT_TRUE(window.contains(label->geometry()))
            << "runs out of the window, " << window.width() << " wide";
    }
    for (qsizetype i = 1; i < row.size(); ++i) {
        EXPECT_LT(row[i - 1]->geometry().right(), row[i]->geometry().left())
            << row[i - 1]->objectName().toStdString() << " runs into "
            << row[i]->objectName().toStdString();
    }
    for (QWidget* above : row) {
        EXPECT_LT(above->geometry().bottom(), form_->DruggMess->geometry().top());
    }
    EXPECT_LT(form_->DruggMess->geometry().bottom(), form_->ViewArea->geometry().top());

    // The count of replaced copies, in its place below the state panel, left of the view.
    const QLabel* replaced = form_->ReplacedCopies;
    EXPECT_LE(replaced->heightForWidth(replaced->width()), replaced->height());
    EXPECT_LE(QFontMetrics(replaced->font()).horizontalAdvance(QStringLiteral("上書きで見逃した")),
              replaced->width());
    EXPECT_LT(form_->Panel1->geometry().bottom(), replaced->geometry().top());
    EXPECT_LT(replaced->geometry().right(), form_->ViewArea->geometry().left());
    EXPECT_LT(replaced->geometry().bottom(), form_->AVISetUp->geometry().top());

    // "処理中" in 32-pixel characters fills State: its glyphs must be whole.
    const QLabel* state = form_->State;
    const QRect ink = QFontMetrics(state->font()).tightBoundingRect(state->text());
    EXPECT_LE(ink.width(), state->width());
    EXPECT_LE(ink.height(), state->height());
    EXPECT_TRUE(form_->Panel1->rect().contains(state->geometry()));
}

TEST_F(WindowFontsTest, TextsFitWhileIdleWithTheLongestSize) {
    // A large rectangle gives a long size text, which pushes the frame counter right.
    TypeRectangle(0, 0, 19999, 19999);
    ASSERT_EQ(form_->SizeDisp->text(), QStringLiteral("20000x20000"));
    form_->State->setText(QStringLiteral("処理中"));
    form_->ReplacedCopies->setText(QStringLiteral("上書きで見逃したコピー：99999"));
    ExpectTextsFit();
}

TEST_F(WindowFontsTest, TextsFitWhileRecordingFullHdFramesPastFrame99999) {
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    TypeRectangle(0, 0, 1919, 1079);
    StartRecording(QStringLiteral("shot.bmp"), 1);
    ASSERT_EQ(RecordingState(), "recording");
    MainUnit().FrameNo = 99999;
    CopyImage(picture);
    ASSERT_TRUE(WaitForFrameNo(100000));
    ASSERT_EQ(form_->frames->text(), QStringLiteral("fno:99999"));
    ExpectTextsFit();
    Click(form_->Ende);
}
