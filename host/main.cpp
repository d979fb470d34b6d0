// norva: the reference host of the library on the command line.
#include <unistd.h>

#include <iostream>

#include "host/command_line.h"

int main(int argc, char** argv) {
  return host::RunCommandLine(argc, argv, std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
}
