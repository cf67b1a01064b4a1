// Long recordings: kSoakFrames pictures of 1920x1080 made into frames by the main window's
// tick, for every output kind, run in the sanitizer build so that LeakSanitizer judges
// each recording's process at its end, and shortened (SoakFrames) in the ThreadSanitizer
// build. Every frame must be there exactly once and in
// order: each picture carries its number in a stamp, read back from the files. Frame files
// are checked and deleted as they come (uncompressed, a frame is about 6 MB).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>

#include "app/Pikrova_mainunit.h"
#include "app/frame_names.h"
#include "tests/support/back_to_back.h"
#include "tests/support/long_recording.h"
#include "tests/support/media_tools.h"
#include "tests/support/soak_pictures.h"
#include "tests/support/test_frames.h"
#include "tests/unit/pil_image.h"

namespace {

// Every this many frames, and the last, a frame is decoded whole by an independent reader
// and compared with its picture.
constexpr int kCheckEvery = 500;
// The least peak signal-to-noise ratio of a lossy frame against its picture, in dB.
constexpr double kLeastPsnr = 30;

constexpr int kRowBytes = kSoakPictureWidth * 3;  // a multiple of 4: no padding
constexpr qint64 kBmpHeaderBytes = 54;
constexpr qint64 kBmpFileBytes = kBmpHeaderBytes + qint64{kRowBytes} * kSoakPictureHeight;

// The frames of each recording: kSoakFrames, or as many as the environment variable
// PIKROVA_SOAK_FRAMES says (the ThreadSanitizer build's shortened soak, whose frames cost
// several times as much).
int SoakFrames() {
    static const int frames = [] {
        bool ok = false;
        const int n = qEnvironmentVariableIntValue("PIKROVA_SOAK_FRAMES", &ok);
        return ok && n > 0 ? n : kSoakFrames;
    }();
    return frames;
}

bool WholeCheck(int k) {
    return k % kCheckEvery == 0 || k == SoakFrames() - 1;
}

// Empty when the stamp read from frame file k says k and, for the frames WholeCheck picks,
// PIL reads the file as picture k: the very pixels when lossless, else at least kLeastPsnr.
QString CheckContent(const QString& path, int k, int stamp, bool lossless) {
    if (stamp != k)
        return QStringLiteral("stamp %1").arg(stamp);
    if (!WholeCheck(k))
        return {};
    const PilPicture pil = PilRead(path);
    if (!pil.error.isEmpty())
        return QStringLiteral("PIL: ") + pil.error;
    const QByteArray expected = RgbBytes(SoakPicture(k));
    if (lossless)
        return pil.rgb == expected ? QString() : QStringLiteral("PIL reads other pixels");
    const double psnr = Psnr(pil.rgb, expected);
    return psnr >= kLeastPsnr ? QString() : QStringLiteral("PSNR %1 dB").arg(psnr);
}

uint32_t Le32(const char* at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(at[i]);
    return value;
}

// Empty when the BMP frame file holds picture k: its size and header, the stamp of its
// row through the stamp; every kCheckEvery frames also all pixels, as PIL reads them.
QString CheckBmpFrame(const QString& path, int k) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open");
    if (file.size() != kBmpFileBytes)
        return QStringLiteral("size %1").arg(file.size());
    const QByteArray header = file.read(kBmpHeaderBytes);
    const char* h = header.constData();
    if (header.size() != kBmpHeaderBytes || std::memcmp(h, "BM", 2) != 0 ||
        Le32(h + 2) != kBmpFileBytes || Le32(h + 10) != kBmpHeaderBytes || Le32(h + 14) != 40 ||
        Le32(h + 18) != kSoakPictureWidth || Le32(h + 22) != kSoakPictureHeight ||
        Le32(h + 26) != (24u << 16 | 1) || Le32(h + 30) != 0)
        return QStringLiteral("header %1").arg(QString::fromLatin1(header.toHex()));
    // Rows lie bottom-up.
    file.seek(kBmpHeaderBytes + qint64{kRowBytes} * (kSoakPictureHeight - 1 - kStampMiddleRow));
    const QByteArray row = file.read(kRowBytes);
    return CheckContent(path, k, ReadStamp(reinterpret_cast<const uchar*>(row.constData()), 3),
                        true);
}

// Empty when the JPEG frame file holds picture k: a whole JPEG of the full size whose
// stamp, decoded at 1/8 of the size, says k; every kCheckEvery frames also all pixels close
// to the picture's, as PIL reads them.
QString CheckJpegFrame(const QString& path, int k) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open");
    if (!file.seek(file.size() - 2) || file.read(2) != QByteArray("\xff\xd9", 2))
        return QStringLiteral("no end of image");
    file.close();
    QImageReader reader(path, "jpeg");
    if (reader.size() != QSize(kSoakPictureWidth, kSoakPictureHeight))
        return QStringLiteral("size %1x%2").arg(reader.size().width()).arg(reader.size().height());
    reader.setScaledSize(QSize(kSoakPictureWidth / 8, kSoakPictureHeight / 8));
    const QImage small = reader.read().convertToFormat(QImage::Format_RGB888);
    if (small.isNull())
        return QStringLiteral("does not decode: ") + reader.errorString();
    return CheckContent(path, k, ReadStamp(small.constScanLine(kStampMiddleRow / 8), 3, 8), false);
}

struct PacketCount {
    QString error;
    QString codec;
    int64_t frames = -1;   // the header's count
    int64_t packets = -1;  // the packets ffprobe read
};

PacketCount CountPackets(const QString& movie) {
    const ProgramResult r = RunProgram(
        "ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                    "stream=codec_name,nb_frames,nb_read_packets", "-of", "json", "--", movie});
    PacketCount count;
    if (!r.finished || r.exitCode != 0) {
        count.error = QString::fromUtf8(r.err);
        return count;
    }
    const QJsonObject stream =
        QJsonDocument::fromJson(r.out).object().value("streams").toArray().at(0).toObject();
    count.codec = stream.value("codec_name").toString();
    count.frames = stream.value("nb_frames").toString("-1").toLongLong();
    count.packets = stream.value("nb_read_packets").toString("-1").toLongLong();
    return count;
}

// Frame n of a movie at 30 frames per second, found by time (so that ffmpeg decodes only
// from the key frame before it), as packed RGB; empty where ffmpeg failed. ffmpeg starts
// with the frame whose time span holds the time asked for: a quarter into frame n's.
QByteArray DecodeFrameAt(const QString& movie, int n) {
    const double seconds = (n + 0.25) / 30;
    const ProgramResult r = RunProgram(
        "ffmpeg", {"-v", "error", "-nostdin", "-ss", QString::number(seconds, 'f', 6), "-i", movie,
                   "-map", "0:v:0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    const qsizetype frameBytes = qsizetype{kRowBytes} * kSoakPictureHeight;
    return r.finished && r.exitCode == 0 && r.out.size() == frameBytes ? r.out : QByteArray();
}

class RecordingSoak : public testing::TestWithParam<SoakOutput> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QTemporaryDir dir_;
};

TEST_P(RecordingSoak, EveryFrameArrivesOnceAndInOrder) {
    const SoakOutput& output = GetParam();
    const TOutputKind kind = OutputKindOf(output.fileName);
    LongRecording recording(dir_.path());
    ASSERT_TRUE(recording.Start(output)) << recording.Problems().join(u'\n').toStdString();

    for (int k = 0; k < SoakFrames(); ++k) {
        ASSERT_TRUE(recording.Record(k)) << "frame " << k;
        if (kind == okAvi)
            continue;
        const QString frame = recording.FrameFile(k);
        const QString fault = kind == okBmp ? CheckBmpFrame(frame, k) : CheckJpegFrame(frame, k);
        ASSERT_TRUE(fault.isEmpty()) << "frame " << k << ": " << fault.toStdString();
        ASSERT_TRUE(QFile::remove(frame)) << "frame " << k;
    }
    recording.End();
    EXPECT_TRUE(recording.Problems().isEmpty()) << recording.Problems().join(u'\n').toStdString();

    if (kind == okAvi) {
        const QString movie = recording.OutputFile();
        const PacketCount count = CountPackets(movie);
        ASSERT_TRUE(count.error.isEmpty()) << count.error.toStdString();
        EXPECT_EQ(count.codec.toStdString(), output.codecName);
        EXPECT_EQ(count.frames, SoakFrames());
        EXPECT_EQ(count.packets, SoakFrames());
        for (int n = 0; n < SoakFrames(); ++n) {
            if (!WholeCheck(n))
                continue;
            const QByteArray rgb = DecodeFrameAt(movie, n);
            ASSERT_FALSE(rgb.isEmpty()) << "frame " << n << " does not decode";
            EXPECT_EQ(ReadStamp(reinterpret_cast<const uchar*>(rgb.constData()) +
                                    qsizetype{kRowBytes} * kStampMiddleRow,
                                3),
                      n);
            EXPECT_GE(Psnr(rgb, RgbBytes(SoakPicture(n))), kLeastPsnr) << "frame " << n;
        }
        ASSERT_TRUE(QFile::remove(movie));
    }
    // Nothing else was written: no frame file of another number, no stray file.
    QStringList left = QDir(dir_.path()).entryList(QDir::Files);
    left.removeAll(QStringLiteral("pikrova.ini"));
    EXPECT_EQ(left, QStringList{});
}

// Pictures copied back to back into frames slower than the check interval, for a whole long
// recording: each check is due as soon as the frame before is written and finds a picture
// waiting, yet no check ever runs inside another (whose stack would grow with every frame),
// and every picture becomes its frame.
TEST(BackToBackSoak, SlowFramesWithAPictureAlwaysWaitingNeverNestTheChecks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SoakOutput& bmp = SoakOutputs()[2];
    ASSERT_EQ(OutputKindOf(bmp.fileName), okBmp);
    LongRecording recording(dir.path());
    const QSize frameSize(24, 16);
    ASSERT_TRUE(recording.Start(bmp, frameSize)) << recording.Problems().join(u'\n').toStdString();
    {
        BackToBack pictures(recording.Form(), [&](int k) {
            QImage picture(frameSize, QImage::Format_RGB32);
            picture.fill(qRgb(k % 256, k / 256 % 256, 90));
            return picture;
        });
        ASSERT_TRUE(pictures.Run(SoakFrames()));
        EXPECT_EQ(pictures.Deepest(), 1);
    }
    recording.End();
    EXPECT_TRUE(recording.Problems().isEmpty()) << recording.Problems().join(u'\n').toStdString();
    for (const int k : {0, SoakFrames() / 2, SoakFrames() - 1}) {
        const PilPicture pil = PilRead(recording.FrameFile(k));
        ASSERT_TRUE(pil.error.isEmpty()) << "frame " << k << ": " << pil.error.toStdString();
        EXPECT_EQ(static_cast<uint8_t>(pil.rgb.at(0)), k % 256) << "frame " << k;
        EXPECT_EQ(static_cast<uint8_t>(pil.rgb.at(1)), k / 256 % 256) << "frame " << k;
    }
}

}  // namespace

void PrintTo(const SoakOutput& output, std::ostream* out) {
    *out << output.name;
}

INSTANTIATE_TEST_SUITE_P(Outputs, RecordingSoak, testing::ValuesIn(SoakOutputs()),
                         [](const testing::TestParamInfo<SoakOutput>& info) {
                             return std::string(info.param.name);
                         });
