// The start-up yardstick next to qv: a program linked as qv is (static
// libstdc++, dynamic C library) that prints one line through iostreams, so
// the difference to qv is qv's own work at start.
#include <iostream>

int main() {
  std::cout << "hello\n";
  return 0;
}
