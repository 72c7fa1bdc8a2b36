/*
 * Turns vorlex-scan's command line into a ScanCommand and writes its --help text. kOptions is the
 * one table behind both. ParseScanArguments builds getopt_long's long and short lists from it,
 * maps each code it returns back to a table entry, and hands the value to Apply, which checks it
 * and sets the matching field. After the options, the remaining arguments become roots and the
 * rules that tie options together are checked. ScanUsage walks the same table section by section,
 * so an entry added there is both parsed and shown in --help.
 */
#include "cli/scan_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "model/option_values.h"
#include "model/shell_quote.h"

namespace vorlex {
namespace {

using enum OptionId;
using S = OptionSection;

// Each entry: id, long name, letter (0 for none), value placeholder (nullptr for an option without
// a value), section and help text. An entry's index fixes its getopt_long code (kLongCode plus the
// index), and --help lists entries in table order within each section.
constexpr ScanOption kOptions[] = {
    {kOutput, "output", 'o', "FILE", S::kOutput,
     N_("レポートを標準出力ではなく FILE に書く（全部\n"
        "書いてから置き換えるので、書きかけは残らない）")},
    {kFormat, "format", 0, "FORMAT", S::kOutput,
     N_("グループを text（レポート、既定）、csv（ファイル\n"
        "ごとに 1 行）、json（JSON Lines、グループごとに 1 個\n"
        "のオブジェクト）のどれかで書く")},
    {kPrint0, "print0", '0', nullptr, S::kOutput,
     N_("グループのファイルのパスだけを、それぞれ NUL\n"
        "バイトで終えて書く（xargs -0 用）")},
    {kSave, "save", 0, nullptr, S::kOutput,
     N_("レポートを ROOT にログファイルとしても保存する\n"
        "（ROOT は一つだけ）")},
    {kQuiet, "quiet", 'q', nullptr, S::kOutput,
     N_("総ファイル数、集計、深さの注記を書かない（警告と\n"
        "エラーは書く）")},
    {kIgnoreCase, "ignore-case", 'i', nullptr, S::kMatching,
     N_("大文字と小文字を区別しない（Unicode のケース\n"
        "フォールディングで比べる）")},
    {kNormalize, "normalize", 0, nullptr, S::kMatching,
     N_("Unicode の NFC 正規化で等しくなる名前を同じとみなす")},
    {kIgnoreExtension, "ignore-extension", 0, nullptr, S::kMatching,
     N_("名前の最後の .拡張子 を除いて比べる（.bashrc の\n"
        "先頭の . は除かない）")},
    {kSameSize, "same-size", 0, nullptr, S::kMatching,
     N_("サイズ（バイト数）も等しいファイルだけを同名とする")},
    {kIsolate, "isolate", 0, nullptr, S::kMatching,
     N_("二つ以上の ROOT にまたがるグループだけを書く")},
    {kContent, "content", 'c', nullptr, S::kMatching,
     N_("同じサイズの同名ファイルの中身を比べ、バイトまで\n"
        "同じもの（コピー）に印 [=1]、[=2]… を付ける")},
    {kCopiesOnly, "copies-only", 0, nullptr, S::kMatching,
     N_("コピーのあるファイルだけを書く（--content と\n"
        "いっしょに）")},
    {kTrash, "trash", 0, nullptr, S::kActions,
     N_("コピーのうち残す一つのほかを、そのファイル\n"
        "システムのごみ箱に移す（--content といっしょに）")},
    {kLink, "link", 0, nullptr, S::kActions,
     N_("コピーのうち残す一つのほかを、残すものへの\n"
        "ハードリンクに置き換える（--content といっしょに）")},
    {kKeep, "keep", 0, "RULE", S::kActions,
     N_("各コピークラスで残すもの: first（レポートで\n"
        "最初、既定）、newest（最新）、oldest（最古）")},
    {kKeepUnder, "keep-under", 0, "DIR", S::kActions,
     N_("DIR の下のファイルは変えず、残すものに選ぶ\n"
        "（何度でも指定できる）")},
    {kDryRun, "dry-run", 'n', nullptr, S::kActions,
     N_("何をするかを書くだけで、何も変えない")},
    {kMinSize, "min-size", 0, "SIZE", S::kSelection,
     N_("SIZE バイトより小さいファイルを除く（K、M、G を\n"
        "付けると 1024、1024^2、1024^3 倍）")},
    {kExclude, "exclude", 'E', "GLOB", S::kSelection,
     N_("名前が GLOB に合うものを除き、そのようなフォルダ\n"
        "には入らない（何度でも指定できる）")},
    {kDepth, "depth", 'd', "N", S::kSelection,
     N_("ROOT から N 階層下まで歩く（既定 9、0 は ROOT\n"
        "直下のファイルだけ）")},
    {kHidden, "hidden", 'H', nullptr, S::kSelection,
     N_("隠しフォルダ（名前が . で始まるもの）にも入る")},
    {kThreads, "threads", 'j', "N", S::kProgram,
     N_("N 個のスレッドで歩く（既定はコアごとに一つ、\n"
        "多くて 8）")},
    {kHelp, "help", 'h', nullptr, S::kProgram, N_("この説明を表示して終わる")},
    {kVersion, "version", 'V', nullptr, S::kProgram, N_("バージョンを表示して終わる")},
};

// getopt_long's code of a long option: above every letter, so that the two
// forms of one option tell apart where they were written.
constexpr int kLongCode = 256;

// Unsigned targets reject a leading '-' or '+', and leading spaces, through from_chars itself.
template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be a number: "8x" stops early and fails on `end`, and a value too big for
  // Number fails on `ec`.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Only the exact lowercase names; Print0 is chosen by --print0 alone.
std::optional<ReportFormat> FormatNamed(std::string_view name) {
  if (name == "text") return ReportFormat::Text;
  if (name == "csv") return ReportFormat::Csv;
  if (name == "json") return ReportFormat::Json;
  return std::nullopt;
}

// Takes one option's value into `command`; false with `error` set when the
// value will not do. `written` is the option as given ("-d", "--depth").
bool Apply(const ScanOption& entry, const std::string& written, std::string_view value,
           ScanCommand& command, std::string& error) {
  ScanRequest& request = command.request;
  // Quoted once here for whichever error message below needs the value.
  const std::string quoted = ShellQuoted(value);
  switch (entry.id) {
    case kOutput:
      // An empty name would mean standard output to the writer, silently.
      if (value.empty()) {
        error = Format(Tr("%s にはファイルの名前が必要です"), written.c_str());
        return false;
      }
      command.output = std::string(value);
      break;
    case kFormat:
      if (const std::optional<ReportFormat> format = FormatNamed(value)) {
        command.format = *format;
        break;
      }
      error = Format(Tr("%s に %s は使えません（text、csv、json のどれか）"), written.c_str(),
                     quoted.c_str());
      return false;
    // --print0 and --format both set the format, so whichever comes later on the command line
    // wins.
    case kPrint0: command.format = ReportFormat::Print0; break;
    case kSave: command.save = true; break;
    case kQuiet: command.quiet = true; break;
    case kIgnoreCase: request.Match.IgnoreCase = true; break;
    case kNormalize: request.Match.Normalize = true; break;
    case kIgnoreExtension: request.Match.IgnoreExtension = true; break;
    case kSameSize: request.Match.SameSize = true; break;
    case kIsolate: request.Isolate = true; break;
    case kContent: request.Content = true; break;
    case kCopiesOnly: request.CopiesOnly = true; break;
    // Repeating the same one is accepted; --trash and --link together fail in either order.
    case kTrash:
    case kLink: {
      const ActionKind kind = entry.id == kTrash ? ActionKind::Trash : ActionKind::Link;
      if (command.action && *command.action != kind) {
        error = Tr("--trash と --link はいっしょに使えません");
        return false;
      }
      command.action = kind;
      break;
    }
    case kKeep:
      if (value == "first") {
        command.keep.rule = KeepRule::First;
      } else if (value == "newest") {
        command.keep.rule = KeepRule::Newest;
      } else if (value == "oldest") {
        command.keep.rule = KeepRule::Oldest;
      } else {
        error = Format(Tr("%s に %s は使えません（first、newest、oldest のどれか）"),
                       written.c_str(), quoted.c_str());
        return false;
      }
      break;
    // Each --keep-under adds a folder; they are kept as written here.
    case kKeepUnder: command.keep.reference.emplace_back(value); break;
    case kDryRun: command.dry_run = true; break;
    case kMinSize:
      // One wording for every fault: the value is quoted, and the grammar
      // is short enough to say whole.
      if (const ParsedSize size = ParseSize(value); size.ok()) {
        request.MinSize = size.bytes;
        break;
      }
      error = Format(Tr("%s に %s は使えません（バイト数か、K、M、G を付けた数）"),
                     written.c_str(), quoted.c_str());
      return false;
    // Each --exclude adds a pattern.
    case kExclude: request.Exclude.emplace_back(value); break;
    case kDepth:
      // ParseDepth decides the accepted range; the message names its two ends.
      if (const std::optional<int> depth = ParseDepth(value)) {
        request.Depth = *depth;
        break;
      }
      error = Format(Tr("%s に %s は使えません（%d から %d までの数）"), written.c_str(),
                     quoted.c_str(), kShallowestDepth, kDeepestDepth);
      return false;
    case kHidden: request.Hidden = true; break;
    case kThreads: {
      unsigned threads = 0;
      // "0", "65" and "-1" are all rejected.
      if (ParseNumber(value, threads) && threads >= 1 && threads <= 64) {
        request.Threads = threads;
        break;
      }
      error = Format(Tr("%s に %s は使えません（1 から 64 までの数）"), written.c_str(),
                     quoted.c_str());
      return false;
    }
    case kHelp: command.help = true; break;
    case kVersion: command.version = true; break;
  }
  return true;
}

// What was wrong with `arg`, a long option getopt_long did not know: a
// prefix of several names, or of none.
std::string UnknownLongOption(std::string_view arg) {
  // `arg` starts with "--"; the name runs up to '=' or the end, so "--de=3" gives "de". Without
  // '=', find gives npos, and the huge length makes substr take the rest.
  const std::string_view name = arg.substr(2, arg.find('=') - 2);
  std::string matches;
  for (const ScanOption& entry : kOptions) {
    // An empty name ("--=x") matches no entry and is reported as unknown.
    if (!name.empty() && std::string_view(entry.name).starts_with(name)) {
      if (!matches.empty()) matches += ", ";
      matches += "--";
      matches += entry.name;
    }
  }
  // A comma means at least two matches: "--d" lists "--dry-run, --depth" in table order.
  if (matches.find(',') != std::string::npos) {
    return Format(Tr("オプション %s はあいまいです（%s のどれか）"), ShellQuoted(arg).c_str(),
                  matches.c_str());
  }
  return Format(Tr("%s というオプションはありません"), ShellQuoted(arg).c_str());
}

// The heading of a part of --help.
const char* Heading(OptionSection section) {
  // One case for each section; the trailing return only quiets the compiler.
  switch (section) {
    case S::kOutput: return Tr("出力:");
    case S::kMatching: return Tr("照合（どの出力でも、各ファイルは自分の名前で示されます）:");
    case S::kActions: return Tr("コピーの処理（--content といっしょに。何も付けなければ何も変えません）:");
    case S::kSelection: return Tr("選択:");
    case S::kProgram: return Tr("その他:");
  }
  return "";
}

}  // namespace

// A view of the table, so other code can read the options without copying them.
std::span<const ScanOption> ScanOptions() { return kOptions; }

bool ParseScanArguments(int argc, const char* const* argv, ScanCommand& command,
                        std::string& error) {
  std::vector<option> longs;
  // Starting the short list with ':' makes getopt_long return ':' for a missing value instead of
  // '?'.
  std::string shorts = ":";  // ':' for a missing value, told apart from '?'
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const ScanOption& entry = kOptions[i];
    // With no flag pointer, getopt_long returns the val field, so the returned code names the
    // entry by its index.
    longs.push_back({entry.name, entry.value != nullptr ? required_argument : no_argument, nullptr,
                     kLongCode + static_cast<int>(i)});
    if (entry.letter != 0) {
      shorts += entry.letter;
      // A letter that takes a value gets a colon, e.g. "o:", so both "-o FILE" and "-oFILE" work.
      if (entry.value != nullptr) shorts += ':';
    }
  }
  // getopt_long needs an all-zero entry to end the list.
  longs.push_back({nullptr, 0, nullptr, 0});
  auto option_of_letter = [](int letter) -> const ScanOption* {
    for (const ScanOption& entry : kOptions) {
      if (entry.letter == letter) return &entry;
    }
    return nullptr;
  };
  // getopt_long moves the ROOTs behind the options in the array it is
  // given (never the strings), so it gets a copy.
  std::vector<char*> args;
  // getopt_long reorders these pointers, never the strings, so casting away const is only needed
  // for its signature.
  for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
  args.push_back(nullptr);

  // In glibc, optind 0 resets its internal state, so a second call parses afresh.
  optind = 0;  // glibc: start over, as for a new argv
  opterr = 0;  // the messages are ours
  for (;;) {
    const int code = getopt_long(argc, args.data(), shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      // optopt is a long code for a long option with a value fault, a letter for a short one, and
      // 0 for an unknown or ambiguous long name.
      const int which = optopt;
      // For a long option, ':' means a missing value and '?' means a value given to an option that
      // takes none ("--hidden=1").
      if (which >= kLongCode) {
        const std::string name = std::string("--") + kOptions[which - kLongCode].name;
        error = code == ':' ? Format(Tr("%s には値が必要です"), name.c_str())
                            : Format(Tr("%s は値を取りません"), name.c_str());
      } else if (which != 0) {
        const std::string name = {'-', static_cast<char>(which)};
        error = code == ':' ? Format(Tr("%s には値が必要です"), name.c_str())
                            : Format(Tr("%s というオプションはありません"),
                                     ShellQuoted(name).c_str());
      } else {
        // optind has already moved past the failing argument, so the one before it is the one that
        // failed.
        error = UnknownLongOption(args[static_cast<std::size_t>(optind) - 1]);
      }
      return false;
    }
    const bool long_form = code >= kLongCode;
    const ScanOption* entry = long_form ? &kOptions[code - kLongCode] : option_of_letter(code);
    if (entry == nullptr) continue;  // none: every letter has an entry
    const std::string written =
        long_form ? std::string("--") + entry->name : std::string{'-', entry->letter};
    // Options without a value get "", which no Apply case without a value reads.
    if (!Apply(*entry, written, optarg != nullptr ? optarg : "", command, error)) return false;
  }
  ScanRequest& request = command.request;
  // getopt_long has moved every non-option, and everything after "--", to the end, so the
  // arguments from optind on are the roots.
  for (int i = optind; i < argc; ++i) request.Roots.push_back({args[static_cast<std::size_t>(i)], {}});
  // --help and --version skip the checks below, so "--help --save a b" still prints the help.
  if (command.help || command.version) return true;
  if (command.save && request.Roots.size() > 1) {
    error = Tr("--save に渡せる ROOT は一つだけです");
    return false;
  }
  if (request.CopiesOnly && !request.Content) {
    error = Tr("--copies-only には --content が必要です");
    return false;
  }
  // "--keep=first" alone does not count as keeping, so it is accepted without --trash or --link.
  const bool keeping = command.keep.rule != KeepRule::First || !command.keep.reference.empty();
  if (!command.action && (command.dry_run || keeping)) {
    error = Format(Tr("%s は --trash か --link といっしょに使います"),
                   command.dry_run ? "--dry-run" : (keeping && command.keep.reference.empty() ? "--keep" : "--keep-under"));
    return false;
  }
  if (command.action && !request.Content) {
    error = Format(Tr("%s には --content が必要です"),
                   *command.action == ActionKind::Trash ? "--trash" : "--link");
    return false;
  }
  // Counts the roots as given: none means "." later, so --isolate needs at least two explicit
  // roots.
  if (request.Isolate && request.Roots.size() < 2) {
    error = Tr("--isolate には二つ以上の ROOT が必要です");
    return false;
  }
  return true;
}

std::string TryHelpLine() { return Tr("詳しくは 'vorlex-scan --help' を実行してください。"); }

std::string ScanUsage() {
  // The descriptions start at one column; each of their lines after the
  // first is indented to it.
  constexpr std::size_t kColumn = 26;
  // Each part goes through Tr as a whole paragraph, so a translation can reflow it.
  std::string text = Tr("使い方: vorlex-scan [オプション]... [ROOT]...\n");
  text += Tr(
      "ROOT から 9 階層下までを歩いて名前がまったく同じファイルを探し、番号を\n"
      "付けたグループを標準出力に書きます。ROOT を省くと . (カレントディレクトリ)\n"
      "を調べます。複数の ROOT はそれぞれを一つのドライブとして歩き、まとめて\n"
      "グループにするので、ドライブどうしを比べられます。\n"
      "\n"
      "標準エラー出力には総ファイル数とグループの集計を書きます。--save を付けると、\n"
      "レポートを ROOT/Vorlex/VX<日付><時刻>.log にも保存し、そのパスを書きます。\n"
      "長いオプションの値は = のあとにも空白のあとにも書けます (--depth=2、--depth 2)。\n");
  for (OptionSection section :
       {S::kOutput, S::kMatching, S::kActions, S::kSelection, S::kProgram}) {
    text += "\n";
    text += Heading(section);
    text += "\n";
    for (const ScanOption& entry : kOptions) {
      if (entry.section != section) continue;
      // "  -o, " and the six spaces are both six wide, so long names line up whether or not there
      // is a letter.
      std::string left = entry.letter != 0 ? std::string("  -") + entry.letter + ", " : "      ";
      left += "--";
      left += entry.name;
      if (entry.value != nullptr) {
        left += "=";
        left += entry.value;
      }
      // Pads to column 26 with at least two spaces: "  -o, --output=FILE" is 19 wide and gets 7
      // spaces, while "      --ignore-extension" is 24 and gets 2.
      left.resize(std::max(left.size() + 2, kColumn), ' ');
      text += left;
      // Each line feed inside a help text is followed by 26 spaces, so the continuation lines line
      // up under the first.
      for (const char c : std::string_view(Tr(entry.help))) {
        text += c;
        if (c == '\n') text.append(kColumn, ' ');
      }
      text += "\n";
    }
    // This note goes only under the matching section, after its options.
    if (section == S::kMatching) {
      text += Tr("UTF-8 として正しくない名前は、どのモードでもバイトどうしで比べます。\n");
    }
  }
  text += "\n";
  text += Tr(
      "ROOT の下の読めないフォルダは飛ばして歩き続けます。それぞれを集計のあとに\n"
      "標準エラー出力の警告で示し、終了ステータスは 0 のままです。\n"
      "\n"
      "終了ステータス: 0 は調べ終えたとき、1 はログの保存かレポートの出力に失敗\n"
      "したとき（レポートはそれでも書き、ログも保存します）か、--trash や --link で\n"
      "規則のほかの理由でそのままにしたファイルがあったとき、2 は使い方の誤りか、\n"
      "ROOT が読めるディレクトリでないとき。\n");
  return text;
}

}  // namespace vorlex
