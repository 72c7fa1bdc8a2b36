// vorlex-scan [OPTION]... [ROOT]...: one scan without a window.
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>

#include "cli/messages.h"
#include "cli/scan_command.h"
#include "cli/scan_options.h"

int main(int argc, char** argv) {
  // A closed stdout is an error to report with the exit status, not a
  // reason to die before the log is saved and stderr is written.
  std::signal(SIGPIPE, SIG_IGN);
  vorlex::SetUpMessages();
  vorlex::ScanCommand command;
  std::string error;
  if (!vorlex::ParseScanArguments(argc, argv, command, error)) {
    std::fprintf(stderr, "vorlex-scan: %s\n%s\n", error.c_str(), vorlex::TryHelpLine().c_str());
    return vorlex::kExitUsage;
  }
  if (command.help) {
    std::fputs(vorlex::ScanUsage().c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? vorlex::kExitScanned
                                                            : vorlex::kExitFailed;
  }
  if (command.version) {
    std::printf("vorlex-scan %s\n", VORLEX_VERSION);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? vorlex::kExitScanned
                                                            : vorlex::kExitFailed;
  }
  return vorlex::RunScanCommand(std::move(command), stdout, stderr);
}
