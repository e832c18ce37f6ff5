#ifndef TESRAK_TOOLS_STOPSIGNALS_H
#define TESRAK_TOOLS_STOPSIGNALS_H

#include <sys/types.h>

#include <string>

namespace Tesrak::tools {

// SIGINT, SIGTERM and SIGHUP ask the program to stop: the first sets a flag
// that the work loops poll between blocks, so the program can remove its
// temporary file and say why it stopped. A second signal removes the
// registered temporary file at once and ends the process (one that comes
// before a file is registered does so when it is). SIGPIPE is
// ignored: a closed standard error never ends the program unprepared.
void install_stop_handlers();
bool stop_requested();
// The signal that asked to stop (0: none).
int stop_signal();
// The file a second signal removes, and `also` another (the segments
// file beside a track file); "" for none.
void set_emergency_removal(const std::string& path, const std::string& also = "");
// Before the program creates any file (a merge checking its shards): a
// second signal ends it at once, with nothing to remove. Cleared by the
// caller just before the output is created.
void set_nothing_to_remove(bool nothing);

// Delivers SIGTERM to this process when the thread that started it ends
// (Linux's parent-death signal; the kernel sends it again each time a dying
// parent's next thread takes the child over, so a job often gets it more
// than once, as a second signal): a worker killed with its jobs running leaves
// them to stop and clean up. `parent` is getppid() taken first thing in
// main: a parent that ended since then (before the signal was asked for) is
// seen too, at once.
void stop_with_parent(pid_t parent);

// Exit status of a program stopped by `signal`: 128 + its number, as shells report.
inline int stopped_exit_status(int signal) { return 128 + signal; }

} // namespace Tesrak::tools

#endif
