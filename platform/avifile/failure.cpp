/*
 * Turns an FFmpeg error code, or an errno wrapped in AVERROR, into the text shown to the user as
 * the cause.
 */
#include "platform/avifile/failure.h"

#include <cerrno>

#include "platform/avifile/av_handles.h"

std::string CauseOfAvError(int averror) {
    // The labels are negated errno values, EACCES (13) being -13, so a bare positive errno matches
    // none of them and ends in the default.
    switch (averror) {
        case AVERROR(EACCES):
        case AVERROR(EPERM):
            return "書き込む権限がありません";
        case AVERROR(ENOENT):
        case AVERROR(ENOTDIR):
            return "フォルダーがありません";
        case AVERROR(EISDIR):
            return "同じ名前のフォルダーがあります";
        case AVERROR(EROFS):
            return "読み取り専用の場所です";
        case AVERROR(ENOSPC):
            return "ディスクの空き容量が足りません";
        case AVERROR(EDQUOT):
            return "ディスクの使用量が上限に達しました";
        case AVERROR(EFBIG):
            return "ファイルが大きすぎます";
        case AVERROR(ENAMETOOLONG):
            return "ファイル名が長すぎます";
        case AVERROR(EIO):
            return "ディスクの入出力エラーです";
        case AVERROR(ENOMEM):
            return "メモリが足りません";
        default:
            return "FFmpeg: " + AvErrorText(averror);
    }
}
