// norva: the reference host of the library on the command line.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>

#include "host/connect.h"
#include "host/strings.h"

int main(int argc, char** argv) {
  CLI::App app{"norva: the reference host of the repository client"};
  app.require_subcommand(1);

  host::ConnectOptions connect;
  std::string server, user, master, passwordFile, passwordEnv, refusedPassword;
  CLI::App* cmd = app.add_subcommand("connect", "Connect to the repository's server, print the login and exit");
  auto* serverOpt = cmd->add_option("--server", server,
                                    "server: host[:port][/database] or a libpq connection string (default: norva.ini)");
  auto* userOpt = cmd->add_option("--user", user, "login name (default: norva.ini)");
  auto* fileOpt = cmd->add_option("--password-file", passwordFile, "read the password from the first line of this file");
  auto* envOpt = cmd->add_option("--password-env", passwordEnv, "read the password from this environment variable");
  fileOpt->excludes(envOpt);
  auto* masterOpt = cmd->add_option("--master", master,
                                    "master schema (default: norva-host.ini [connect] master, else norva_master)");
  cmd->add_flag("--install", connect.install, "install the administration objects when they are missing");
  // Refused: a password on the command line is visible to every user of the machine.
  auto* passwordOpt = cmd->add_option("--password", refusedPassword)->group("");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  if (*cmd) {
    if (*passwordOpt) {
      std::cerr << "norva connect: the password is never taken on the command line; "
                   "use --password-file or --password-env\n";
      return 2;
    }
    if (*serverOpt) connect.server = server;
    if (*userOpt) connect.user = user;
    if (*masterOpt) connect.master = master;
    if (*fileOpt) connect.passwordFile = passwordFile;
    if (*envOpt) connect.passwordEnv = passwordEnv;
    host::RegisterHostStrings();
    return host::RunConnect(connect, std::cout, std::cerr, ::isatty(STDOUT_FILENO) != 0);
  }
  return 0;
}
