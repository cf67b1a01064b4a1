// The JPEG quality dialog driven as a user would: what it offers from the settings file,
// what OK and each way of cancelling leave in JpegQuality and in the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGlyphRun>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <filesystem>
#include <memory>

#include "jpeg/JPEGQualityunit.h"
#include "platform/errors/error_box.h"
#include "tests/gui/jpeg_quality_driver.h"
#include "tests/gui/modal_driver.h"

namespace {

// Gives each test a fresh folder for the settings file, a driver for the modal windows and a newly
// built dialog. The file does not exist until a test calls store or the dialog writes it.
class JpegDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ini_ = dir_.filePath(QStringLiteral("pikrova.ini")).toStdString();
        // JpegQuality is a global, so a value left by an earlier test could otherwise satisfy an
        // expectation here.
        JpegQuality = 0;
        modals_ = std::make_unique<ModalDriver>();
        dialog_ = std::make_unique<TJPEGQualityForm>();
    }

    void TearDown() override {
        // The dialog goes first, since the next check wants the global pointer to it cleared by
        // its destruction.
        dialog_.reset();
        EXPECT_EQ(JPEGQualityForm, nullptr);
        EXPECT_TRUE(modals_->Unexpected().isEmpty())
            << modals_->Unexpected().join(u'\n').toStdString();
        // A step still queued means that a window the test counted on did not open.
        EXPECT_EQ(modals_->Pending(), 0u) << "steps for modal windows that never came";
        modals_.reset();
        // This global also outlives the dialog; clearing it keeps one test's path out of the next.
        JqIniFileName.clear();
    }

    // Shows the dialog as the start of a recording does, the user doing what choice says.
    QualityDialogSeen show(QualityChoice choice) {
        QualityDialogSeen seen;
        // The step has to be queued before JqSetQuality, which runs the dialog and comes back once
        // it is closed. By then the step has filled seen.
        modals_->Then(ChooseJpegQuality(choice, &seen));
        dialog_->JqSetQuality(ini_);
        EXPECT_TRUE(seen.shown);
        EXPECT_FALSE(dialog_->isVisible());
        return seen;
    }

    QByteArray settings() const {
        QFile file(QString::fromStdString(ini_));
        // The marker text tells a file that cannot be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
    }

    void store(const QByteArray& bytes) {
        QFile file(QString::fromStdString(ini_));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir_;
    std::string ini_;
    std::unique_ptr<ModalDriver> modals_;
    std::unique_ptr<TJPEGQualityForm> dialog_;
};

// No settings file exists yet, so 75 is the default, and OK creates the file with its section.
TEST_F(JpegDialogTest, FirstUseOffers75AndOkStoresIt) {
    const QualityDialogSeen seen = show({});
    EXPECT_EQ(seen.title, QStringLiteral("JPEG圧縮率の指定"));
    EXPECT_EQ(seen.openedAt, 75);
    EXPECT_EQ(seen.openedText, QStringLiteral("75%"));
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(JpegQuality, 75);
    EXPECT_EQ(JqIniFileName, ini_);
    EXPECT_EQ(settings(), "[JPEG_OUTPUT]\nJPEGQuality=75\n");
}

TEST_F(JpegDialogTest, OkAndEnterStoreTheChosenPositionAndKeepTheRestOfTheFile) {
    for (const auto close : {QualityChoice::Ok, QualityChoice::Enter}) {
        SCOPED_TRACE(close);
        // Written anew in each round: the first round leaves 30 in the file and on the bar, so
        // opening at 60 shows that the value is read again. The Quality key in the other section
        // must survive.
        store("[AHL]\nQuality=7\n[JPEG_OUTPUT]\nJPEGQuality=60\n");
        const QualityDialogSeen seen = show({.moveTo = 30, .close = close});
        EXPECT_EQ(seen.openedAt, 60);
        EXPECT_EQ(seen.closedText, QStringLiteral("30%"));
        EXPECT_EQ(dialog_->result(), QDialog::Accepted);
        EXPECT_EQ(JpegQuality, 30);
        EXPECT_EQ(settings(), "[AHL]\nQuality=7\n[JPEG_OUTPUT]\nJPEGQuality=30\n");
    }
}

TEST_F(JpegDialogTest, CancelInEveryWayWritesNothingAndKeepsTheStoredQuality) {
    // The comment line, the CRLF ends and the spaces around the equals sign would hardly survive a
    // rewrite, so equal bytes show that nothing was written.
    const QByteArray stored = "; mine\r\n[JPEG_OUTPUT]\r\nJPEGQuality = 60\r\n";
    store(stored);
    for (const auto close :
         {QualityChoice::Cancel, QualityChoice::Escape, QualityChoice::CloseBox}) {
        SCOPED_TRACE(close);
        const QualityDialogSeen seen = show({.moveTo = 30, .close = close});
        EXPECT_EQ(seen.openedAt, 60);  // also after the bar was left at 30 the time before
        EXPECT_EQ(seen.closedAt, 30);
        EXPECT_EQ(dialog_->result(), QDialog::Rejected);
        // Cancelling discards the 30 on the bar, and JpegQuality holds the value from the file.
        EXPECT_EQ(JpegQuality, 60);
        EXPECT_EQ(settings(), stored);
    }
}

// The bar shows the stored value within its range; JpegQuality gets the value's low 8 bits.
TEST_F(JpegDialogTest, OffersWhatTheFileHolds) {
    // The value is cut to 8 bits before the bar limits it to 100. So 300 gives 300 - 256 = 44 on
    // both sides, while -1 becomes 255 and 150 stays 150, both shown as 100. Hexadecimal is read
    // with either prefix; text that is no whole number, or is empty, gives 75.
    const struct {
        const char* stored;
        int bar;
        int quality;
    } cases[] = {
        {"0", 0, 0},      {"150", 100, 150}, {"-1", 100, 255}, {"300", 44, 44}, {"abc", 75, 75},
        {"0x20", 32, 32}, {"$1F", 31, 31},   {"", 75, 75},     {"7.5", 75, 75},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        store(QByteArray("[JPEG_OUTPUT]\nJPEGQuality=") + c.stored + "\n");
        // Cancel keeps the file's value in JpegQuality; OK would replace it with the bar's
        // position, hiding the difference for 150 and -1.
        const QualityDialogSeen seen = show({.close = QualityChoice::Cancel});
        EXPECT_EQ(seen.openedAt, c.bar);
        EXPECT_EQ(seen.openedText, QString::number(c.bar) + u'%');
        EXPECT_EQ(JpegQuality, c.quality);
    }
    // OK stores what the bar shows.
    store("[JPEG_OUTPUT]\nJPEGQuality=150\n");
    // The bar opens at 100 for the stored 150, so a plain OK changes both the global and the file
    // to 100.
    show({});
    EXPECT_EQ(JpegQuality, 100);
    EXPECT_EQ(settings(), "[JPEG_OUTPUT]\nJPEGQuality=100\n");
}

TEST_F(JpegDialogTest, ComingBackFromAnotherWindowKeepsTheUsersPosition) {
    store("[JPEG_OUTPUT]\nJPEGQuality=60\n");
    // The file still says 60 while the bar is at 30, so reading the settings again on reactivation
    // would show up as 60.
    const QualityDialogSeen seen = show({.moveTo = 30, .leaveAndComeBack = true});
    EXPECT_EQ(seen.closedAt, 30);
    EXPECT_EQ(seen.closedText, QStringLiteral("30%"));
    EXPECT_EQ(JpegQuality, 30);
}

TEST_F(JpegDialogTest, OkWithASettingsFileThatCannotBeWrittenStillUsesTheChoice) {
    store("[JPEG_OUTPUT]\nJPEGQuality=60\n");
    // Read-only for the owner: the stored 60 can still be offered, but saving the new value fails.
    std::filesystem::permissions(ini_, std::filesystem::perms::owner_read);
    MessageSeen error;
    // Steps are queued in the order the windows come: the quality dialog, then the error box that
    // its closing brings up.
    modals_->Then(ChooseJpegQuality({.moveTo = 40}));
    modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
    dialog_->JqSetQuality(ini_);
    ASSERT_TRUE(error.shown);
    EXPECT_EQ(error.text, QString::fromStdString(ini_) + QStringLiteral(" に書き込めません."));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(error.title.toStdString(), ApplicationTitle());
    EXPECT_EQ(dialog_->result(), QDialog::Accepted);
    EXPECT_EQ(JpegQuality, 40);
    // The choice applies to this run only; the file keeps its old value.
    EXPECT_EQ(settings(), "[JPEG_OUTPUT]\nJPEGQuality=60\n");
}

TEST_F(JpegDialogTest, HasTheControlsOfTheLayout) {
    // As created, before its first showing.
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(JPEGQualityForm, dialog_.get());
    // The bar starts at 0; the default of 75 comes in only with JqSetQuality.
    EXPECT_EQ(dialog_->Quality->value(), 0);
    EXPECT_EQ(dialog_->QualityText->text(), QStringLiteral("0%"));
    dialog_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    EXPECT_EQ(dialog_->objectName(), QStringLiteral("JPEGQualityForm"));
    EXPECT_EQ(dialog_->size(), QSize(335, 74));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(dialog_->minimumSize(), dialog_->maximumSize());
    const Qt::WindowFlags flags = dialog_->windowFlags();
    // The mask leaves just the window type, since the flags also carry the hint bits tested below.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    const struct {
        QWidget* widget;
        const char* name;
        QRect geometry;
    } places[] = {
        {dialog_->Quality, "Quality", {8, 24, 325, 21}},
        {dialog_->BitBtn1, "BitBtn1", {144, 52, 93, 21}},
        {dialog_->BitBtn2, "BitBtn2", {240, 52, 93, 21}},
    };
    for (const auto& p : places) {
        EXPECT_EQ(p.widget->objectName(), QString::fromUtf8(p.name));
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.name;
    }
    EXPECT_EQ(dialog_->Label1->pos(), QPoint(4, 8));
    EXPECT_EQ(dialog_->Label2->pos(), QPoint(212, 8));
    EXPECT_EQ(dialog_->QualityText->pos(), QPoint(8, 52));
    EXPECT_EQ(dialog_->Label1->text(), QStringLiteral("低品質高圧縮省サイズ"));
    EXPECT_EQ(dialog_->Label2->text(), QStringLiteral("高品質低圧縮大サイズ"));
    EXPECT_EQ(dialog_->BitBtn1->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog_->BitBtn2->text(), QStringLiteral("キャンセル"));
    EXPECT_FALSE(dialog_->BitBtn1->icon().isNull());
    EXPECT_FALSE(dialog_->BitBtn2->icon().isNull());
    EXPECT_TRUE(dialog_->BitBtn1->isDefault());

    QScrollBar* bar = dialog_->Quality;
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->singleStep(), 1);
    EXPECT_EQ(bar->pageStep(), 1);
    EXPECT_EQ(bar->toolTip(), QStringLiteral("圧縮率と品質のトレードオフを指定します。"));
    // The bar keeps its range, and reports only real changes.
    bar->setValue(150);
    EXPECT_EQ(bar->value(), 100);
    EXPECT_EQ(dialog_->QualityText->text(), QStringLiteral("100%"));
    // Below the range the bar stops at 0, and the label follows the limited value rather than the
    // -5 asked for.
    bar->setValue(-5);
    EXPECT_EQ(dialog_->QualityText->text(), QStringLiteral("0%"));

    // Tab order: Quality, BitBtn1, BitBtn2.
    QWidget* const order[] = {bar, dialog_->BitBtn1, dialog_->BitBtn2, bar};
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget* next = order[i - 1]->nextInFocusChain();
        // The focus chain also contains widgets that take no focus, such as labels; they are
        // skipped to reach the next real stop.
        while (next->focusPolicy() == Qt::NoFocus)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, order[i]) << "after " << order[i - 1]->objectName().toStdString();
    }

    // Fonts, and every text drawn with its glyphs (glyph 0 is the missing-glyph box).
    const struct {
        QWidget* widget;
        int pixels;
    } fonts[] = {{dialog_.get(), 12}, {dialog_->Label1, 12}, {dialog_->QualityText, 19}};
    for (const auto& f : fonts) {
        EXPECT_EQ(f.widget->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        EXPECT_EQ(f.widget->font().pixelSize(), f.pixels);
    }
    // Each text is paired with the font it is drawn in. The digits and the percent sign cover
    // whatever the quality label can show, and the tool tip uses the font set for tip windows, not
    // the bar's.
    const std::pair<QString, QFont> texts[] = {
        {dialog_->windowTitle(), QApplication::font()},
        {dialog_->Label1->text() + dialog_->Label2->text(), dialog_->Label1->font()},
        {QStringLiteral("0123456789%"), dialog_->QualityText->font()},
        {dialog_->BitBtn2->text(), dialog_->BitBtn2->font()},
        {bar->toolTip(), QApplication::font("QTipLabel")},
    };
    for (const auto& [text, font] : texts) {
        QTextLayout layout(text, font);
        // A layout has no glyph runs until a line has been created in it.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << text.toStdString();
        }
    }
    dialog_->hide();
}

}  // namespace
