#pragma once

#include <string>

class QImage;

// Writes a 24-bit frame (Format_BGR888, as MakeDib24 makes it) as an uncompressed Windows
// bitmap file: the 14-byte file header and the 40-byte info header (54 bytes, no colour
// table), then the rows bottom-up, each row's blue-green-red pixels followed by zero bytes
// up to a multiple of 4 bytes. The file is created, or an existing one overwritten.
// Throws Error:
//   "ファイル <name> を作成できません" when the file cannot be created or opened for
//     writing (nothing is written then);
//   "ストリームへの書き込みエラー" when a write or the closing fails (a full disk); the
//     file is removed then, so no truncated frame is left behind;
//   "フレーム <w>x<h> は BMP ファイルに収まりません" when the file would pass the 4 GiB
//     that its 32-bit size field can state (nothing is written then).
// std::invalid_argument when the frame is not Format_BGR888.
void WriteBmpFile(const std::string& fileName, const QImage& frame);
