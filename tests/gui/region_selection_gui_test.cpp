/*
 * Drives the main form as a user would, through its Capture button, typed boxes and mouse events
 * sent to View, and checks how the selected rectangle follows. A test copies a picture, captures
 * it so that View takes the picture's size, and then sends a press, moves and a release in that
 * order. The results are read from the four corner boxes, SizeDisp, the pixels View paints and the
 * state in MainUnit(). The last test carries a selection through to a recorded frame on disk.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <vector>

#include "app/Pikrova_mainunit.h"
#include "app/view_box.h"
#include "platform/clipboard/clipboard.h"
#include "tests/gui/main_form_fixture.h"
#include "tests/support/clipboard_pictures.h"

namespace {

class RegionTest : public MainFormTest {
  protected:
    // Copies the picture and makes a test capture of it.
    void Capture(const QImage& picture) {
        // The picture has to be on the clipboard before the click, because the click is what reads
        // it.
        CopyImage(picture);
        Click(form_->Capture);
    }

    // The left button pressed, moved and released at (x, y) of View, which may lie outside
    // it, as the mouse reports a drag that View has captured. (QTest's own functions take
    // (0, 0) for the middle of the widget.)
    void Press(int x, int y) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton); }
    void MoveTo(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::LeftButton); }
    // The last argument is the set of buttons held after the event, so a release passes none while
    // a press and a move pass the left button.
    void Release(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::NoButton); }

    void Send(QEvent::Type type, int x, int y, Qt::MouseButtons buttons) {
        const QPointF at(x, y);
        // Qt expects the button that caused the event separately from those held. A move is caused
        // by no button, so it reports NoButton there even in the middle of a drag.
        QMouseEvent event(type, at, form_->View->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        // sendEvent delivers before it returns, so a test can check the boxes right after the call
        // without running the event loop.
        QApplication::sendEvent(form_->View, &event);
    }

    // The texts in the order XS, YS, XE, YE. They are not sorted, so after a drag up or left the
    // first corner is larger than the second.
    std::vector<QString> Boxes() const {
        return {form_->XS->text(), form_->YS->text(), form_->XE->text(), form_->YE->text()};
    }

    // View as painted now.
    QImage Painted() const {
        // grab() renders the widget afresh, and the fixed format lets pixels be compared as plain
        // QRgb values with full alpha.
        return form_->View->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Checks that the painted View shows the picture, and red exactly on the border
    // columns and rows of the block from (x1, y1) to (x2, y2) when given.
    static void ExpectPainted(const QImage& painted, const QImage& picture,
                              std::optional<QRect> outline) {
        // The sizes must match before any pixel is read. A failed ASSERT leaves only this helper,
        // and the calling test runs on.
        ASSERT_EQ(painted.size(), picture.size());
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                // QRect's right() and bottom() are the last column and row inside it, so both
                // corners of the block count as border. Edges beyond the picture are never
                // visited: for (100, 100) to (700, 400) on 160x120 only column 100 and row 100 are
                // expected in red.
                const bool border = outline && outline->contains(x, y) &&
                                    (x == outline->left() || x == outline->right() ||
                                     y == outline->top() || y == outline->bottom());
                const QRgb expected = border ? qRgb(255, 0, 0) : picture.pixel(x, y);
                ASSERT_EQ(painted.pixel(x, y), expected) << x << "," << y;
            }
        }
    }
};

TEST_F(RegionTest, ATestCaptureShowsThePictureAndSelectsAllOfIt) {
    // A start rectangle that differs from the captured one in all four numbers makes each box
    // change, so each one emits textChanged.
    TypeRectangle(5, 6, 7, 8);
    ASSERT_EQ(form_->SizeDisp->text(), QStringLiteral("3x3"));
    std::vector<QString> sizes;  // SizeDisp after each change of a box
    for (QLineEdit* box : {form_->XS, form_->YS, form_->XE, form_->YE}) {
        QObject::connect(box, &QLineEdit::textChanged,
                         [&] { sizes.push_back(form_->SizeDisp->text()); });
    }
    const QImage picture = PatternPicture(640, 480);
    Capture(picture);

    EXPECT_EQ(Boxes(), (std::vector<QString>{"0", "0", "639", "479"}));
    // Shows the order in which the boxes are filled, with SizeDisp refreshed after each: XS = 0
    // gives 7 - 0 + 1 = 8, YS = 0 gives 8 - 0 + 1 = 9, then XE = 639 gives 640 and YE = 479 gives
    // 480.
    EXPECT_EQ(sizes, (std::vector<QString>{"8x3", "8x9", "640x9", "640x480"}));
    EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("640x480"));
    EXPECT_EQ(form_->View->size(), QSize(640, 480));
    EXPECT_EQ(MainUnit().ClipImage, picture);
    EXPECT_TRUE(ClipboardHasBitmap()) << "the clipboard keeps the picture";
    EXPECT_EQ(QGuiApplication::clipboard()->image(), picture);
    ExpectPainted(Painted(), picture, std::nullopt);
    EXPECT_EQ(RecordingState(), "idle");
}

TEST_F(RegionTest, WithoutAPictureOnTheClipboardNothingChanges) {
    const QImage picture = PatternPicture(40, 30);
    Capture(picture);
    // Values other than those the capture set, so that a click which wrongly selected the whole
    // picture again would show.
    TypeRectangle(1, 2, 3, 4);
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "text" : "nothing");
        if (text) {
            QGuiApplication::clipboard()->setText(QStringLiteral("テキスト"));
        } else {
            QGuiApplication::clipboard()->clear();
        }
        Click(form_->Capture);
        EXPECT_EQ(Boxes(), (std::vector<QString>{"1", "2", "3", "4"}));
        EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("3x3"));
        EXPECT_EQ(form_->View->size(), QSize(40, 30));
        EXPECT_EQ(MainUnit().ClipImage, picture);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
}

TEST_F(RegionTest, BeforeTheFirstCaptureNoDragCanStart) {
    EXPECT_EQ(form_->View->size(), QSize(0, 0));
    // The click goes to the viewport because View has no area yet that a mouse could hit.
    QTest::mouseClick(form_->ViewArea->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Boxes(), (std::vector<QString>{"0", "0", "0", "0"}));
    EXPECT_FALSE(MainUnit().Dragging);
}

TEST_F(RegionTest, ADragSetsTheCornersAndOutlinesTheBlockInRed) {
    struct Case {
        const char* what;
        QPoint press, move;
        std::vector<QString> boxes;
        QString size;
        std::optional<QRect> outline;
    };
    // Sizes are end - start + 1 with the sign kept: from 50 to 41 gives 41 - 50 + 1 = -8. An
    // outline is expected only where the end is not before the start on either axis, so one
    // negative side is enough to have none.
    const Case cases[] = {
        {"down and right",
         {10, 20},
         {109, 69},
         {"10", "20", "109", "69"},
         "100x50",
         QRect(QPoint(10, 20), QPoint(109, 69))},
        {"up and left", {50, 40}, {41, 44}, {"50", "40", "41", "44"}, "-8x5", std::nullopt},
        {"back to the press point",
         {30, 30},
         {30, 30},
         {"30", "30", "30", "30"},
         "1x1",
         QRect(30, 30, 1, 1)},
        {"to the corners of the picture",
         {0, 0},
         {159, 119},
         {"0", "0", "159", "119"},
         "160x120",
         QRect(0, 0, 160, 120)},
        {"out past the left and top",
         {5, 5},
         {-20, -3},
         {"5", "5", "-20", "-3"},
         "-24x-7",
         std::nullopt},
        {"out past the right and bottom",
         {100, 100},
         {700, 400},
         {"100", "100", "700", "400"},
         "601x301",
         QRect(QPoint(100, 100), QPoint(700, 400))},
    };
    const QImage picture = PatternPicture(160, 120);
    Capture(picture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Press(c.press.x(), c.press.y());
        EXPECT_TRUE(MainUnit().Dragging);
        EXPECT_EQ(MainUnit().DragStartX, c.press.x());
        EXPECT_EQ(MainUnit().DragStartY, c.press.y());
        // A stop halfway, (59, 44) in the first case, draws an outline that the final move must
        // replace. Any red left from it would fail the pixel check below.
        MoveTo((c.press.x() + c.move.x()) / 2, (c.press.y() + c.move.y()) / 2);
        MoveTo(c.move.x(), c.move.y());
        EXPECT_EQ(Boxes(), c.boxes);
        EXPECT_EQ(form_->SizeDisp->text(), c.size);
        ExpectPainted(Painted(), picture, c.outline);

        Release(c.move.x(), c.move.y());
        EXPECT_FALSE(MainUnit().Dragging);
        EXPECT_EQ(Boxes(), c.boxes) << "the boxes keep the drag";
        EXPECT_EQ(form_->SizeDisp->text(), c.size);
        ExpectPainted(Painted(), picture, std::nullopt);  // the next repaint wipes the outline
        form_->ViewMouseMove(1, 1);                       // moves without a drag change nothing
        EXPECT_EQ(Boxes(), c.boxes);
    }
}

TEST_F(RegionTest, APressAndReleaseWithoutAMoveSetsTheFirstCornerOnly) {
    const QImage picture = PatternPicture(640, 480);
    Capture(picture);
    Press(100, 200);
    Release(100, 200);
    // Only the first corner moves. The second is still the one the capture set, hence 639 - 100 +
    // 1 = 540 and 479 - 200 + 1 = 280.
    EXPECT_EQ(Boxes(), (std::vector<QString>{"100", "200", "639", "479"}));
    EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("540x280"));
    ExpectPainted(Painted(), picture, std::nullopt);

    Press(639, 479);
    Release(639, 479);
    Press(639, 479);  // a second press restarts the drag from its point
    MoveTo(0, 0);
    EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("-638x-478"));
    Release(0, 0);
}

TEST_F(RegionTest, ThePressWipesTheOutlineOfTheLastDrag) {
    const QImage picture = PatternPicture(50, 50);
    Capture(picture);
    Press(1, 1);
    MoveTo(20, 20);
    Release(20, 20);
    // No move follows before the check, since a move would draw a new outline and hide whether the
    // press removed the old one.
    Press(5, 5);
    ExpectPainted(Painted(), picture, std::nullopt);
    Release(5, 5);
}

TEST_F(RegionTest, TheSizeFollowsTypedTextIn64BitArithmetic) {
    // Text that does not read as a 32-bit integer counts as 0: "abc", the empty text, "2147483648"
    // and "7 " with its trailing space. A leading space is accepted, and "$10" and "0x1F" are
    // hexadecimal, giving 31 - 16 + 1 = 16. The differences themselves may exceed 32 bits.
    const struct {
        QString xs, xe;
        QString size;
    } cases[] = {
        {"abc", "99", "100x1"},
        {"", "99", "100x1"},
        {"0", "2147483647", "2147483648x1"},
        {"-2147483648", "2147483647", "4294967296x1"},
        {"2147483647", "-2147483648", "-4294967294x1"},
        {"2147483648", "5", "6x1"},
        {"$10", "0x1F", "16x1"},
        {" 7", "7 ", "-6x1"},
    };
    // With both Y boxes at 0 the height stays 0 - 0 + 1 = 1, so the cases vary the width alone.
    Type(form_->YS, QStringLiteral("0"));
    Type(form_->YE, QStringLiteral("0"));
    for (const auto& c : cases) {
        Type(form_->XE, c.xe);
        Type(form_->XS, c.xs);
        EXPECT_EQ(form_->SizeDisp->text(), c.size)
            << c.xs.toStdString() << ".." << c.xe.toStdString();
        EXPECT_EQ(form_->View->size(), QSize(0, 0)) << "typing does not touch View";
    }
}

TEST_F(RegionTest, ABigPictureScrollsInsideTheWindowWithPictureCoordinates) {
    const QSize window = form_->size();
    const QImage picture = PatternPicture(3840, 2160);
    Capture(picture);
    QApplication::processEvents();  // the scrolling area lays itself out
    EXPECT_EQ(form_->size(), window);
    EXPECT_EQ(form_->ViewArea->geometry(), QRect(112, 52, 393, 305));
    EXPECT_EQ(form_->View->size(), QSize(3840, 2160));
    EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("3840x2160"));
    EXPECT_GT(form_->frames->x(), form_->SizeDisp->geometry().right())
        << "the frame counter keeps clear of a long size";

    // Every pixel can be scrolled into view.
    QScrollBar* across = form_->ViewArea->horizontalScrollBar();
    QScrollBar* down = form_->ViewArea->verticalScrollBar();
    EXPECT_EQ(across->maximum(), 3840 - form_->ViewArea->viewport()->width());
    EXPECT_EQ(down->maximum(), 2160 - form_->ViewArea->viewport()->height());
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    QApplication::processEvents();
    // Scrolled fully, the viewport's last visible pixel must fall on the picture's last pixel,
    // which also rules out a blank margin after it.
    const QPoint corner = form_->View->mapFrom(form_->ViewArea->viewport(),
                                               form_->ViewArea->viewport()->rect().bottomRight());
    EXPECT_EQ(corner, QPoint(3839, 2159));

    // The press and the move are reported in the picture's coordinates.
    Press(3800, 2100);
    MoveTo(3839, 2159);
    Release(3839, 2159);
    EXPECT_EQ(Boxes(), (std::vector<QString>{"3800", "2100", "3839", "2159"}));
    EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("40x60"));

    Type(form_->XE, QStringLiteral("3801"));
    EXPECT_EQ(form_->frames->pos(), QPoint(420, 4)) << "and returns for a short one";

    // A larger window shows more of the picture; the controls stay where they are.
    form_->resize(900, 700);
    // The view takes up all the growth and keeps 6 pixels free at the right and bottom: 112 + 782
    // = 894 of 900, and 52 + 642 = 694 of 700.
    EXPECT_EQ(form_->ViewArea->geometry(), QRect(112, 52, 900 - 118, 700 - 58));
    EXPECT_EQ(form_->Go->geometry(), QRect(4, 56, 101, 45));
}

TEST_F(RegionTest, CapturesAndDragsDuringARecordingReachTheNextFrame) {
    // The same 4x3 size as the block dragged later, so the drag changes where the frame is cut but
    // not how large it is.
    TypeRectangle(0, 0, 3, 2);
    StartRecording(QStringLiteral("shot.bmp"));
    const QImage picture = PatternPicture(12, 10);
    // Copy and capture before the next tick: the capture leaves the picture on the
    // clipboard, so it becomes the first frame, cut by the dragged rectangle.
    Capture(picture);
    EXPECT_EQ(Boxes(), (std::vector<QString>{"0", "0", "11", "9"}));
    Press(2, 1);
    MoveTo(5, 3);
    Release(5, 3);
    EXPECT_EQ(form_->SizeDisp->text(), QStringLiteral("4x3"));
    ASSERT_TRUE(WaitForFrameNo(1));

    QFile frame(Path(QStringLiteral("shot000.bmp")));
    ASSERT_TRUE(frame.open(QIODevice::ReadOnly));
    const QImage written = QImage::fromData(frame.readAll(), "BMP");
    ASSERT_EQ(written.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // The frame's (0, 0) is the press point (2, 1), and its last pixel (3, 2) is the
            // release point (5, 3).
            EXPECT_EQ(written.pixel(x, y), picture.pixel(2 + x, 1 + y)) << x << "," << y;
        }
    }
    Click(form_->Ende);
}

}  // namespace
