#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRawFont>
#include <QScrollArea>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "app/Pikrova_mainForm.h"
#include "app/Pikrova_mainunit.h"
#include "app/frame_names.h"
#include "app/view_box.h"
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/fd_wait.h"
#include "platform/clipboard/qt_clipboard.h"
#include "platform/clipboard/selection_source.h"
#include "platform/errors/error.h"
#include "platform/errors/error_box.h"
#include "platform/files/unique_fd.h"
#include "tests/gui/main_form_fixture.h"
#include "tests/support/clipboard_pictures.h"
#include "tests/support/file_bytes.h"
#include "tests/unit/pil_image.h"

namespace {

// The constant part of the window title; what the window is doing follows directly after the
// colon.
const QString kTitle = QStringLiteral("「ピクロヴァ」(Pikrova) Version 1.0e-35：");

// The BMP file of the block xs..xe x ys..ye of the picture (1:1, black outside it, its
// transparent pixels black), built here from the table of the file format.
std::string ExpectedBmp(const QImage& picture, int xs, int ys, int xe, int ye) {
    // Both corners belong to the block, so 3..22 by 2..13 gives 20 by 12 pixels.
    const int w = xe - xs + 1;
    const int h = ye - ys + 1;
    // Rows are padded to whole groups of 4 bytes. For w = 20 this is (480 + 31) / 32 = 15 groups,
    // or 60 bytes, with no padding; for w = 2 it is 79 / 32 = 2 groups, or 8 bytes, of which 6
    // hold pixels.
    const int rowSize = (w * 24 + 31) / 32 * 4;
    // Filled with zeros because the header fields not set below and the padding of the rows must
    // be 0: the tests compare whole files byte by byte.
    std::string file(static_cast<size_t>(54 + rowSize * h), '\0');
    file[0] = 'B';
    file[1] = 'M';
    PutLe(file, 2, static_cast<uint32_t>(file.size()), 4);
    // Pixel data starts at 54, after the 14-byte file header and the 40-byte info header.
    PutLe(file, 10, 54, 4);
    PutLe(file, 14, 40, 4);
    PutLe(file, 18, static_cast<uint32_t>(w), 4);
    // A positive height means that the rows are stored from the bottom up.
    PutLe(file, 22, static_cast<uint32_t>(h), 4);
    PutLe(file, 26, 1, 2);
    PutLe(file, 28, 24, 2);
    PutLe(file, 34, static_cast<uint32_t>(rowSize * h), 4);
    for (int y = 0; y < h; ++y) {
        // The top row goes last: with h = 12, y = 0 lands in the twelfth stored row and y = 11
        // directly behind the headers.
        char* row = file.data() + 54 + (h - 1 - y) * rowSize;
        for (int x = 0; x < w; ++x) {
            const QPoint source(xs + x, ys + y);
            // The rectangle may reach beyond the picture, where pixel() has no value to give,
            // hence the check first.
            QRgb c = picture.valid(source) ? picture.pixel(source) : qRgb(0, 0, 0);
            // Only full transparency turns black. A transparent white pixel keeps 255 in its
            // colour channels, so it would come out white without this step.
            if (qAlpha(c) == 0) {
                c = qRgb(0, 0, 0);
            }
            // The format stores blue first, then green, then red.
            row[3 * x] = static_cast<char>(qBlue(c));
            row[3 * x + 1] = static_cast<char>(qGreen(c));
            row[3 * x + 2] = static_cast<char>(qRed(c));
        }
    }
    return file;
}

std::string ReadFile(const QString& path) {
    return ReadFileBytes(path.toStdString());
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    WriteFileBytes(path.toStdString(), bytes.toStdString());
}

// One clipboard picture of the recording test: the picture as it holds it, the type and
// bytes it is offered in (none: as Qt's in-process image), and a file of it for PIL.
struct Source {
    QString what;
    QImage picture;
    // Empty for the picture that Offer hands over as a QImage instead of encoded bytes.
    QString type;
    QByteArray bytes;
    QString fileSuffix;
};

// The position in this list becomes the number of the frame in the recording test, so its eleven
// pictures give shot000.bmp to shot010.bmp. Each entry keeps the picture after its conversion,
// since the expected pixels are read from that and not from the original.
std::vector<Source> Sources() {
    std::vector<Source> sources;
    const auto add = [&](const QString& what, const QImage& picture, const QString& type,
                         const QByteArray& bytes, const QString& suffix) {
        sources.push_back({what, picture, type, bytes, suffix});
    };
    const QImage rgb = PatternPicture(40, 30);
    add(QStringLiteral("PNG, 8 bits per channel"), rgb, QStringLiteral("image/png"),
        EncodedPicture(rgb, "PNG"), QStringLiteral("png"));

    QImage alpha = rgb.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); ++y) {
        for (int x = 0; x < alpha.width(); x += 3) {
            // Every third column becomes transparent but keeps white as its colour, so a reader
            // that ignores alpha would leave white stripes where black is expected.
            alpha.setPixel(x, y, qRgba(255, 255, 255, 0));
        }
    }
    add(QStringLiteral("PNG with alpha"), alpha, QStringLiteral("image/png"),
        EncodedPicture(alpha, "PNG"), QStringLiteral("png"));

    // The conversion to 256 colours loses detail, which is why this converted image, and not rgb,
    // serves as the reference.
    const QImage palette = rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    add(QStringLiteral("PNG with a palette"), palette, QStringLiteral("image/png"),
        EncodedPicture(palette, "PNG"), QStringLiteral("png"));

    // Expected pixels come from pixel(), which brings the 16-bit channels back to 8 bits.
    const QImage deep = rgb.convertToFormat(QImage::Format_RGBX64);
    add(QStringLiteral("PNG, 16 bits per channel"), deep, QStringLiteral("image/png"),
        EncodedPicture(deep, "PNG"), QStringLiteral("png"));

    const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
    add(QStringLiteral("PNG, grey"), grey, QStringLiteral("image/png"), EncodedPicture(grey, "PNG"),
        QStringLiteral("png"));

    add(QStringLiteral("BMP, 24 bits"), rgb, QStringLiteral("image/bmp"),
        EncodedPicture(rgb, "BMP"), QStringLiteral("bmp"));
    add(QStringLiteral("BMP, 8-bit palette"), palette, QStringLiteral("image/bmp"),
        EncodedPicture(palette, "BMP"), QStringLiteral("bmp"));
    const QImage mono = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    add(QStringLiteral("BMP, 1 bit"), mono, QStringLiteral("image/bmp"),
        EncodedPicture(mono, "BMP"), QStringLiteral("bmp"));

    // A bare bitmap: the BMP file without its 14-byte file header.
    const QImage other = PatternPicture(33, 17).mirrored(true, false);
    add(QStringLiteral("bare device-independent bitmap"), other, QStringLiteral("image/bmp"),
        EncodedPicture(other, "BMP").mid(14), QStringLiteral("bmp"));

    // Turning by 180 degrees keeps the size at 25 x 20, large enough for the test's rectangle up
    // to column 22 and row 13.
    add(QStringLiteral("Qt image"), PatternPicture(25, 20).transformed(QTransform().rotate(180)),
        QString(), QByteArray(), QStringLiteral("png"));

    // Smaller than the rectangle: the frame's pixels outside it are black.
    const QImage small = PatternPicture(10, 8);
    add(QStringLiteral("smaller picture"), small, QStringLiteral("image/png"),
        EncodedPicture(small, "PNG"), QStringLiteral("png"));
    return sources;
}

// Encoded bytes are offered under exactly one type, so the reader has no other format to fall back
// on and must decode the one under test. The clipboard takes over the mime data object.
void Offer(const Source& source) {
    if (source.type.isEmpty()) {
        QGuiApplication::clipboard()->setImage(source.picture);
        return;
    }
    auto* data = new QMimeData;
    data->setData(source.type, source.bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

// One recording runs through all the sources. The next picture is offered only after the frame
// counter shows that the one before was written, because each copy replaces the clipboard's
// content.
TEST_F(MainFormTest, RecordsEveryClipboardPictureAsANumberedBmpFile) {
    constexpr int xs = 3, ys = 2, xe = 22, ye = 13;
    TypeRectangle(xs, ys, xe, ye);
    SaveDialogSeen dialog;
    // File types count from one here: 2 is the second filter, Windows BMP, which turns the typed
    // name "shot" into shot.bmp. Elsewhere 0 is passed with a name that carries its extension.
    modals_->Then(SaveAs(Path(QStringLiteral("shot")), 2, &dialog));
    Click(form_->Go);

    ASSERT_TRUE(dialog.shown);
    EXPECT_EQ(dialog.nameFilters, (QStringList{QStringLiteral("Video for Windows"),
                                               QStringLiteral("Windows BMP（3桁連番）"),
                                               QStringLiteral("JPEG（3桁連番）")}));
    EXPECT_EQ(dialog.openedFilter, dialog.nameFilters.value(0));
    EXPECT_EQ(dialog.openedName, QStringLiteral("新規.avi"));
    const std::string out = Path(QStringLiteral("shot.bmp")).toStdString();
    EXPECT_EQ(MainUnit().OutFileName, out) << "the typed name gets the chosen type's extension";
    EXPECT_EQ(MainUnit().OutputKind, okBmp);
    EXPECT_EQ(MainUnit().FrameWidth, 20);
    EXPECT_EQ(MainUnit().FrameHeight, 12);
    EXPECT_EQ(RecordingState(), "recording");
    // Before the first frame the title has the movie wording and the chosen name even for a
    // series; from the first frame on it shows the series wording and the name of the frame file.
    EXPECT_EQ(Title(), kTitle + QStringLiteral("ムービー出力中：") + QString::fromStdString(out));

    const auto sources = Sources();
    for (size_t n = 0; n < sources.size(); ++n) {
        const Source& source = sources[n];
        SCOPED_TRACE(source.what.toStdString());
        Offer(source);
        // FrameNo counts the frames written, so it is one higher than the number in the file name:
        // after shot000.bmp it is 1.
        ASSERT_TRUE(WaitForFrameNo(static_cast<int32_t>(n + 1)));
        EXPECT_FALSE(ClipboardHoldsSomething()) << "the clipboard is emptied";
        const QString frame = Path(QStringLiteral("shot%1.bmp").arg(n, 3, 10, QLatin1Char('0')));
        EXPECT_EQ(Title(), kTitle + QStringLiteral("連番画像出力中：") + frame);
        EXPECT_EQ(form_->frames->text(), QStringLiteral("fno:%1").arg(n));
        EXPECT_EQ(form_->State->text(), QStringLiteral("完 了"));
        // The view shows the whole picture, not just the block that was cut out of it.
        EXPECT_EQ(form_->View->size(), source.picture.size());
        EXPECT_EQ(RecordingState(), "recording");

        // Compared with bytes computed here; further down PIL decodes the frame and the source
        // itself, as a second opinion that shares no code with ExpectedBmp.
        EXPECT_EQ(ReadFile(frame), ExpectedBmp(source.picture, xs, ys, xe, ye));
        const QString sourceFile =
            Path(QStringLiteral("source%1.%2").arg(n).arg(source.fileSuffix));
        if (source.type.isEmpty()) {
            ASSERT_TRUE(source.picture.save(sourceFile));
        } else {
            // PIL gets the very bytes that were offered, except for the bare bitmap: it lacks the
            // "BM" file header, so the picture is encoded again as a complete file.
            WriteFile(sourceFile,
                      source.bytes.startsWith("BM") || source.fileSuffix != QStringLiteral("bmp")
                          ? source.bytes
                          : EncodedPicture(source.picture, "BMP"));
        }
        EXPECT_EQ(PilCompareCrop(frame, sourceFile, xs, ys, xe, ye).toStdString(), "");
    }

    Click(form_->Ende);
    EXPECT_EQ(RecordingState(), "idle");
    // Ending the recording leaves the title on the last frame, here shot010.bmp.
    EXPECT_EQ(
        Title(),
        kTitle + QStringLiteral("連番画像出力中：") +
            Path(QStringLiteral("shot%1.bmp").arg(sources.size() - 1, 3, 10, QLatin1Char('0'))));
    EXPECT_FALSE(std::filesystem::exists(out)) << "the chosen name itself is never written";
}

TEST_F(MainFormTest, TheNextRecordingOpensTheDialogOnTheLastNameAndType) {
    StartRecording(QStringLiteral("first"), 2);
    // Go is disabled while a recording runs, so the first one must end before the dialog can open
    // again.
    Click(form_->Ende);
    SaveDialogSeen seen;
    modals_->Then(SaveAs(Path(QStringLiteral("second.bmp")), 0, &seen));
    Click(form_->Go);
    EXPECT_EQ(seen.openedFilter, QStringLiteral("Windows BMP（3桁連番）"));
    // The dialog offers the completed name: "first" was typed, and the extension came from the
    // chosen type.
    EXPECT_EQ(seen.openedName, QStringLiteral("first.bmp"));
    EXPECT_EQ(seen.openedDirectory, dir_.path());
    EXPECT_EQ(RecordingState(), "recording");
    EXPECT_EQ(MainUnit().FrameNo, 0);
}

// Cancelling leaves even OutFileName as it was, unlike a start that is refused after the dialog
// was accepted.
TEST_F(MainFormTest, ACancelledDialogChangesNothing) {
    const std::string before = MainUnit().OutFileName;
    const QString title = Title();
    modals_->Then(PressEscape());
    Click(form_->Go);
    EXPECT_EQ(MainUnit().OutFileName, before);
    EXPECT_EQ(Title(), title);
    EXPECT_EQ(Title(), kTitle + QStringLiteral("まだなにもしてない"));
    EXPECT_EQ(RecordingState(), "idle");
}

// The rectangle is checked after the dialog, so each case needs two answers: the name, then the OK
// of the error box. All cases share one window, which also shows that a refused start does not
// hinder the next one.
TEST_F(MainFormTest, AStartThatCannotWorkIsRefusedAndLeavesTheWindowIdle) {
    struct Case {
        const char* what;
        QString xs, ys, xe, ye, name;
        // The full text of the error box, including the size computed from the boxes.
        QString message;
    };
    // Sizes are last minus first plus one: 50..41 gives -8, and -2147483648..2147483647 gives
    // 4294967296, which needs more than 32 bits. The pixel limit 268435456 is 16384 x 16384, so
    // 16384 x 16385 is one row too many. 65501 x 4096 is 268292096 pixels, within that limit, so
    // there the JPEG side limit is what refuses it. In the second case both x boxes are bad, and
    // the message names XE's "y".
    const Case cases[] = {
        {"a box holding 1.5", "0", "0", "1.5", "0", "a.bmp",
         QStringLiteral("'1.5' は整数ではありません.")},
        {"XS checked after XE", "x", "0", "y", "0", "a.bmp",
         QStringLiteral("'y' は整数ではありません.")},
        {"an empty box", "0", "", "0", "0", "a.bmp", QStringLiteral("'' は整数ではありません.")},
        {"a drag up and left", "50", "40", "41", "44", "a.bmp",
         QStringLiteral("取り込み範囲 -8x5 は使えません（幅と高さは 1 から 2147483647 まで）.")},
        {"width beyond 32 bits", "-2147483648", "0", "2147483647", "0", "a.bmp",
         QStringLiteral(
             "取り込み範囲 4294967296x1 は使えません（幅と高さは 1 から 2147483647 まで）.")},
        {"a frame larger than any picture", "0", "0", "2147483646", "2147483646", "a.bmp",
         QStringLiteral("取り込み範囲 2147483647x2147483647 は大きすぎます（幅 x 高さ は "
                        "268435456 画素まで）.")},
        {"one row more than the largest picture", "0", "0", "16383", "16384", "a.bmp",
         QStringLiteral(
             "取り込み範囲 16384x16385 は大きすぎます（幅 x 高さ は 268435456 画素まで）.")},
        {"a JPEG series within the picture limit but wider than JPEG allows", "0", "0", "65500",
         "4095", "a.jpg",
         QStringLiteral("取り込み範囲 65501x4096 は JPEG にできません（幅と高さは 65500 まで）.")},
        {"a JPEG series wider than JPEG allows", "0", "0", "65500", "0", "a.jpg",
         QStringLiteral("取り込み範囲 65501x1 は JPEG にできません（幅と高さは 65500 まで）.")},
        {"a JPEG series taller than JPEG allows", "0", "0", "0", "65500", "a.jpg",
         QStringLiteral("取り込み範囲 1x65501 は JPEG にできません（幅と高さは 65500 まで）.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Type(form_->XS, c.xs);
        Type(form_->YS, c.ys);
        Type(form_->XE, c.xe);
        Type(form_->YE, c.ye);
        MessageSeen error;
        // The steps are used in the order they are queued: first the save dialog, then the error
        // box.
        modals_->Then(SaveAs(Path(c.name)));
        modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
        Click(form_->Go);
        ASSERT_TRUE(error.shown);
        EXPECT_EQ(error.text, c.message);
        EXPECT_EQ(error.title.toStdString(), ApplicationTitle());
        EXPECT_EQ(error.icon, QMessageBox::Critical);
        EXPECT_EQ(RecordingState(), "idle");
        EXPECT_EQ(Title(), kTitle + QStringLiteral("まだなにもしてない"));
        // The accepted name is kept although the start was refused.
        EXPECT_EQ(MainUnit().OutFileName, Path(c.name).toStdString());
        EXPECT_TRUE(MainUnit().FrameImage.isNull()) << "refused before the frame is allocated";
    }
}

// For a series the question is about the file of frame 0, shot000.bmp, and not about the typed
// shot.bmp.
TEST_F(MainFormTest, AsksBeforeASeriesOverwritesItsFirstFrameFile) {
    WriteFile(Path(QStringLiteral("shot000.bmp")), "old");
    const std::string before = MainUnit().OutFileName;

    // No: back to the dialog on the typed name; Cancel there leaves the window idle.
    MessageSeen question;
    SaveDialogSeen again;
    modals_->Then(SaveAs(Path(QStringLiteral("shot.bmp"))));
    modals_->Then(ClickInMessageBox(&question, QStringLiteral("&No")));
    // Written out here because it must read the dialog as it reopened and then leave it with
    // Escape. It answers false for a window that is not a file dialog. The two filter fields stay
    // empty, as only folder and name are checked.
    modals_->Then([&again](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr) {
            return false;
        }
        again = {true,
                 {},
                 {},
                 dialog->directory().absolutePath(),
                 dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text()};
        QTest::keyClick(modal, Qt::Key_Escape);
        return true;
    });
    Click(form_->Go);
    ASSERT_TRUE(question.shown);
    EXPECT_EQ(question.text, Path(QStringLiteral("shot000.bmp")) +
                                 QStringLiteral(" は既に存在します。\n上書きしますか?"));
    ASSERT_TRUE(again.shown);
    EXPECT_EQ(again.openedName, QStringLiteral("shot.bmp"));
    EXPECT_EQ(again.openedDirectory, dir_.path());
    EXPECT_EQ(RecordingState(), "idle");
    EXPECT_EQ(MainUnit().OutFileName, before);

    // Four answers for one click: the first "No" leads back to the dialog, and "Yes" in the second
    // round lets the recording start.
    modals_->Then(SaveAs(Path(QStringLiteral("shot.bmp"))));
    modals_->Then(ClickInMessageBox(nullptr, QStringLiteral("&No")));
    modals_->Then(SaveAs(Path(QStringLiteral("shot.bmp"))));
    modals_->Then(ClickInMessageBox(nullptr, QStringLiteral("&Yes")));
    Click(form_->Go);
    EXPECT_EQ(RecordingState(), "recording");
    CopyImage(PatternPicture(4, 4));
    ASSERT_TRUE(WaitForFrameNo(1));
    // The boxes still hold 0, so the frame is 1 x 1: 54 header bytes and one row of 3 bytes padded
    // to 4 make 58. The three old bytes are gone.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("shot000.bmp"))).size(), 58u);
}

// The first name has 254 characters, which fits the usual limit of 255, but its frame file has
// 257. The second fails in its folder part, although the file name itself is short.
TEST_F(MainFormTest, ANameTooLongForTheFileSystemIsRefusedAtTheDialog) {
    // Names that Qt's dialog takes, but the file system does not: one whose first frame
    // file is three characters longer, and one in a folder whose name is too long.
    const QString cases[] = {QString(250, u'x') + QStringLiteral(".bmp"),
                             QString(300, u'y') + QStringLiteral("/shot.avi")};
    const std::string before = MainUnit().OutFileName;
    for (const QString& name : cases) {
        SCOPED_TRACE(name.toStdString());
        // The message names the file that would be written: the typed name itself for a movie, the
        // name of frame 0 for a series.
        const std::string written = OutputKindOf(Path(name).toStdString()) == okAvi
                                        ? Path(name).toStdString()
                                        : MakeFrameFileName(Path(name).toStdString(), 0);
        MessageSeen refusal;
        // Three steps per case: accept the name, confirm the refusal, then cancel the dialog that
        // comes back. Without the last one the click on Go would wait in that dialog.
        modals_->Then(SaveAs(Path(name)));
        modals_->Then(ClickInMessageBox(&refusal, QStringLiteral("OK")));
        modals_->Then(PressEscape());  // the dialog again
        Click(form_->Go);
        ASSERT_TRUE(refusal.shown);
        EXPECT_EQ(refusal.text,
                  QString::fromStdString(written) + QStringLiteral(" のファイル名が長すぎます。\n"
                                                                   "短い名前を付けてください。"));
        EXPECT_EQ(modals_->Pending(), 0u);
        EXPECT_EQ(RecordingState(), "idle");
        EXPECT_EQ(MainUnit().OutFileName, before);
    }
}

TEST_F(MainFormTest, ALinkToNothingIsNoFileToOverwrite) {
    // A series writes through the link, creating its target.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("frames")));
    // The link's target is relative to the folder of the link, and target.bmp does not exist yet,
    // so the link dangles.
    ASSERT_EQ(::symlink("frames/target.bmp", Path(QStringLiteral("shot000.bmp")).toUtf8()), 0);
    TypeRectangle(0, 0, 3, 3);
    // Only the save dialog gets an answer: a link without a target must raise no overwrite
    // question.
    StartRecording(QStringLiteral("shot.bmp"));
    EXPECT_EQ(RecordingState(), "recording");
    CopyImage(PatternPicture(4, 4));
    ASSERT_TRUE(WaitForFrameNo(1));
    // A 4 x 4 frame has rows of 12 bytes, so 54 + 48 = 102 bytes, found under the target's name.
    EXPECT_EQ(ReadFile(Path(QStringLiteral("frames/target.bmp"))).size(), 102u);
}

// The typed name of a series only serves to build the names of its frames, so an existing file of
// that name is neither asked about nor changed.
TEST_F(MainFormTest, AskesNothingAboutTheTypedNameOfASeries) {
    WriteFile(Path(QStringLiteral("shot.bmp")), "not a frame");
    StartRecording(QStringLiteral("shot.bmp"));
    EXPECT_EQ(RecordingState(), "recording");
    EXPECT_EQ(ReadFile(Path(QStringLiteral("shot.bmp"))), "not a frame");
}

// A clipboard that another program holds open: it offers a picture, but cannot be read
// (or, when reading works, cannot be emptied).
class HeldClipboard : public ClipboardBackend {
  public:
    // With false the read throws; with true the read gives a picture and the failure comes one
    // step later, in Empty.
    explicit HeldClipboard(bool readWorks) : readWorks_(readWorks) {}
    // Reports a picture in both modes, so that the tick goes on to the call that fails.
    bool HasBitmap() override { return true; }
    QImage ReadBitmap() override {
        if (!readWorks_) {
            throw Error(kClipboardUnavailable);
        }
        return PatternPicture(5, 5);
    }
    void Empty() override { throw Error(kClipboardUnavailable); }

  private:
    bool readWorks_;
};

// Offers a PNG whose bytes are gone by the time they are asked for.
class VanishedPicture : public QMimeData {
  public:
    // PNG is announced, so the check for a picture succeeds, while retrieveData has only an
    // invalid value to give.
    QStringList formats() const override { return {QStringLiteral("image/png")}; }

  protected:
    QVariant retrieveData(const QString&, QMetaType) const override { return QVariant(); }
};

// Each case writes frame 0 in a recording of its own, then breaks one thing and lets the next tick
// run into it. After the error box the window must be stalled: timer off, Ende enabled, counter
// unchanged.
TEST_F(MainFormTest, EachFailureOfATickStallsTheRecordingUntilTheEnd) {
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> cause;  // once the first frame is written
        // Takes the folder because one of the messages contains the path of the frame file.
        std::function<QString(const QString& folder)> message;
        bool pictureLost;  // the failure comes after the clipboard was emptied
    };
    // Wraps a constant text in the signature of message, for the cases whose text does not depend
    // on the folder.
    const auto fixed = [](const char* text) {
        return [message = QString::fromUtf8(text)](const QString&) { return message; };
    };
    const Case cases[] = {
        {"the folder is gone",
         [](const QString& folder) {
             // The output folder disappears between two frames, so shot001.bmp cannot be created.
             std::filesystem::remove_all(folder.toStdString());
             CopyImage(PatternPicture(8, 8));
         },
         [](const QString& folder) {
             return QStringLiteral("ファイル %1/shot001.bmp を作成できません.").arg(folder);
         },
         true},
        {"a full disk",
         [](const QString& folder) {
             // Opening the link works, since /dev/full exists, but writing to it fails as on a
             // full disk. This separates the write error from the create error above.
             ASSERT_EQ(::symlink("/dev/full", (folder + "/shot001.bmp").toUtf8().constData()), 0);
             CopyImage(PatternPicture(8, 8));
         },
         fixed("ストリームへの書き込みエラー."), true},
        {"a box edited to a non-integer",
         [this](const QString&) {
             // The box is edited before the copy, so the tick that takes the picture already finds
             // the bad value. The boxes are read after the clipboard was emptied, hence
             // pictureLost.
             Type(form_->XS, QStringLiteral("1.5"));
             CopyImage(PatternPicture(8, 8));
         },
         fixed("'1.5' は整数ではありません."), true},
        {"a box edited to a rectangle beyond 32 bits",
         [this](const QString&) {
             // From -2147483648 to 2147483647 are 4294967296 columns; the rows are still 0..2,
             // which gives the 3 in the message.
             Type(form_->XS, QStringLiteral("-2147483648"));
             Type(form_->XE, QStringLiteral("2147483647"));
             CopyImage(PatternPicture(8, 8));
         },
         fixed("取り込み範囲 4294967296x3 は使えません（幅と高さは 1 から 2147483647 まで）."),
         true},
        {"a clipboard that cannot be opened",
         [](const QString&) { SetClipboardBackend(std::make_unique<HeldClipboard>(false)); },
         fixed("クリップボードを開くことができません."), false},
        {"a clipboard that cannot be emptied",
         [](const QString&) { SetClipboardBackend(std::make_unique<HeldClipboard>(true)); },
         fixed("クリップボードを開くことができません."), false},
        {"a picture gone before it is read", [](const QString&) { Copy(new VanishedPicture); },
         fixed("未対応のクリップボード データです."), false},
        // Its missing rows must not show what memory held before, e.g. the first frame.
        {"a bitmap whose rows end early",
         [](const QString&) {
             auto* data = new QMimeData;
             // A row of 8 pixels takes 24 bytes without padding, so the headers and 3 of the 8
             // rows remain: 126 bytes.
             data->setData("image/bmp",
                           EncodedPicture(PatternPicture(8, 8), "BMP").left(54 + 24 * 3));
             Copy(data);
         },
         fixed("未対応のクリップボード データです."), false},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case keeps shot000.bmp of the case before from raising the overwrite
        // question, and lets the first case delete its folder without harm to the others.
        const QString folder = Path(QString::number(++number));
        ASSERT_TRUE(QDir().mkpath(folder));
        TypeRectangle(0, 0, 3, 2);
        modals_->Then(SaveAs(folder + QStringLiteral("/shot.bmp")));
        Click(form_->Go);
        CopyImage(PatternPicture(8, 8));
        ASSERT_TRUE(WaitForFrameNo(1));

        MessageSeen error;
        // Queued before the cause, because the box opens from a timer tick while the test waits
        // below.
        modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
        c.cause(folder);
        ASSERT_TRUE(QTest::qWaitFor([&] { return error.shown; }, 10000));
        // Gives the event loop one more turn after the answer before the state is read.
        QTest::qWait(0);
        EXPECT_EQ(error.text, c.message(folder));
        EXPECT_EQ(RecordingState(), "stalled");
        // The state label stays on its "in progress" text after a failure, while frame label and
        // counter still stand at the last good frame: number 0, count 1.
        EXPECT_EQ(form_->State->text(), QStringLiteral("処理中"));
        EXPECT_EQ(form_->frames->text(), QStringLiteral("fno:0"));
        EXPECT_EQ(MainUnit().FrameNo, 1);
        if (c.pictureLost) {
            EXPECT_FALSE(ClipboardHoldsSomething());
        }
        // symlink_status looks at the link itself. A plain exists would follow the link of the
        // full-disk case, and the link has to be gone as well.
        EXPECT_FALSE(std::filesystem::exists(
            std::filesystem::symlink_status((folder + "/shot001.bmp").toStdString())))
            << "no file of the failed frame is left";

        // Nothing switches the timer on again: a new copy makes no frame, as no tick comes.
        SetClipboardBackend(nullptr);
        CopyImage(PatternPicture(8, 8));
        QCoreApplication::processEvents();
        EXPECT_FALSE(form_->Clipbord_peeper->isActive());
        EXPECT_EQ(MainUnit().FrameNo, 1);
        EXPECT_TRUE(ClipboardHoldsSomething());
        // Ende is the way out of a stalled recording, and the next case needs the window idle.
        Click(form_->Ende);
        EXPECT_EQ(RecordingState(), "idle");
    }
}

// The boxes changed during a recording (typed, or a drag under way) reach the next frame: the
// block between the two corners, whichever way round they lie, scaled to the frame's size
// (each frame pixel from the block pixel nearest to its centre). The recording goes on.
TEST_F(MainFormTest, ABlockChangedDuringARecordingIsCutInOrderAndScaledToTheFrame) {
    struct Case {
        const char* what;
        QString xs, ys, xe, ye;
        int left, top, step;  // frame pixel (x, y) is picture pixel (left + step x, top + step y)
    };
    // The fourth block is 12 x 9 for a frame of 4 x 3, so each frame pixel stands for 3 x 3 block
    // pixels, whose centre is at offset 1: x = 0..3 reads columns 1, 4, 7 and 10. In the third
    // case the corners (8, 7) and (5, 5) span 5..8 by 5..7, again 4 x 3, read from (5, 5) without
    // scaling.
    const Case cases[] = {
        {"the same size elsewhere", "2", "3", "5", "5", 2, 3, 1},
        {"a drag up and left", "5", "5", "2", "3", 2, 3, 1},
        {"a press with no move yet, beyond the old second corner", "8", "7", "5", "5", 5, 5, 1},
        {"a larger block", "0", "0", "11", "8", 1, 1, 3},
        {"a larger block dragged up and left", "11", "8", "0", "0", 1, 1, 3},
    };
    const QImage picture = PatternPicture(12, 10);
    // Fixes the frame at 4 x 3 for the whole recording; later edits move or scale the block only.
    TypeRectangle(0, 0, 3, 2);
    StartRecording(QStringLiteral("shot.bmp"));
    int frame = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set directly and not typed: all four values are in place before the copy, with no tick
        // in between.
        form_->XS->setText(c.xs);
        form_->YS->setText(c.ys);
        form_->XE->setText(c.xe);
        form_->YE->setText(c.ye);
        CopyImage(picture);
        ASSERT_TRUE(WaitForFrameNo(frame + 1));
        EXPECT_EQ(RecordingState(), "recording");

        QImage expected(4, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                expected.setPixel(x, y, picture.pixel(c.left + c.step * x, c.top + c.step * y));
            }
        }
        const QImage written = QImage::fromData(
            ReadFile(Path(QStringLiteral("shot%1.bmp").arg(frame, 3, 10, QChar(u'0')))), "BMP");
        // QImage's comparison takes the format into account, so both sides are brought to RGB32.
        EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32), expected);
        ++frame;
    }
    Click(form_->Ende);
}

// Counts how often a picture's bytes are asked for.
class CountingPicture : public QMimeData {
  public:
    explicit CountingPicture(QByteArray png) : png_(std::move(png)) {}
    QStringList formats() const override { return {QStringLiteral("image/png")}; }
    // Mutable because retrieveData, which counts, is const.
    mutable int fetches = 0;

  protected:
    // Counts requests for all types, including those it has no data for.
    QVariant retrieveData(const QString& type, QMetaType) const override {
        ++fetches;
        return type == QStringLiteral("image/png") ? QVariant(png_) : QVariant();
    }

  private:
    QByteArray png_;
};

TEST_F(MainFormTest, TextOnTheClipboardMakesNoFrameAndTheSamePictureTwiceMakesTwo) {
    TypeRectangle(0, 0, 1, 1);
    StartRecording(QStringLiteral("shot.bmp"));
    QGuiApplication::clipboard()->setText(QStringLiteral("テキスト"));
    ASSERT_TRUE(WaitForTicks(2));  // checks that came after the copy
    EXPECT_EQ(MainUnit().FrameNo, 0);
    // Only a picture is taken off the clipboard; text stays there for the user.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("テキスト"));
    EXPECT_EQ(form_->State->text(), QString());
    EXPECT_EQ(RecordingState(), "recording");

    auto* counted = new CountingPicture(EncodedPicture(PatternPicture(2, 2), "PNG"));
    Copy(counted);
    ASSERT_TRUE(WaitForFrameNo(1));
    // The same pixels again, this time as a Qt image instead of a PNG: it must give a second file
    // with equal bytes, not be skipped as a repetition.
    CopyImage(PatternPicture(2, 2));
    ASSERT_TRUE(WaitForFrameNo(2));
    EXPECT_EQ(ReadFile(Path(QStringLiteral("shot000.bmp"))),
              ReadFile(Path(QStringLiteral("shot001.bmp"))));
}

TEST_F(MainFormTest, TheAvailabilityCheckNeverFetchesThePicture) {
    // The clipboard owns the object from Copy on. The pointer stays usable for reading the count
    // as long as the object is not replaced or cleared.
    auto* counted = new CountingPicture(EncodedPicture(PatternPicture(2, 2), "PNG"));
    Copy(counted);
    // No recording runs here, so the window's timer is off and these calls are the only readers.
    // While recording, the same check runs with each tick, and a fetch there would load the
    // picture again and again.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(ClipboardHasBitmap());
    }
    EXPECT_EQ(counted->fetches, 0);
    EXPECT_EQ(ReadClipboardBitmap().size(), QSize(2, 2));
    EXPECT_EQ(counted->fetches, 1);
}

// Qt's clipboard behind an owner that is slow to answer the first read: that read waits for
// the owner as the backends of the window systems do (fd_wait.h), on a pipe that stands for
// the owner's answer, and queues meanwhile(answer), which runs while it waits and may answer
// by writing into the pipe. Whether the wait was given up before its bound is noted.
class SlowOwnerClipboard : public ClipboardBackend {
  public:
    explicit SlowOwnerClipboard(std::function<void(int answer)> meanwhile)
        : meanwhile_(std::move(meanwhile)) {}
    bool HasBitmap() override { return qt_.HasBitmap(); }
    QImage ReadBitmap() override {
        // Only the first read is slow; later ones go straight to Qt's clipboard, so a following
        // recording can take the picture without a wait.
        if (waited_) {
            return qt_.ReadBitmap();
        }
        // Set before the wait, so that a read started from within it does not wait as well.
        waited_ = true;
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        // The two owners close both ends of the pipe on each way out, the throw included.
        const UniqueFd owner(ends[0]);
        const UniqueFd answer(ends[1]);
        // A timer of 0 ms fires once the wait runs the event loop, so the step happens inside the
        // wait and not before it.
        QTimer::singleShot(0, [this, fd = answer.Get()] { meanwhile_(fd); });
        const WaitClock::time_point deadline = WaitClock::now() + kOwnerAnswerTime;
        if (!WaitReadable(owner.Get(), deadline)) {
            // Both a timeout and an early end throw the same error; comparing the clock with the
            // deadline tells them apart.
            abandoned = WaitClock::now() < deadline;
            throw Error(kClipboardUnavailable);
        }
        return qt_.ReadBitmap();
    }
    void Empty() override { qt_.Empty(); }

    bool abandoned = false;

  private:
    std::function<void(int)> meanwhile_;
    bool waited_ = false;
    QtClipboard qt_;
};

void Answer(int fd) {
    // A single byte is enough to make the pipe readable, and that ends the wait.
    EXPECT_EQ(::write(fd, "!", 1), 1);
}

// A picture offered as PNG that runs one step when its bytes are first fetched and another
// when the clipboard lets it go (it is emptied or replaced): a step that queues its work has
// it run while the picture is decoded, or while the frame is cut.
class PictureWithSteps : public QMimeData {
  public:
    PictureWithSteps(QByteArray png, std::function<void()> fetched,
                     std::function<void()> dropped = nullptr)
        : png_(std::move(png)), fetched_(std::move(fetched)), dropped_(std::move(dropped)) {}
    // Runs when the clipboard deletes the object, for instance as the tick empties it after the
    // read. That is the moment just before the frame is cut.
    ~PictureWithSteps() override {
        if (dropped_) {
            dropped_();
        }
    }
    QStringList formats() const override { return {QStringLiteral("image/png")}; }

  protected:
    QVariant retrieveData(const QString& type, QMetaType) const override {
        // A request for another type gets nothing and does not use up the fetched step.
        if (type != QStringLiteral("image/png")) {
            return QVariant();
        }
        if (fetched_) {
            // The step is taken out of the member before it runs, so a second fetch of the bytes
            // does not run it again.
            std::exchange(fetched_, nullptr)();
        }
        return QVariant(png_);
    }

  private:
    QByteArray png_;
    mutable std::function<void()> fetched_;
    std::function<void()> dropped_;
};

// A picture whose decode takes a while (about 30 ms on one core at 2048 x 2048).
const QImage& LargePicture() {
    // Built once and shared, so that the cost of making and encoding the picture falls outside the
    // steps under test after the first use.
    static const QImage picture = PatternPicture(2048, 2048);
    return picture;
}

const QByteArray& LargePng() {
    static const QByteArray png = EncodedPicture(LargePicture(), "PNG");
    return png;
}

// While a tick waits for the clipboard's owner, while the picture is decoded or while the
// frame is cut, the user can end the recording, start another one or close the window. The
// tick then drops its frame: it writes nothing, leaves the clipboard as it is (the cut comes
// after the clipboard was emptied), does not touch the timer, puts the state label back and
// shows no error; a wait for the owner ends at once.
TEST_F(MainFormTest, ATickDropsItsFrameWhenItsRecordingEndsMeanwhile) {
    struct Case {
        const char* what;
        // Called from within the tick, so it only queues a timer: acting at once would run before
        // the step it is meant to interrupt.
        std::function<void()> queue;  // queued, so that the event loop runs it during the step
        std::string stateAfter;
    };
    // Three actions at three moments give nine rounds on the same window, each of which must leave
    // it ready for the next.
    const Case cases[] = {
        {"the end button",
         [this] { QTimer::singleShot(0, form_->Ende, [this] { Click(form_->Ende); }); }, "idle"},
        {"the end button, then a new recording",
         [this] {
             // The restart happens in the same queued step as the end, so the old tick returns to
             // a window that records again. It must recognise that this is not its own recording.
             QTimer::singleShot(0, form_->Ende, [this] {
                 Click(form_->Ende);
                 StartRecording(QStringLiteral("next.bmp"));
             });
         },
         "recording"},
        {"the window closed",
         [this] { QTimer::singleShot(0, form_.get(), [this] { form_->close(); }); }, "idle"},
    };
    enum class Meanwhile { kOwnerWait, kDecode, kCut };
    const std::pair<Meanwhile, const char*> moments[] = {
        {Meanwhile::kOwnerWait, "while the owner is waited for"},
        {Meanwhile::kDecode, "while the picture is decoded"},
        {Meanwhile::kCut, "while the frame is cut"},
    };
    for (const auto& c : cases) {
        for (const auto& [meanwhile, when] : moments) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(when);
            // The window may have been closed by the round before.
            form_->show();
            TypeRectangle(0, 0, 1, 1);
            StartRecording(QStringLiteral("shot.bmp"));
            // The test runs the tick itself, and then the event loop until the action ran (it
            // is queued last, after the action).
            bool acted = false;
            const auto queue = [&] {
                c.queue();
                QTimer::singleShot(0, form_.get(), [&acted] { acted = true; });
            };
            // The moment is chosen by the hook: the first fetch of the bytes comes right before
            // the decode, and the destruction of the object, when the clipboard is emptied, right
            // before the cut.
            if (meanwhile == Meanwhile::kDecode) {
                Copy(new PictureWithSteps(LargePng(), queue));
            } else if (meanwhile == Meanwhile::kCut) {
                Copy(new PictureWithSteps(LargePng(), nullptr, queue));
            } else {
                CopyImage(PatternPicture(4, 4));
            }
            form_->State->setText(QStringLiteral("完 了"));  // as after an earlier frame
            SlowOwnerClipboard* slowOwner = nullptr;
            if (meanwhile == Meanwhile::kOwnerWait) {
                // The lambda refers to this round's queue, so the backend must be gone before the
                // round ends; the reset at the bottom sees to it.
                auto backend = std::make_unique<SlowOwnerClipboard>([&queue](int) { queue(); });
                // The plain pointer allows a look at the flag after ownership has moved to the
                // clipboard layer.
                slowOwner = backend.get();
                SetClipboardBackend(std::move(backend));
            }
            // Called directly instead of waiting for the timer, so that the queued action is
            // certain to meet this tick.
            form_->Clipbord_peeperTimer();
            // The flag alone is not enough: after the window is closed, the output is still being
            // finished off the window's thread.
            ASSERT_TRUE(QTest::qWaitFor([&] { return acted && !form_->Finishing(); }, 10000));
            if (slowOwner != nullptr) {
                EXPECT_TRUE(slowOwner->abandoned) << "the wait ended with the recording";
            }

            EXPECT_EQ(RecordingState(), c.stateAfter);
            EXPECT_EQ(form_->State->text(), QStringLiteral("完 了")) << "no frame is in the making";
            EXPECT_FALSE(
                std::filesystem::exists(Path(QStringLiteral("shot000.bmp")).toStdString()));
            EXPECT_FALSE(
                std::filesystem::exists(Path(QStringLiteral("next000.bmp")).toStdString()));
            // By the time of the cut the clipboard has been emptied, so the picture is lost with
            // the dropped frame. At the two earlier moments it must still be there.
            const bool emptied = meanwhile == Meanwhile::kCut;
            EXPECT_EQ(ClipboardHoldsSomething(), !emptied)
                << "the picture stays for the next recording unless it was taken";
            EXPECT_EQ(MainUnit().FrameNo, 0);
            if (c.stateAfter == "recording" && !emptied) {
                // The new recording goes on with its own timer and takes the picture.
                EXPECT_EQ(MainUnit().OutFileName, Path(QStringLiteral("next.bmp")).toStdString());
                // The slow owner does not delay this: its first read is used up, and the next one
                // goes directly to Qt's clipboard.
                ASSERT_TRUE(WaitForFrameNo(1));
                EXPECT_TRUE(
                    std::filesystem::exists(Path(QStringLiteral("next000.bmp")).toStdString()));
                // Otherwise the next round that records to next.bmp would be asked whether to
                // overwrite this frame.
                std::filesystem::remove(Path(QStringLiteral("next000.bmp")).toStdString());
            }
            if (c.stateAfter == "recording") {
                Click(form_->Ende);
            }
            SetClipboardBackend(nullptr);
        }
    }
}

// An owner that answers after a while, or a picture that takes a while to decode: the window
// answers meanwhile (a rectangle typed), with the timer off, and the picture becomes the
// frame, cut by the typed rectangle.
TEST_F(MainFormTest, AnOwnerSlowToAnswerKeepsTheWindowAnsweringAndItsPictureBecomesTheFrame) {
    // The first round holds up the read at the owner, the second in the decoder; the expectations
    // are the same for both.
    for (const bool decode : {false, true}) {
        SCOPED_TRACE(decode ? "while the picture is decoded" : "while the owner is waited for");
        TypeRectangle(0, 0, 1, 1);
        StartRecording(QStringLiteral("shot.bmp"));
        bool timerOff = false;
        const auto meanwhile = [&] {
            // Typed after the tick has begun, yet the frame must use it, so the boxes are read
            // once the picture has arrived. The block stays 2 x 2, so no scaling is involved.
            TypeRectangle(1, 1, 2, 2);
            timerOff = !form_->Clipbord_peeper->isActive();
        };
        const QImage& picture = decode ? LargePicture() : PatternPicture(4, 4);
        if (decode) {
            // The fetch happens inside the tick, so the typing is queued and runs from the event
            // loop while the decode is going on.
            Copy(new PictureWithSteps(LargePng(), [&] { QTimer::singleShot(0, meanwhile); }));
        } else {
            SetClipboardBackend(std::make_unique<SlowOwnerClipboard>([&](int answer) {
                meanwhile();
                // The answer comes last: the wait lasts until the typing is done and the timer has
                // been looked at.
                Answer(answer);
            }));
            CopyImage(picture);
        }
        ASSERT_TRUE(WaitForFrameNo(1));
        EXPECT_TRUE(timerOff) << "no check while the picture is read";
        // Cut at 1..2 by 1..2 and not at the 0..1 the recording started with.
        EXPECT_EQ(ReadFile(Path(QStringLiteral("shot000.bmp"))), ExpectedBmp(picture, 1, 1, 2, 2));
        EXPECT_EQ(RecordingState(), "recording");
        Click(form_->Ende);
        SetClipboardBackend(nullptr);
        // The second round records under the same name and must not meet an overwrite question.
        QFile::remove(Path(QStringLiteral("shot000.bmp")));
    }
}

// A clipboard that counts the copies replaced before they were read, and whose offered
// picture is replaced by text while it is read.
class ReplacingClipboard : public ClipboardBackend {
  public:
    bool HasBitmap() override { return offered; }
    QImage ReadBitmap() override {
        // Withdraws the offer during the read and returns a null image without an error: the
        // picture was there at the check and gone at the read.
        offered = false;
        return QImage();
    }
    // Emptying now would destroy the text that took the picture's place, so a call here fails the
    // test.
    void Empty() override { ADD_FAILURE() << "nothing was read"; }
    uint64_t ReplacedCopies() const override { return replaced; }

    bool offered = false;
    uint64_t replaced = 0;
};

// The count of a recording shows once it is not 0, and stays after its end until the next
// recording starts; a picture replaced by text while it is read makes no frame and no error.
TEST_F(MainFormTest, CopiesReplacedBeforeTheyCouldBeReadAreCountedAndTextInsteadIsNoError) {
    auto backend = std::make_unique<ReplacingClipboard>();
    // Taken before ownership moves to the clipboard layer, so the test can change the fields while
    // the backend is in use. It is valid until the backend is reset at the end.
    ReplacingClipboard& clipboard = *backend;
    SetClipboardBackend(std::move(backend));
    // A recording counts from the value it finds at its start: the later 9 must show as 9 - 7 = 2.
    clipboard.replaced = 7;  // before the recording
    TypeRectangle(0, 0, 1, 1);
    StartRecording(QStringLiteral("shot.bmp"));
    ASSERT_TRUE(WaitForTicks(2));
    EXPECT_TRUE(form_->ReplacedCopies->isHidden());

    clipboard.replaced = 9;
    clipboard.offered = true;
    // These ticks cover the read that withdraws the picture and the update of the count label.
    ASSERT_TRUE(WaitForTicks(2));
    EXPECT_FALSE(clipboard.offered) << "read";
    EXPECT_FALSE(form_->ReplacedCopies->isHidden());
    EXPECT_EQ(form_->ReplacedCopies->text(), QStringLiteral("上書きで見逃したコピー：2"));
    EXPECT_EQ(MainUnit().FrameNo, 0);
    EXPECT_EQ(form_->State->text(), QString());
    EXPECT_EQ(RecordingState(), "recording");

    Click(form_->Ende);
    EXPECT_FALSE(form_->ReplacedCopies->isHidden());
    StartRecording(QStringLiteral("next.bmp"));
    EXPECT_TRUE(form_->ReplacedCopies->isHidden());
    Click(form_->Ende);
    SetClipboardBackend(nullptr);
}

TEST_F(MainFormTest, ClosingTheWindowEndsARunningOrStalledRecording) {
    // Both rounds use the same name without a question, because neither of them writes a frame.
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "running");
        form_->show();
        StartRecording(QStringLiteral("shot.bmp"));
        if (stalled) {
            MessageSeen error;
            modals_->Then(ClickInMessageBox(&error, QStringLiteral("OK")));
            // The picture cannot be read, which raises the error box and stalls the recording
            // before the window is closed.
            Copy(new VanishedPicture);
            ASSERT_TRUE(QTest::qWaitFor([&] { return error.shown; }, 10000));
            QTest::qWait(0);
            ASSERT_EQ(RecordingState(), "stalled");
        }
        // The window stays until the output is finished, then closes itself.
        EXPECT_FALSE(form_->close());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form_->isVisible(); }, 10000));
        EXPECT_EQ(RecordingState(), "idle");
    }
}

TEST_F(MainFormTest, HasTheControlsOfTheLayout) {
    EXPECT_EQ(form_->size(), QSize(511, 363));
    struct Control {
        QWidget* widget;
        const char* name;
        QRect geometry;
        // The text of a button or the content of an edit box. Panel1 is neither, so its empty
        // caption is not compared with anything.
        QString caption;
        QString hint;
    };
    const Control controls[] = {
        {form_->Capture,
         "Capture",
         {4, 8, 101, 41},
         QStringLiteral("1,仮キャプチャ"),
         QStringLiteral("取り込み領域を決めるための仮キャプチャです。")},
        {form_->Go,
         "Go",
         {4, 56, 101, 45},
         QStringLiteral("3,出力開始"),
         QStringLiteral("注意：これを押した瞬間にクリップボードに入っている画像は最初のフレーム"
                        "として取り込まれます。")},
        {form_->Ende, "Ende", {4, 104, 101, 21}, QStringLiteral("4,出力終了"), QString()},
        {form_->Panel1, "Panel1", {4, 128, 105, 41}, QString(), QString()},
        {form_->AVISetUp,
         "AVISetUp",
         {4, 332, 101, 21},
         QStringLiteral("コーデックの設定"),
         QStringLiteral("AVI圧縮形式などの設定")},
        {form_->XS, "XS", {112, 4, 49, 20}, QStringLiteral("0"), QString()},
        {form_->YS, "YS", {164, 4, 49, 20}, QStringLiteral("0"), QString()},
        {form_->XE, "XE", {232, 4, 49, 20}, QStringLiteral("0"), QString()},
        {form_->YE, "YE", {284, 4, 49, 20}, QStringLiteral("0"), QString()},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->objectName(), QLatin1String(c.name));
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        EXPECT_EQ(c.widget->toolTip(), c.hint);
        if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
            EXPECT_EQ(button->text(), c.caption);
        } else if (auto* box = qobject_cast<QLineEdit*>(c.widget)) {
            EXPECT_EQ(box->text(), c.caption);
            EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::black));
            EXPECT_EQ(box->palette().color(QPalette::Text), QColor(0, 255, 0));
        }
    }
    const struct {
        QLabel* label;
        QPoint position;
        QString caption;
    } labels[] = {
        {form_->Label1, {220, 8}, QStringLiteral("-")},
        {form_->SizeDisp, {340, 4}, QStringLiteral("1x1")},
        {form_->frames, {420, 4}, QStringLiteral("fno:0")},
        {form_->DruggMess,
         {120, 32},
         QStringLiteral("2,必要に応じて矩形ドラッグで範囲指定、上の数値ボックスにキー入力も可")},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.caption.toStdString());
        EXPECT_EQ(l.label->pos(), l.position);
        EXPECT_EQ(l.label->text(), l.caption);
        // Only a lower bound, since the exact width depends on the font that is installed.
        EXPECT_GE(l.label->width(), QFontMetrics(l.label->font()).horizontalAdvance(l.caption))
            << "labels take the width of their text";
        EXPECT_LE(l.label->geometry().right(), form_->width()) << "inside the window";
    }
    EXPECT_EQ(form_->State->parentWidget(), form_->Panel1);
    EXPECT_EQ(form_->State->pos(), QPoint(4, 4));
    EXPECT_EQ(form_->State->text(), QString());
    EXPECT_EQ(form_->State->alignment(), Qt::AlignCenter);
    EXPECT_EQ(form_->State->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(form_->ViewArea->geometry(), QRect(112, 52, 393, 305));
    // The view lies inside the scroll area, so its position is translated to window coordinates.
    // It must coincide with the area's corner, without a frame in between.
    EXPECT_EQ(form_->View->mapTo(form_.get(), QPoint(0, 0)), QPoint(112, 52));
    EXPECT_EQ(form_->View->size(), QSize(0, 0)) << "nothing captured yet";
    EXPECT_EQ(form_->View->toolTip(),
              QStringLiteral("仮キャプチャ後ドラッグして取り込み範囲を設定できます。"));
    // In milliseconds: a running recording looks at the clipboard ten times a second.
    EXPECT_EQ(form_->Clipbord_peeper->interval(), 100);

    EXPECT_FALSE(form_->AVISetUp->isVisible());
    EXPECT_FALSE(form_->Ende->isEnabled());
    EXPECT_EQ(RecordingState(), "idle");
    EXPECT_EQ(Title(), kTitle + QStringLiteral("まだなにもしてない"));

    // Fonts as the layout asks for them, by name and pixel size.
    const struct {
        QWidget* widget;
        const char* family;
        int pixels;
    } fonts[] = {
        {form_.get(), "ＭＳ Ｐゴシック", 12},     {form_->XS, "ＭＳ Ｐゴシック", 12},
        {form_->Go, "ＭＳ Ｐゴシック", 12},       {form_->State, "ＭＳ ゴシック", 32},
        {form_->SizeDisp, "ＭＳ Ｐゴシック", 19}, {form_->frames, "ＭＳ Ｐゴシック", 19},
    };
    for (const auto& f : fonts) {
        // family() returns the name that was asked for, even where the system shows another font
        // in its place, so this holds without these fonts installed.
        EXPECT_EQ(f.widget->font().family(), QString::fromUtf8(f.family));
        EXPECT_EQ(f.widget->font().pixelSize(), f.pixels);
    }

    // Tab order, from AVISetUp: XS, YS, XE, YE, Go, Capture, Ende.
    QWidget* const order[] = {form_->AVISetUp, form_->XS, form_->YS,      form_->XE,
                              form_->YE,       form_->Go, form_->Capture, form_->Ende};
    for (size_t i = 1; i < std::size(order); ++i) {
        QWidget* next = order[i - 1]->nextInFocusChain();
        // The focus chain also contains widgets that take no focus, such as labels, and these are
        // skipped. Ende is found although it is disabled, because only the focus policy is looked
        // at.
        while (next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        EXPECT_EQ(next, order[i]) << "after " << order[i - 1]->objectName().toStdString();
    }
}

// Every text of the window in the font it is shown with: no character is drawn as the
// missing-glyph box (glyph 0 of the font that renders it).
TEST_F(MainFormTest, EveryTextHasItsGlyphs) {
    // Pairs each text with the font it is drawn in, since a glyph can exist in one font and be
    // missing in another.
    std::vector<std::pair<QString, QFont>> texts;
    for (QWidget* w : form_->findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            texts.emplace_back(button->text(), button->font());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            texts.emplace_back(label->text(), label->font());
        } else if (auto* box = qobject_cast<QLineEdit*>(w)) {
            // The boxes hold just "0" at the start, so all digits and the minus sign are checked
            // instead of the present content.
            texts.emplace_back(QStringLiteral("-0123456789"), box->font());
        }
        if (!w->toolTip().isEmpty()) {
            // Tool tips are drawn in their own application font and not in that of the widget they
            // belong to.
            texts.emplace_back(w->toolTip(), QApplication::font("QTipLabel"));
        }
    }
    // The state label is empty until a frame is made, so the texts it shows later are added by
    // hand.
    for (const char* state : {"処理中", "完 了"}) {
        texts.emplace_back(QString::fromUtf8(state), form_->State->font());
    }
    texts.emplace_back(QStringLiteral("fno:1234567890x-"), form_->frames->font());
    // Texts of the title, the save dialog and the error and question boxes.
    for (const char* text :
         {"「ピクロヴァ」(Pikrova) Version 1.0e-35：まだなにもしてない "
          "ムービー出力中：連番画像出力中：",
          "名前を付けて保存 Video for Windows Windows BMP（3桁連番） JPEG（3桁連番）",
          "新規.avi は既に存在します。\n上書きしますか?",
          "'1.5' は整数ではありません. 取り込み範囲 -8x5 は使えません（幅と高さは 1 から "
          "2147483647 まで）.",
          "フレーム 1x1 のメモリを確保できません 取り込み範囲 1x1 は JPEG "
          "にできません（幅と高さは 65500 まで）",
          "JPEG エラー #42 画素のないフレームは JPEG にできません",
          "ファイル /a を作成できません ストリームへの書き込みエラー",
          "クリップボードを開くことができません 未対応のクリップボード データです"}) {
        // Covers texts that no widget of the window holds at this point, in the default font of
        // the application.
        texts.emplace_back(QString::fromUtf8(text), QApplication::font());
    }
    for (const auto& [text, font] : texts) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        // The layout yields glyph runs only for lines that were created; without this the loop
        // below would check nothing.
        layout.createLine();
        layout.endLayout();
        // A text may be split into several runs with different fallback fonts. Glyph 0 is the
        // missing-glyph box in each of them, so the message names the font of the run.
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                EXPECT_NE(glyph, 0u)
                    << text.toStdString() << " in " << run.rawFont().familyName().toStdString();
            }
        }
    }
}

}  // namespace
