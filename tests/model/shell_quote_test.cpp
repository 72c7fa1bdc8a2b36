// Names quoted for a message on a terminal: the forms GNU ls gives them
// (--quoting-style=shell-escape-always), and names that must not reach a
// terminal raw even where ls lets them through.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/shell_quote.h"

namespace vorlex::test {
namespace {

struct QuoteCase {
  std::string name;
  std::string quoted;
  // ls quotes it the same (a file can have the name, and ls agrees).
  bool as_ls;
};

const std::vector<QuoteCase>& QuoteCases() {
  static const std::vector<QuoteCase> cases = {
      {"plain.txt", "'plain.txt'", true},
      {"a b", "'a b'", true},
      {"-rf", "'-rf'", true},
      {"~x", "'~x'", true},
      {"$HOME `id` *", "'$HOME `id` *'", true},
      {"a\\b", "'a\\b'", true},
      {"", "''", false},
      // A single quote alone goes between double quotes; with anything the
      // shell reads there, between single quotes as '\''.
      {"it's", "\"it's\"", true},
      {"it's café", "\"it's café\"", true},
      {"'", "\"'\"", true},
      {"it's!", "'it'\\''s!'", true},
      {"it's $x", "'it'\\''s $x'", true},
      // Control bytes: C escapes, else octal; a run of them in one $'...'.
      {"a\nb", "'a'$'\\n''b'", true},
      {"\n", "''$'\\n'", true},
      {"a\n", "'a'$'\\n'", true},
      {"\n\t", "''$'\\n\\t'", true},
      {"\x1b[31mred", "''$'\\033''[31mred'", true},
      {"a\tb\x01", "'a'$'\\t''b'$'\\001'", true},
      {"\r\a\b\f\v", "''$'\\r\\a\\b\\f\\v'", true},
      {"x\x7f", "'x'$'\\177'", true},
      // Not UTF-8: each bad byte in octal.
      {"\xff", "''$'\\377'", true},
      {"\xff'", "''$'\\377'\\'''", true},
      {"\xc0\xaf", "''$'\\300\\257'", true},          // overlong "/"
      {"\xed\xa0\x80", "''$'\\355\\240\\200'", true},  // a surrogate
      {"\xe2\x80" "a", "''$'\\342\\200''a'", true},     // cut short
      {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'", true},  // beyond U+10FFFF
      // Valid UTF-8 stays as it is.
      {"café", "'café'", true},
      {"写真 2017.jpg", "'写真 2017.jpg'", true},
      {"\xf0\x9f\x93\xb7", "'\xf0\x9f\x93\xb7'", true},
      // C1 controls (CSI drives a terminal as ESC [ does), line separators.
      {"\xc2\x9b" "31m", "''$'\\302\\233''31m'", true},
      {"\xc2\x85", "''$'\\302\\205'", true},
      {"a\u2028b", "'a'$'\\342\\200\\250''b'", true},
      // Bidirectional formatting characters, which ls leaves raw: they
      // make "invoice<RLO>fdp.exe" read "invoiceexe.pdf".
      {"invoice\u202efdp.exe", "'invoice'$'\\342\\200\\256''fdp.exe'", false},
      {"\u061c", "''$'\\330\\234'", false},
      {"a\u200e\u200f", "'a'$'\\342\\200\\216\\342\\200\\217'", false},
      {"\u202a\u202d", "''$'\\342\\200\\252\\342\\200\\255'", false},
      {"\u2066x\u2069", "''$'\\342\\201\\246''x'$'\\342\\201\\251'", false},
      {"it's\u202e", "'it'\\''s'$'\\342\\200\\256'", false},
      // ls writes a needless '' in front of this one.
      {"it's\n", "'it'\\''s'$'\\n'", false},
  };
  return cases;
}

// Runs `argv` in `dir` under LC_ALL=C.UTF-8; returns its stdout.
std::string Capture(const std::vector<std::string>& argv, const std::string& dir = ".") {
  int fds[2];
  if (pipe(fds) != 0) return "<no pipe>";
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(ShellQuoted, QuotesEachHostileName) {
  for (const QuoteCase& c : QuoteCases()) {
    EXPECT_EQ(ShellQuoted(c.name), c.quoted) << c.quoted;
  }
}

// Each quoted form is one shell word that gives the name back, byte for
// byte.
TEST(ShellQuoted, TheShellReadsTheNameBack) {
  for (const QuoteCase& c : QuoteCases()) {
    EXPECT_EQ(Capture({"bash", "-c", "printf %s " + ShellQuoted(c.name)}), c.name) << c.quoted;
  }
}

// Where ls lets nothing through that could drive a terminal, its quoting
// and ours are the same.
TEST(ShellQuoted, AgreesWithGnuLs) {
  char dir[] = "/tmp/vorlex-quote-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const QuoteCase& c : QuoteCases()) {
    if (!c.as_ls) continue;
    const std::string path = std::string(dir) + "/" + c.name;
    ASSERT_EQ(Capture({"touch", "--", path}), "") << c.quoted;
    EXPECT_EQ(Capture({"ls", "--quoting-style=shell-escape-always", "-d", "--", c.name}, dir),
              c.quoted + "\n");
    std::filesystem::remove(path);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorlex::test
