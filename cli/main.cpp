// vorlex-scan [--save] [ROOT]: one scan without a window.
#include <csignal>
#include <cstdio>
#include <string>

#include "cli/scan_command.h"

int main(int argc, char** argv) {
  // A closed stdout is an error to report with the exit status, not a
  // reason to die before the log is saved and stderr is written.
  std::signal(SIGPIPE, SIG_IGN);
  vorlex::ScanOptions options;
  std::string error;
  if (!vorlex::ParseScanArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "vorlex-scan: %s\n%s", error.c_str(), vorlex::ScanUsage());
    return vorlex::kExitUsage;
  }
  if (options.help) {
    std::fputs(vorlex::ScanUsage(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? vorlex::kExitScanned
                                                            : vorlex::kExitFailed;
  }
  if (options.version) {
    std::printf("vorlex-scan %s\n", VORLEX_VERSION);
    return vorlex::kExitScanned;
  }
  return vorlex::RunScanCommand(options, stdout, stderr);
}
