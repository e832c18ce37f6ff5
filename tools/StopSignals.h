#ifndef TESRAK_TOOLS_STOPSIGNALS_H
#define TESRAK_TOOLS_STOPSIGNALS_H

#include <string>

namespace Tesrak::tools {

// SIGINT, SIGTERM and SIGHUP ask the program to stop: the first sets a flag
// that the work loops poll between blocks, so the program can remove its
// temporary file and say why it stopped. A second signal removes the
// registered temporary file at once and ends the process.
void install_stop_handlers();
bool stop_requested();
// The signal that asked to stop (0: none).
int stop_signal();
// The file a second signal removes; "" for none.
void set_emergency_removal(const std::string& path);

// Delivers SIGTERM to this process when the thread that started it ends
// (Linux's parent-death signal; also when it ends during this call): a
// worker killed with its jobs running leaves them to stop and clean up.
void stop_with_parent();

// Exit status of a program stopped by `signal`: 128 + its number, as shells report.
inline int stopped_exit_status(int signal) { return 128 + signal; }

} // namespace Tesrak::tools

#endif
