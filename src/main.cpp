/*
 * Program entry point that passes the arguments to cmd::Execute and exits with its return value.
 */
#include "cmd/root.h"

int main(int argc, char** argv) {
  return cmd::Execute(argc, argv);
}
