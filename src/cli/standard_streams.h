// The process's standard output and error. Text the parser prints itself
// (help, version, its error reports) goes straight to the C library's
// stdout and stderr; the C++ streams over them, which handlers write to,
// are built on first use. Building any C++ stream sets up the standard
// locale and its facets, most of the start-up of a run that only prints
// its help or version.
#pragma once

#include <iosfwd>
#include <string_view>

namespace cli {

// Keeps descriptors 0, 1 and 2 taken for the whole run; called first thing.
// A launcher may start the program with one of them closed, and the next
// file or socket opened would get its number: the table meant for standard
// output would go into a connection to the service. A closed one gets
// /dev/null, opened the other way round (standard input for writing,
// standard output and error for reading), so it stays as unusable as it
// was: a write to standard output fails and the run says so and fails, a
// read from standard input fails, for a program started with these streams
// as much as for this one. Three system calls when nothing is closed.
void HoldStandardDescriptors();

// Streams over stdout and stderr that write through the C library's own
// buffers, so their text and text written directly keep their order. Like
// std::cerr, the error stream flushes standard output before each write,
// and itself after each.
std::ostream& StandardOutput();
std::ostream& StandardError();

// Whether `stream` is one of the above (without building them).
bool IsStandardOutput(const std::ostream& stream);
bool IsStandardError(const std::ostream& stream);

void WriteStandardOutput(std::string_view text);
// Flushes standard output first, as writing to StandardError() does.
void WriteStandardError(std::string_view text);

// Flushes standard output; false when anything written to it was lost (a
// full disk, a closed descriptor).
bool FlushStandardOutput();

// Whether standard output is a pipe or socket whose reader has closed its
// end (or a terminal that hung up): anything written now is lost.
bool StandardOutputReaderGone();

}  // namespace cli
