/*
 * Joins program arguments into one line quoted for a POSIX shell, finds the first empty argument,
 * and prints an error as a single line on stderr.
 */
#include "CommandLine.h"

#include <cstdio>

namespace Tesrak::tools {

namespace {

std::string quoted(const std::string& arg)
{
   if (!arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.,/:=+@%") ==
                          std::string::npos)
      return arg;
   std::string q = "'";
   // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
   // and reopens them: it's becomes 'it'\''s'.
   for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
   return q + "'";
}

} // namespace

std::string command_line(int argc, const char* const* argv)
{
   std::string s;
   for (int i = 0; i < argc; ++i) {
      if (i) s += ' ';
      s += quoted(argv[i]);
   }
   return s;
}

std::string empty_argument(int argc, const char* const* argv)
{
   for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '\0') continue;
      const std::string before = i > 1 ? argv[i - 1] : "";
      // An option just before the empty argument is named in the message; after a lone - or --a=b
      // the argument's position is given instead.
      if (before.size() > 1 && before[0] == '-' && before.find('=') == std::string::npos)
         return before + ": the value is empty";
      return "argument " + std::to_string(i) + " is empty";
   }
   return {};
}

void print_error(const char* program, const std::string& message)
{
   std::string line = message;
   for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
   while (!line.empty() && line.back() == ' ') line.pop_back();
   std::fprintf(stderr, "%s: error: %s\n", program, line.c_str());
}

} // namespace Tesrak::tools
