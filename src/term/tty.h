// Whether the program talks to a terminal, and the output handle printers
// are given so that they never assume where their text goes.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace term {

// Whether `fd` is a terminal.
bool IsTerminal(int fd);

// Whether standard output, standard error is a terminal; asked of the system
// once per process.
bool StdoutIsTerminal();
bool StderrIsTerminal();

// Text that came from the service, placed in an error message (ambiguity
// lists, candidate names). Errors are printed on standard error, so that is
// the stream whose terminal is protected, wherever standard output goes.
std::string ErrorText(std::string_view text);

// Where a printer writes, and whether that is a terminal (which decides
// whether text from elsewhere passes the terminal-safe filter).
struct Output {
  std::ostream& stream;
  bool terminal = false;
};

}  // namespace term
