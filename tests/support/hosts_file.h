#pragma once

// Runs of the built qv that resolve host names from a hosts file the test
// writes, and from nothing else: each run starts in a user and mount
// namespace of its own, with the file in place of /etc/hosts and a name
// service switch that reads only it. A DNS answer, a changed answer or a
// failed lookup is then an input of the test, for the program and for the
// library it connects through alike.

#include <string>

#include "support/run_qv.h"
#include "support/temp_home.h"

namespace testing_support {

class HostsFile {
 public:
  HostsFile();
  // Why this machine does not let a test start such a namespace; empty when
  // it does.
  static std::string Unavailable();

  // The answers of the runs started from now on: the file's whole text
  // ("127.0.0.1 service.test\n"; localhost is always there). A name it does
  // not hold fails to resolve. Runs already started keep their answers.
  void answer(const std::string& lines);
  // `options` to run qv resolving through the file.
  RunOptions around(RunOptions options) const;

 private:
  TempHome dir_;
  int answers_ = 0;
};

}  // namespace testing_support
