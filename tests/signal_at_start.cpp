// Preloaded into the capture tool, this sends it the signal numbered in
// $KELPFORGE_SIGNAL_AT_START while its libraries are being initialised: after
// the program's own first instruction, before its main and any thread of its.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace {

[[gnu::constructor]] void signal_at_start() {
  if (const char* number = std::getenv("KELPFORGE_SIGNAL_AT_START"))
    kill(getpid(), std::atoi(number));
}

}  // namespace
