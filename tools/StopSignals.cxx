#include "StopSignals.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace Tesrak::tools {

namespace {

volatile sig_atomic_t gSignal = 0;
// A second signal that came before the temporary file was registered: the
// file may already exist, so the hurry waits for its name.
volatile sig_atomic_t gHurry = 0;
// The path is copied into a fixed buffer: the handler may only use
// async-signal-safe calls (unlink, _exit), no allocation.
char gRemoval[4096] = {};
char gAlsoRemoval[4096] = {}; // a second file of the output, "" for none
volatile sig_atomic_t gRemovalSet = 0;
volatile sig_atomic_t gNothingToRemove = 0;

extern "C" void on_stop_signal(int signo)
{
   if (gSignal != 0) {
      if (gNothingToRemove) ::_exit(128 + signo);
      if (!gRemovalSet) {
         gHurry = signo;
         return;
      }
      ::unlink(gRemoval);
      if (gAlsoRemoval[0]) ::unlink(gAlsoRemoval);
      ::_exit(128 + signo);
   }
   gSignal = signo;
}

} // namespace

void install_stop_handlers()
{
   struct sigaction sa {};
   sa.sa_handler = on_stop_signal;
   sigemptyset(&sa.sa_mask);
   sa.sa_flags = 0; // no SA_RESTART: blocking calls return early and the flag is seen sooner
   for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &sa, nullptr);
   // A job runner that dies takes the reading end of our standard error with
   // it; SIGPIPE's default action would then end the program on its next
   // message, before it could remove its temporary file. Ignored, a write to
   // the closed pipe just fails.
   ::signal(SIGPIPE, SIG_IGN);
}

void stop_with_parent(pid_t parent)
{
   ::prctl(PR_SET_PDEATHSIG, SIGTERM);
   if (::getppid() != parent) ::raise(SIGTERM); // the parent ended before the call
}

bool stop_requested() { return gSignal != 0; }
int stop_signal() { return gSignal; }

void set_emergency_removal(const std::string& path, const std::string& also)
{
   gRemovalSet = 0;
   if (path.empty() || path.size() >= sizeof gRemoval) return;
   std::memcpy(gRemoval, path.c_str(), path.size() + 1);
   gAlsoRemoval[0] = '\0';
   if (also.size() < sizeof gAlsoRemoval) std::memcpy(gAlsoRemoval, also.c_str(), also.size() + 1);
   gRemovalSet = 1;
   // A second signal from now on removes the files itself; one that came
   // before is served here.
   if (gHurry != 0) {
      ::unlink(gRemoval);
      if (gAlsoRemoval[0]) ::unlink(gAlsoRemoval);
      ::_exit(128 + gHurry);
   }
}

void set_nothing_to_remove(bool nothing) { gNothingToRemove = nothing ? 1 : 0; }

} // namespace Tesrak::tools
