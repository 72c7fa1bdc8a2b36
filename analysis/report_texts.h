// The report's own texts, UTF-8, byte for byte as they are shown, saved and
// printed. They never depend on the locale: logs and scripts rely on them.
#pragma once

#include <string_view>

namespace vorlex::texts {

// The file total: this text, then the number of files.
inline constexpr std::string_view kFileTotal = "総ファイル数＝";

// The report when no two files share a name.
inline constexpr std::string_view kNoSameName = "同名のファイルはありません。";

// The summary: these pieces with the three numbers between them.
inline constexpr std::string_view kSummaryGroups = "同名ファイル＝";
inline constexpr std::string_view kSummaryFiles = "組　　そのファイル数＝";
inline constexpr std::string_view kSummarySize = "    その合計サイズ＝";
inline constexpr std::string_view kSummaryUnit = " KB";

// When contents are compared: the line of the copy totals, these pieces
// with the two numbers between them.
inline constexpr std::string_view kCopySummaryFiles = "コピーのあるファイル＝";
inline constexpr std::string_view kCopySummaryFreed = "    一つずつ残して空くサイズ＝";

// The end of a member line of copy class N: " [=N]".
inline constexpr std::string_view kCopyMarkOpen = " [=";
inline constexpr char kCopyMarkClose = ']';

// Between a group member's name and its entry line.
inline constexpr std::string_view kGroupLineGap = "       ";

}  // namespace vorlex::texts
