#ifndef TESRAK_TOOLS_COMMANDLINE_H
#define TESRAK_TOOLS_COMMANDLINE_H

#include <string>

namespace Tesrak::tools {

// The command as a shell would take it back: arguments quoted where needed.
std::string command_line(int argc, const char* const* argv);

// The error of the first empty argument ("--tracks: the value is empty"),
// or "" when there is none. Checked before CLI11 parses: its parser loops
// forever on an empty argument followed by another.
std::string empty_argument(int argc, const char* const* argv);

// "tesrak-generate: error: <message>" on one line (line breaks in the
// message become spaces) on standard error.
void print_error(const char* program, const std::string& message);

} // namespace Tesrak::tools

#endif
