// The window's own texts, UTF-8, byte for byte as the user sees them.
#pragma once

#include <string_view>

namespace vorlex::texts {

inline constexpr std::string_view kWindowTitle = "Vorlex２";
inline constexpr std::string_view kStartButton = "スタート(&S)";
inline constexpr std::string_view kCloseButton = "閉じる(&C)";
inline constexpr std::string_view kSaveButton = "保存(&L)";

// The message when a save fails; the log's path and the system's reason
// follow on lines of their own.
inline constexpr std::string_view kSaveFailed = "ログファイルを保存できませんでした。";

// The error report when the drive's root cannot be listed; the root's path
// and the system's reason follow on lines of their own.
inline constexpr std::string_view kRootUnreadable = "ドライブを読み取れませんでした";

}  // namespace vorlex::texts
