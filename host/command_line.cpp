// The command line of `norva`: its commands and options, parsed with CLI11, and the command run.
#include "host/command_line.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "host/class_factory.h"
#include "host/compare_command.h"
#include "host/connect.h"
#include "host/container_commands.h"
#include "host/list_commands.h"
#include "host/log_command.h"
#include "host/model_command.h"
#include "host/report_command.h"
#include "host/repository_commands.h"
#include "host/save_command.h"
#include "host/child_command.h"
#include "host/snapshot_command.h"
#include "host/tree_command.h"
#include "host/session_command.h"
#include "host/show_command.h"
#include "host/strings.h"

namespace {

// The connection options that every command takes, as CLI11 fills them.
struct ConnectionLine {
  // CLI11 keeps references to these strings from AddTo on and writes them during the parse, so the
  // object must stay at one address from AddTo until the parse is over. Copying or moving it in
  // between would leave the options writing into the old one.
  std::string server, user, master, passwordFile, passwordEnv, refusedPassword;
  // The app owns the options; these pointers only borrow them. They are null until AddTo runs, and
  // Fill dereferences most of them without a check, so the order is AddTo, then the parse, then
  // Fill.
  CLI::Option* serverOpt = nullptr;
  CLI::Option* userOpt = nullptr;
  CLI::Option* fileOpt = nullptr;
  CLI::Option* envOpt = nullptr;
  CLI::Option* masterOpt = nullptr;
  CLI::Option* passwordOpt = nullptr;

  // The login name's option is loginOption (a command whose --user means something else names
  // it --login).
  void AddTo(CLI::App* cmd, const char* loginOption = "--user") {
    // None of these options is required. An absent one leaves its string empty, and Fill tells
    // absent from given by the option pointer, not by the text.
    serverOpt = cmd->add_option("--server", server,
                                "server: host[:port][/database] or a libpq connection string (default: norva.ini)");
    userOpt = cmd->add_option(loginOption, user, "login name (default: norva.ini)");
    fileOpt = cmd->add_option("--password-file", passwordFile, "read the password from the first line of this file");
    envOpt = cmd->add_option("--password-env", passwordEnv, "read the password from this environment variable");
    // CLI11 makes an exclusion mutual, so this one call refuses the pair in either order, and Fill
    // sets at most one of passwordFile and passwordEnv.
    fileOpt->excludes(envOpt);
    masterOpt = cmd->add_option("--master", master,
                                "master schema (default: norva-host.ini [connect] master, else norva_master)");
    // Refused: a password on the command line is visible to every user of the machine.
    passwordOpt = cmd->add_option("--password", refusedPassword)->group("");
  }

  // False after the refusal of --password went to err.
  bool Fill(const char* command, host::ConnectOptions& options, std::ostream& err) const {
    // The option is declared, though hidden from the help by its empty group, so that its use gets
    // this message naming the alternatives and not the parser's error for an unknown option. The
    // check comes first, so a refused line leaves options untouched, and the message does not
    // repeat the value given.
    if (*passwordOpt) {
      err << "norva " << command << ": the password is never taken on the command line; "
                   "use --password-file or --password-env\n";
      return false;
    }
    // Only options that were given are copied; the other fields keep what the caller's struct
    // held. With just --server db1, server becomes db1 while user and master stay unset here,
    // which leaves room for the defaults that the help texts name.
    if (*serverOpt) options.server = server;
    if (*userOpt) options.user = user;
    if (*masterOpt) options.master = master;
    if (*fileOpt) options.passwordFile = passwordFile;
    if (*envOpt) options.passwordEnv = passwordEnv;
    return true;
  }
};

}  // namespace

namespace host {

// Works in three phases: declare each command with its options bound to locals of this function,
// parse, then run the branch of the command that was given. The bound locals have to outlive the
// parse, so they all sit at function scope. Answers 0 for help, CLI11's own code for a line it
// rejects, 2 for most refusals made after the parse, and otherwise what the command's Run function
// returns.
int RunCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool interactive) {
  CLI::App app{"norva: the reference host of the repository client"};
  // Exactly one command is required and accepted. The chain of branches after the parse relies on
  // this: at most one of them can match, so their order does not matter.
  app.require_subcommand(1);

  // This command and `repositories` name no repository, so they fill a ConnectOptions directly.
  // The others hold one inside their options, and Fill is given that inner struct.
  host::ConnectOptions connect;
  ConnectionLine connectLine;
  CLI::App* connectCmd =
      app.add_subcommand("connect", "Connect to the repository's server, print the login and exit");
  connectLine.AddTo(connectCmd);
  // The flag writes straight into the options struct. Fill touches only the connection fields, so
  // it cannot undo what the parse stored here.
  connectCmd->add_flag("--install", connect.install, "install the administration objects when they are missing");

  host::RepositoryOptions install;
  ConnectionLine installLine;
  // Values that may be absent are parsed into a plain local and copied to the options only when
  // the option was given. The same pattern returns for the other commands below.
  std::string indexTablespace;
  CLI::App* installCmd = app.add_subcommand(
      "install", "Create a repository from the query folder's files (installs the administration objects when missing)");
  installCmd->add_option("REPO", install.repository, "repository name")->required();
  installLine.AddTo(installCmd);
  auto* tablespaceOpt =
      installCmd->add_option("--index-tablespace", indexTablespace, "tablespace of the indexes (default: the database's)");

  host::RepositoryOptions upgrade;
  ConnectionLine upgradeLine;
  CLI::App* upgradeCmd = app.add_subcommand(
      "upgrade", "Upgrade a repository to this client: add what is missing, replace procedures and queries");
  upgradeCmd->add_option("REPO", upgrade.repository, "repository name")->required();
  upgradeLine.AddTo(upgradeCmd);

  host::RemoveOptions remove;
  ConnectionLine removeLine;
  CLI::App* removeCmd = app.add_subcommand(
      "remove", "Remove a repository and its row in the master schema (without --yes only say what would go)");
  removeCmd->add_option("REPO", remove.repository.repository, "repository name")->required();
  removeLine.AddTo(removeCmd);
  // Without the flag, remove.yes keeps its default and RunRemove is still called; the choice
  // between telling and removing is made there, not here.
  removeCmd->add_flag("--yes", remove.yes, "remove it");

  host::RepositoryOptions open;
  ConnectionLine openLine;
  CLI::App* openCmd = app.add_subcommand(
      "open", "Open a repository, print its session and system tables, and close it");
  openCmd->add_option("REPO", open.repository, "repository name")->required();
  openLine.AddTo(openCmd);

  // ModelOptions nests a RepositoryOptions, which has the name in its own repository field; hence
  // the doubled repository.repository here and in the commands after it.
  host::ModelOptions model;
  ConnectionLine modelLine;
  CLI::App* modelCmd = app.add_subcommand(
      "model", "Build a diagram in memory from a JSON file, migrate its keys and print it (writes nothing)");
  modelCmd->add_option("REPO", model.repository.repository, "repository name (for its system tables)")->required();
  modelCmd->add_option("FILE", model.file, "the model: a JSON file of entities, attributes and relationships")
      ->required();
  modelLine.AddTo(modelCmd);

  host::UsersOptions users;
  ConnectionLine usersLine;
  CLI::App* usersCmd = app.add_subcommand("users", "Print the users of a repository, after adding or deleting one");
  usersCmd->add_option("REPO", users.repository.repository, "repository name")->required();
  usersLine.AddTo(usersCmd);
  std::string userAdd, userDelete;
  auto* userAddOpt = usersCmd->add_option("--add", userAdd, "register an existing login as a user under its name");
  auto* userDeleteOpt = usersCmd->add_option("--delete", userDelete, "delete the user of this name");
  // One run either adds or deletes. With neither option the command only prints the users.
  userAddOpt->excludes(userDeleteOpt);

  host::ProfilesOptions profiles;
  ConnectionLine profilesLine;
  CLI::App* profilesCmd = app.add_subcommand(
      "profiles", "Print the permission profiles of a repository, after adding or deleting one");
  profilesCmd->add_option("REPO", profiles.repository.repository, "repository name")->required();
  profilesLine.AddTo(profilesCmd);
  std::string profileAdd, profileDelete;
  auto* profileAddOpt = profilesCmd->add_option("--add", profileAdd, "create a profile of this name");
  // --grant takes one or more types up to the next option, and may be given again.
  profilesCmd
      ->add_option("--grant", profiles.grants,
                   "permission types the new profile grants (--grant A B, or --grant A --grant B)")
      ->type_name("TYPE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->needs(profileAddOpt);
  auto* profileDeleteOpt = profilesCmd->add_option("--delete", profileDelete, "delete the profile of this name");
  // Together with --grant needing --add, this also rules out --grant beside --delete: the grant
  // asks for --add, and --add refuses --delete.
  profileAddOpt->excludes(profileDeleteOpt);

  host::ConnectOptions repositories;
  ConnectionLine repositoriesLine;
  CLI::App* repositoriesCmd = app.add_subcommand("repositories", "Print the repositories of the server");
  repositoriesLine.AddTo(repositoriesCmd);

  host::RepositoryOptions objects;
  ConnectionLine objectsLine;
  CLI::App* objectsCmd = app.add_subcommand("objects", "Print the object tree of a repository");
  objectsCmd->add_option("REPO", objects.repository, "repository name")->required();
  objectsLine.AddTo(objectsCmd);

  host::ShowOptions show;
  ConnectionLine showLine;
  // DIAGRAM, --subject-area and --model-out depend on one another in ways that are checked after
  // the parse, once it is known which of them were given.
  std::string showDiagram;
  CLI::App* showCmd =
      app.add_subcommand("show", "Open a stored library (and one of its diagrams) and print what it loaded");
  showCmd->add_option("REPO", show.repository.repository, "repository name")->required();
  // LIBRARY is needed unless --archive names what to show.
  CLI::Option* showLibraryOption = showCmd->add_option("LIBRARY", show.library, "library name");
  // Positionals fill in the order they are declared, so a DIAGRAM cannot be given without a
  // LIBRARY before it. That is why --archive, which excludes LIBRARY, needs no exclusion of its
  // own for DIAGRAM.
  CLI::Option* showDiagramOption = showCmd->add_option("DIAGRAM", showDiagram, "diagram of the library");
  showLine.AddTo(showCmd);
  CLI::Option* showTimingOption = showCmd->add_flag("--timing", show.timing, "print the laps of the open");
  std::string showSubjectArea;
  CLI::Option* showSubjectAreaOption = showCmd->add_option(
      "--subject-area", showSubjectArea, "open the diagram through this subject area and print each entity's marks");
  std::string showModelOut;
  CLI::Option* showModelOutOption =
      showCmd->add_option("--model-out", showModelOut, "write the diagram to this file as a JSON model");
  // The zero is only a starting value. Whether an archive was asked for is read from the option's
  // count, not from this number.
  uint32_t showArchive = 0;
  CLI::Option* showArchiveOption =
      showCmd->add_option("--archive", showArchive, "open and print the archive (snapshot) of this id instead")
          ->excludes(showLibraryOption)
          ->excludes(showModelOutOption)
          ->excludes(showTimingOption);

  host::DiffOptions diff;
  ConnectionLine diffLine;
  // Row lists are taken as raw text and turned into numbers after the parse by ParseRowNumbers, so
  // that a bad list is reported under the command's name with the reason it gives.
  std::string diffCancel;
  CLI::App* diffCmd = app.add_subcommand(
      "diff", "Print the change lines of a stored diagram against an edited JSON model (writes nothing)");
  diffCmd->add_option("REPO", diff.repository.repository, "repository name")->required();
  diffCmd->add_option("LIBRARY", diff.library, "library name")->required();
  diffCmd->add_option("DIAGRAM", diff.diagram, "diagram of the library")->required();
  diffCmd->add_option("--model", diff.model, "the edited model: a JSON file as `norva model` reads")->required();
  CLI::Option* diffCancelOption =
      diffCmd->add_option("--cancel", diffCancel, "rows whose state to reverse: N[,N...]");
  diffCmd->add_flag("--no", diff.choices.abandon, "abandon at the review");
  diffLine.AddTo(diffCmd);

  host::SaveOptions save;
  ConnectionLine saveLine;
  std::string saveDiagram;
  std::string saveCancel;
  uint32_t saveMerge = 0;
  // The flag is phrased in the negative while the options struct holds the positive, so it is
  // parsed apart and inverted when the command runs.
  bool saveNoDeferred = false;
  CLI::App* saveCmd = app.add_subcommand(
      "save", "Save a diagram (or a library's domains and physical objects) from a JSON model, and rewrite the model");
  saveCmd->add_option("REPO", save.repository.repository, "repository name")->required();
  saveCmd->add_option("LIBRARY", save.library, "library name")->required();
  CLI::Option* saveDiagramOption = saveCmd->add_option("DIAGRAM", saveDiagram, "diagram of the library");
  saveCmd->add_option("--model", save.model, "the model: a JSON file as `norva model` reads")->required();
  CLI::Option* saveReviewOption = saveCmd->add_flag("--review", save.how.review, "print the rows for review");
  CLI::Option* saveCancelOption = saveCmd->add_option("--cancel", saveCancel, "rows whose state to reverse: N[,N...]");
  CLI::Option* saveNoOption = saveCmd->add_flag("--no", save.how.choices.abandon, "abandon at the review");
  // Rows can be cancelled, or the save abandoned, only at a review, so both options are refused
  // without --review. The need runs one way: --review alone is accepted.
  saveCancelOption->needs(saveReviewOption);
  saveNoOption->needs(saveReviewOption);
  // The range keeps 0 out, so an id that gets through the parse is between 1 and 4294967295, the
  // largest 32-bit value.
  CLI::Option* saveMergeOption =
      saveCmd->add_option("--merge", saveMerge, "merge against the stored diagram of this id")
          ->check(CLI::Range(1u, 0xFFFFFFFFu));
  CLI::Option* saveTwoWayOption = saveCmd->add_flag("--two-way", save.how.twoWay, "two-way merge against an empty diagram");
  CLI::Option* saveNoDeferredOption =
      saveCmd->add_flag("--no-deferred", saveNoDeferred, "the library's deletes are not left for the diagram's save");
  // A merge is either against a stored diagram or against an empty one, so a line with both
  // options is refused by the parser.
  saveMergeOption->excludes(saveTwoWayOption);
  // Without DIAGRAM the command saves the library's own objects, where these three have no
  // meaning. For example, `save REPO LIB --model m.json --two-way` is refused, and adding a
  // diagram name after LIB makes it acceptable.
  for (CLI::Option* diagramOnly : {saveMergeOption, saveTwoWayOption, saveNoDeferredOption})
    diagramOnly->needs(saveDiagramOption);
  saveLine.AddTo(saveCmd);

  host::ChildOptions child;
  ConnectionLine childLine;
  std::string childModel;
  CLI::App* childCmd = app.add_subcommand(
      "child", "Store a child diagram of a subject area (or the visible entities) and print it");
  childCmd->add_option("REPO", child.repository.repository, "repository name")->required();
  childCmd->add_option("LIBRARY", child.library, "library name")->required();
  childCmd->add_option("DIAGRAM", child.diagram, "the parent diagram")->required();
  childCmd->add_option("CHILD", child.child, "the child's name")->required();
  // This option and --relationship write straight into the options, so when they are absent the
  // fields keep the defaults of ChildOptions. Only --model goes through a local and a check that
  // it was given.
  childCmd->add_option("--subject-area", child.subjectArea, "the subject area the child is made of");
  childCmd->add_option("--relationship", child.relationship, "the macro relationship to the parent");
  CLI::Option* childModelOption =
      childCmd->add_option("--model", childModel, "what the window shows: a JSON file as `norva model` reads");
  childLine.AddTo(childCmd);

  host::LibraryOptions library;
  ConnectionLine libraryLine;
  std::string libraryAction;
  CLI::App* libraryCmd = app.add_subcommand(
      "library", "Create a library, or delete one with everything it holds, if the user may");
  // The check matches whole words with their case, so Create is refused. After the parse the
  // action is one of exactly two words, and the branch below can test for create alone.
  libraryCmd->add_option("ACTION", libraryAction, "create or delete")
      ->required()
      ->check(CLI::IsMember({"create", "delete"}));
  libraryCmd->add_option("REPO", library.repository.repository, "repository name")->required();
  libraryCmd->add_option("NAME", library.name, "library name")->required();
  libraryLine.AddTo(libraryCmd);

  host::DiagramOptions diagram;
  ConnectionLine diagramLine;
  std::string diagramAction;
  CLI::App* diagramCmd = app.add_subcommand(
      "diagram", "Create a diagram in a library, or delete one with everything it holds, if the user may");
  diagramCmd->add_option("ACTION", diagramAction, "create or delete")
      ->required()
      ->check(CLI::IsMember({"create", "delete"}));
  diagramCmd->add_option("REPO", diagram.repository.repository, "repository name")->required();
  diagramCmd->add_option("LIBRARY", diagram.library, "library name")->required();
  diagramCmd->add_option("NAME", diagram.name, "diagram name")->required();
  diagramLine.AddTo(diagramCmd);

  host::RenameOptions rename;
  ConnectionLine renameLine;
  CLI::App* renameCmd = app.add_subcommand("rename", "Give a stored object a new name, if the user may");
  renameCmd->add_option("REPO", rename.repository.repository, "repository name")->required();
  // An id of 0 is refused by the range, before any connection is made.
  renameCmd->add_option("ID", rename.id, "the object's id")->required()->check(CLI::Range(1u, 0xFFFFFFFFu));
  renameCmd->add_option("NAME", rename.name, "the new name")->required();
  renameLine.AddTo(renameCmd);

  host::RepositoryOptions session;
  ConnectionLine sessionLine;
  CLI::App* sessionCmd = app.add_subcommand(
      "session", "Keep a repository open and run the commands read from standard input, one per line");
  sessionCmd->add_option("REPO", session.repository, "repository name")->required();
  sessionLine.AddTo(sessionCmd);

  // refresh and review: open a diagram, bind the window model, run the drive, write the model back.
  host::DriveOptions refresh, reviewDrive;
  ConnectionLine refreshLine, reviewLine;
  std::string refreshCancel, reviewCancel;
  CLI::App* refreshCmd = app.add_subcommand(
      "refresh", "Show what others stored in a diagram since the window's model was taken, and rebuild the model");
  CLI::App* reviewCmd = app.add_subcommand(
      "review", "Review the window model's unsaved changes and rebuild the model without the cancelled ones");
  // These stay null until the loop below sets them. The loop needs their addresses, so they are
  // declared ahead of it.
  CLI::Option* refreshCancelOption = nullptr;
  CLI::Option* reviewCancelOption = nullptr;
  // Both commands take the same arguments, so one body declares them for each. The tuples hold
  // pointers, and the structured binding copies only those, so what is bound is the outer locals
  // and not copies that would die with the loop. The cancel option is passed as a pointer to a
  // pointer because the loop has to store the new option in the outer variable.
  for (auto [cmd, drive, line, cancel, cancelOption] :
       {std::tuple{refreshCmd, &refresh, &refreshLine, &refreshCancel, &refreshCancelOption},
        std::tuple{reviewCmd, &reviewDrive, &reviewLine, &reviewCancel, &reviewCancelOption}}) {
    cmd->add_option("REPO", drive->repository.repository, "repository name")->required();
    cmd->add_option("LIBRARY", drive->library, "library name")->required();
    cmd->add_option("DIAGRAM", drive->diagram, "diagram of the library")->required();
    cmd->add_option("--model", drive->model, "the window's model: a JSON file as `norva model` reads")->required();
    *cancelOption = cmd->add_option("--cancel", *cancel, "rows whose state to reverse: N[,N...]");
    cmd->add_flag("--no", drive->choices.abandon, "abandon at the review");
    line->AddTo(cmd);
  }
  // Only refresh has --merge, so it is added outside the shared loop.
  refreshCmd->add_flag("--merge", refresh.merge, "play the window's own changes on top of the server's");

  host::SnapshotOptions snapshot;
  ConnectionLine snapshotLine;
  // Kept apart from the options so that a description given as empty text still counts as given,
  // while an absent one leaves the default alone.
  std::string snapshotDescription;
  CLI::App* snapshotCmd = app.add_subcommand(
      "snapshot", "Freeze a stored diagram in a new stored diagram linked to it, and print the new diagram's id");
  snapshotCmd->add_option("REPO", snapshot.repository.repository, "repository name")->required();
  snapshotCmd->add_option("LIBRARY", snapshot.library, "library name")->required();
  snapshotCmd->add_option("DIAGRAM", snapshot.diagram, "diagram of the library")->required();
  snapshotCmd->add_option("NAME", snapshot.name, "the snapshot's name")->required();
  CLI::Option* snapshotDescriptionOption =
      snapshotCmd->add_option("--description", snapshotDescription, "the snapshot's description");
  snapshotLine.AddTo(snapshotCmd);

  host::RepositoryOptions tree;
  ConnectionLine treeLine;
  CLI::App* treeCmd = app.add_subcommand(
      "tree", "Print the libraries, diagrams, archives and child diagrams depth-first, with their lock holders");
  treeCmd->add_option("REPO", tree.repository, "repository name")->required();
  treeLine.AddTo(treeCmd);

  host::CompareOptions compare;
  ConnectionLine compareLine;
  // Differences of the diagram and of the library have separate row lists, each with its own
  // option and its own set of choices, so a row number means nothing without knowing which list it
  // belongs to.
  std::string compareCancel, compareCancelLibrary, compareModel;
  CLI::App* compareCmd = app.add_subcommand(
      "compare", "Print the differences of two stored diagrams, and save the second with the kept ones into the first");
  compareCmd->add_option("REPO", compare.repository.repository, "repository name")->required();
  // The order of the two ids matters: the first diagram is the one written to, the second is only
  // the source of what is merged.
  compareCmd->add_option("ID1", compare.first, "the diagram the merge is saved into")
      ->required()
      ->check(CLI::Range(1u, 0xFFFFFFFFu));
  compareCmd->add_option("ID2", compare.second, "the diagram compared with it")
      ->required()
      ->check(CLI::Range(1u, 0xFFFFFFFFu));
  CLI::Option* compareCancelOption =
      compareCmd->add_option("--cancel", compareCancel, "rows of the diagram differences to cancel: N[,N...]");
  CLI::Option* compareCancelLibraryOption = compareCmd->add_option(
      "--cancel-library", compareCancelLibrary, "rows of the library differences to cancel: N[,N...]");
  CLI::Option* compareModelOption =
      compareCmd->add_option("--model", compareModel, "the window: written with the merge as a JSON model");
  compareCmd->add_flag("--dry-run", compare.dryRun, "show the merge in the window, but save nothing");
  compareLine.AddTo(compareCmd);

  // report changes|security|library|merge: each with --csv and --definition.
  CLI::App* reportCmd = app.add_subcommand("report", "Run a report of the repository and print its rows");
  // Asks for exactly one report under `report`, as the app does for commands. The reports are
  // subcommands of their own app, so `report library` does not clash with the `library` command.
  reportCmd->require_subcommand(1);
  // Gathers what the single commands keep in separate locals, because the four reports are
  // declared in one loop and run in another.
  struct ReportLine {
    host::ReportOptions options;
    ConnectionLine line;
    std::string definition;
    CLI::Option* definitionOpt = nullptr;
    CLI::App* cmd = nullptr;
  };
  // A fixed array, since CLI11 holds references to the members of each element. A container that
  // moved its elements while growing would leave those references dangling.
  ReportLine reportLines[4];
  const std::tuple<host::ReportKind, const char*, const char*> reportKinds[] = {
      {host::ReportKind::Changes, "changes",
       "The change lines of a stored diagram against an edited JSON model, with creators, updaters and dates "
       "(writes nothing)"},
      {host::ReportKind::Security, "security", "Who holds which permission through which profile"},
      {host::ReportKind::Library, "library", "The libraries and diagrams, with owners, descriptions and dates"},
      {host::ReportKind::Merge, "merge",
       "A two-way merge of a JSON model into a stored diagram: objects, matches and merge options (writes nothing)"}};
  // The count of 4 has to agree with both arrays above: a report added to reportKinds needs a
  // larger reportLines and bound here. The list of report names in the error text after the parse
  // is written out by hand and must follow as well.
  for (size_t i = 0; i < 4; ++i) {
    const auto& [kind, name, description] = reportKinds[i];
    ReportLine& r = reportLines[i];
    r.options.kind = kind;
    r.cmd = reportCmd->add_subcommand(name, description);
    r.cmd->add_option("REPO", r.options.repository.repository, "repository name")->required();
    // Only these two kinds compare a stored diagram with a JSON model. The security and library
    // reports take no positional besides REPO, so a library name given to them is rejected as an
    // extra argument.
    if (kind == host::ReportKind::Changes || kind == host::ReportKind::Merge) {
      r.cmd->add_option("LIBRARY", r.options.library, "library name")->required();
      r.cmd->add_option("DIAGRAM", r.options.diagram, "diagram of the library")->required();
      r.cmd->add_option("--model", r.options.model, "the edited model: a JSON file as `norva model` reads")
          ->required();
    }
    r.cmd->add_flag("--csv", r.options.csv, "write the rows as CSV");
    r.definitionOpt = r.cmd->add_option("--definition", r.definition,
                                        "the report definition to make current (made when missing)");
    r.line.AddTo(r.cmd);
  }

  host::LogOptions log;
  ConnectionLine logLine;
  std::string logSince, logUntil, logArchive;
  CLI::App* logCmd = app.add_subcommand(
      "log", "Print the server's log entries (or an archive file's), filtered by time, user, event and object");
  logCmd->add_option("REPO", log.repository.repository, "repository name")->required();
  // The two flags choose one layout and exclude each other; with neither, the entries are laid out
  // in time order.
  bool logByUserFlag = false, logByObjectFlag = false;
  CLI::Option* logByUser = logCmd->add_flag("--by-user", logByUserFlag, "by user, then time");
  CLI::Option* logByObject = logCmd->add_flag("--by-object", logByObjectFlag, "by object, then time");
  logByUser->excludes(logByObject);
  // The times are passed on as text and not checked here. A value with a time of day holds a
  // space, so a shell needs it quoted to arrive as one argument.
  CLI::Option* logSinceOpt =
      logCmd->add_option("--since", logSince, "entries from this local time on: YYYY-MM-DD[ HH:MM[:SS]]");
  CLI::Option* logUntilOpt =
      logCmd->add_option("--until", logUntil, "entries up to this local time: YYYY-MM-DD[ HH:MM[:SS]]");
  // Extra arguments are off, so each --user takes a single value: `--user ann --user bob` filters
  // on both, while in `--user ann bob` the second word is read as a positional. The event and
  // object filters work in the same way.
  logCmd->add_option("--user", log.users, "entries of this user (login name; may be given again)")
      ->type_name("NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  logCmd->add_option("--event", log.events, "entries of this trace event (may be given again)")
      ->type_name("NAME")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  logCmd->add_option("--object", log.objects, "entries of this object id (may be given again)")
      ->type_name("ID")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  logCmd->add_flag("--csv", log.csv, "write the rows as CSV, all columns");
  CLI::Option* logArchiveOpt =
      logCmd->add_option("--archive", logArchive, "report this log archive file instead of the server's log");
  // In this command --user filters the entries, so the login name needs another option name;
  // declaring --user twice in one command would make CLI11 throw.
  logLine.AddTo(logCmd, "--login");

  host::LogArchiveOptions logArchiveRun;
  ConnectionLine logArchiveLine;
  CLI::App* logArchiveCmd = app.add_subcommand(
      "log-archive", "Append the server's log entries newer than the archive file's (made when missing) to it");
  logArchiveCmd->add_option("REPO", logArchiveRun.repository.repository, "repository name")->required();
  logArchiveCmd->add_option("FILE", logArchiveRun.file, "the log archive file")->required();
  logArchiveLine.AddTo(logArchiveCmd);

  try {
    // CLI11 reports a request for help by an exception too, with exit code 0. The special messages
    // below therefore test for a nonzero code first, so that --help still reaches app.exit.
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Without a command, the word given for one is named and the commands are listed.
    if (e.get_exit_code() != 0 && app.get_subcommands().empty()) {
      // The list is built from the declared commands, so a new command appears in it without a
      // change here.
      std::string commands;
      // The empty filter makes this overload answer every declared subcommand, whereas the call
      // without an argument above answers those met on the command line.
      for (const CLI::App* command : app.get_subcommands({}))
        commands += (commands.empty() ? "" : ", ") + command->get_name();
      // Holds the words the parser could not place. For `norva foo` that is foo, named as an
      // unknown command; for `norva --server db1` the first is --server, told to come after a
      // command; for a bare `norva` it is empty. Searching backwards from position 0 tests only
      // whether the word starts with a dash.
      const std::vector<std::string> remaining = app.remaining();
      if (remaining.empty())
        err << "norva: a command is required";
      else if (remaining.front().rfind("-", 0) == 0)
        err << "norva: a command comes first, not " << host::Shown(remaining.front());
      else
        err << "norva: there is no command " << host::Shown(remaining.front());
      err << "; the commands are " << commands << "\nRun with --help for more information.\n";
      return e.get_exit_code();
    }
    // The same for a report.
    if (e.get_exit_code() != 0 && *reportCmd && reportCmd->get_subcommands().empty()) {
      // Asked of the report command and not of the app, since the words after `report` were left
      // over there. `norva report foo` names foo, while `norva report` and `norva report --csv`
      // both say that a report is required.
      const std::vector<std::string> remaining = reportCmd->remaining();
      if (remaining.empty() || remaining.front().rfind("-", 0) == 0)
        err << "norva report: a report is required";
      else
        err << "norva report: there is no report " << host::Shown(remaining.front());
      err << "; the reports are changes, security, library, merge\nRun with --help for more information.\n";
      return e.get_exit_code();
    }
    // Everything else goes to CLI11: help is written to out with code 0, and errors such as a
    // missing REPO are written to err with the library's code.
    return app.exit(e, out, err);
  }

  // Both calls come after the parse, so help and rejected lines never get this far, and before
  // every Run function, so that objects the library makes for a command come from the host's
  // factory.
  host::RegisterHostStrings();
  host::UseHostClassFactory();
  // Each branch has the same order: Fill first, so a refused password ends the run before anything
  // else is done, then the values that may be absent, then the command. A command's app converts
  // to true when it was named on the line.
  if (*connectCmd) {
    if (!connectLine.Fill("connect", connect, err)) return 2;
    return host::RunConnect(connect, out, err, interactive);
  }
  if (*installCmd) {
    if (!installLine.Fill("install", install.connect, err)) return 2;
    if (*tablespaceOpt) install.indexTablespace = indexTablespace;
    return host::RunInstall(install, out, err, interactive);
  }
  if (*upgradeCmd) {
    if (!upgradeLine.Fill("upgrade", upgrade.connect, err)) return 2;
    return host::RunUpgrade(upgrade, out, err, interactive);
  }
  if (*removeCmd) {
    if (!removeLine.Fill("remove", remove.repository.connect, err)) return 2;
    return host::RunRemove(remove, out, err, interactive);
  }
  if (*openCmd) {
    if (!openLine.Fill("open", open.connect, err)) return 2;
    return host::RunOpen(open, out, err, interactive);
  }
  if (*usersCmd) {
    if (!usersLine.Fill("users", users.repository.connect, err)) return 2;
    // At most one of these two is set, because the parser refused the pair.
    if (*userAddOpt) users.add = userAdd;
    if (*userDeleteOpt) users.remove = userDelete;
    return host::RunUsers(users, out, err, interactive);
  }
  if (*profilesCmd) {
    if (!profilesLine.Fill("profiles", profiles.repository.connect, err)) return 2;
    // The granted types need no copy, as the parse wrote them straight into profiles.grants.
    if (*profileAddOpt) profiles.add = profileAdd;
    if (*profileDeleteOpt) profiles.remove = profileDelete;
    return host::RunProfiles(profiles, out, err, interactive);
  }
  if (*repositoriesCmd) {
    if (!repositoriesLine.Fill("repositories", repositories, err)) return 2;
    return host::RunRepositories(repositories, out, err, interactive);
  }
  if (*objectsCmd) {
    if (!objectsLine.Fill("objects", objects.connect, err)) return 2;
    return host::RunObjects(objects, out, err, interactive);
  }
  if (*showCmd) {
    // LIBRARY is optional to the parser because --archive can stand in for it, so the case with
    // neither is caught here. The code returned is the one CLI11 uses for a missing required
    // argument, so callers see no difference from other commands.
    if (showArchiveOption->count() == 0 && showLibraryOption->count() == 0) {
      err << "norva show: LIBRARY is required (or --archive ID)\n";
      return static_cast<int>(CLI::ExitCodes::RequiredError);
    }
    if (!showLine.Fill("show", show.repository.connect, err)) return 2;
    if (showArchiveOption->count() > 0) show.archive = showArchive;
    if (showDiagramOption->count() > 0) show.diagram = showDiagram;
    // Runs after show.diagram was set, which the test depends on. It also stops `show REPO
    // --archive 5 --subject-area Sales`: the parser lets that through, but no diagram can be given
    // with an archive.
    if (showSubjectAreaOption->count() > 0) {
      if (!show.diagram) {
        err << "norva show: --subject-area needs a DIAGRAM\n";
        return 2;
      }
      show.subjectArea = showSubjectArea;
    }
    if (showModelOutOption->count() > 0) {
      if (!show.diagram) {
        err << "norva show: --model-out needs a DIAGRAM\n";
        return 2;
      }
      show.modelOut = showModelOut;
    }
    // Each option is fine with a diagram by itself; only here are both known, so the pair is
    // refused at this point.
    if (show.subjectArea && show.modelOut) {
      err << "norva show: --subject-area and --model-out cannot be combined\n";
      return 2;
    }
    return host::RunShow(show, out, err, interactive);
  }
  if (*diffCmd) {
    if (!diffLine.Fill("diff", diff.repository.connect, err)) return 2;
    std::string error;
    // ParseRowNumbers is called only when the option was given, so without it the toggles keep
    // their default. A bad list ends the run with 2 before the command starts.
    if (diffCancelOption->count() > 0 && !host::ParseRowNumbers(diffCancel, diff.choices.toggle, error)) {
      err << "norva diff: --cancel: " << error << '\n';
      return 2;
    }
    return host::RunDiff(diff, out, err, interactive);
  }
  if (*saveCmd) {
    if (!saveLine.Fill("save", save.repository.connect, err)) return 2;
    if (saveDiagramOption->count() > 0) save.diagram = saveDiagram;
    std::string error;
    if (saveCancelOption->count() > 0 && !host::ParseRowNumbers(saveCancel, save.how.choices.toggle, error)) {
      err << "norva save: --cancel: " << error << '\n';
      return 2;
    }
    // Left unset unless asked for, so a plain save is not taken for a merge against a diagram id.
    if (saveMergeOption->count() > 0) save.how.merge = saveMerge;
    // Deferring is the default: without --no-deferred this is true, also when only the library is
    // saved.
    save.how.deferred = !saveNoDeferred;
    return host::RunSave(save, out, err, interactive);
  }
  if (*childCmd) {
    if (!childLine.Fill("child", child.repository.connect, err)) return 2;
    if (childModelOption->count() > 0) child.model = childModel;
    return host::RunChild(child, out, err, interactive);
  }
  if (*snapshotCmd) {
    if (!snapshotLine.Fill("snapshot", snapshot.repository.connect, err)) return 2;
    if (snapshotDescriptionOption->count() > 0) snapshot.description = snapshotDescription;
    return host::RunSnapshot(snapshot, out, err, interactive);
  }
  if (*treeCmd) {
    if (!treeLine.Fill("tree", tree.connect, err)) return 2;
    return host::RunTree(tree, out, err, interactive);
  }
  if (*compareCmd) {
    if (!compareLine.Fill("compare", compare.repository.connect, err)) return 2;
    std::string error;
    // The two lists are checked one after the other and the first bad one ends the run, so a line
    // with two bad lists reports only --cancel.
    if (compareCancelOption->count() > 0 &&
        !host::ParseRowNumbers(compareCancel, compare.choices.diagramDifferences.toggle, error)) {
      err << "norva compare: --cancel: " << error << '\n';
      return 2;
    }
    if (compareCancelLibraryOption->count() > 0 &&
        !host::ParseRowNumbers(compareCancelLibrary, compare.choices.libraryDifferences.toggle, error)) {
      err << "norva compare: --cancel-library: " << error << '\n';
      return 2;
    }
    if (compareModelOption->count() > 0) compare.model = compareModel;
    return host::RunCompare(compare, out, err, interactive);
  }
  if (*libraryCmd) {
    if (!libraryLine.Fill("library", library.repository.connect, err)) return 2;
    // Any word but create is delete at this point, because the parser accepted only those two.
    library.create = libraryAction == "create";
    return host::RunLibrary(library, out, err, interactive);
  }
  if (*diagramCmd) {
    if (!diagramLine.Fill("diagram", diagram.repository.connect, err)) return 2;
    diagram.create = diagramAction == "create";
    return host::RunDiagram(diagram, out, err, interactive);
  }
  if (*renameCmd) {
    if (!renameLine.Fill("rename", rename.repository.connect, err)) return 2;
    return host::RunRename(rename, out, err, interactive);
  }
  if (*sessionCmd) {
    if (!sessionLine.Fill("session", session.connect, err)) return 2;
    // The only command that reads further commands; it gets standard input as an argument, next to
    // the same out and err as the rest.
    return host::RunSession(session, std::cin, out, err, interactive);
  }
  // The mirror of the declaring loop. The cancel options are set by now, so plain pointers are
  // enough, and the name is carried along for the messages.
  for (auto [cmd, name, drive, line, cancel, cancelOption] :
       {std::tuple{refreshCmd, "refresh", &refresh, &refreshLine, &refreshCancel, refreshCancelOption},
        std::tuple{reviewCmd, "review", &reviewDrive, &reviewLine, &reviewCancel, reviewCancelOption}}) {
    if (!*cmd) continue;
    if (!line->Fill(name, drive->repository.connect, err)) return 2;
    std::string error;
    if (cancelOption->count() > 0 && !host::ParseRowNumbers(*cancel, drive->choices.toggle, error)) {
      err << "norva " << name << ": --cancel: " << error << '\n';
      return 2;
    }
    // Both commands share the type of their options, so the command pointer decides which function
    // runs. The loop ends here, as only one command can have been given.
    return cmd == refreshCmd ? host::RunRefresh(*drive, out, err, interactive)
                             : host::RunReviewDrive(*drive, out, err, interactive);
  }
  if (*modelCmd) {
    if (!modelLine.Fill("model", model.repository.connect, err)) return 2;
    return host::RunModel(model, out, err, interactive);
  }
  // Looks for the one report that was named. The message of a refused password says `norva
  // report`, whichever report it was.
  for (ReportLine& r : reportLines) {
    if (!*r.cmd) continue;
    if (!r.line.Fill("report", r.options.repository.connect, err)) return 2;
    if (r.definitionOpt->count() > 0) {
      // An empty name, as in `--definition ""`, counts as given, so it is refused here and not
      // passed on as a definition to look up or make.
      if (r.definition.empty()) {
        err << "norva report: --definition needs a name\n";
        return 2;
      }
      r.options.definition = r.definition;
    }
    return host::RunReport(r.options, out, err, interactive);
  }
  if (*logCmd) {
    if (!logLine.Fill("log", log.repository.connect, err)) return 2;
    // The order of the tests does not matter, because the parser refuses both flags together.
    log.layout = logByUserFlag ? LOG_LAYOUT_BY_USER : logByObjectFlag ? LOG_LAYOUT_BY_OBJECT : LOG_LAYOUT_CHRONOLOGICAL;
    if (*logSinceOpt) log.since = logSince;
    if (*logUntilOpt) log.until = logUntil;
    if (*logArchiveOpt) log.archive = logArchive;
    return host::RunLog(log, out, err, interactive);
  }
  if (*logArchiveCmd) {
    if (!logArchiveLine.Fill("log-archive", logArchiveRun.repository.connect, err)) return 2;
    return host::RunLogArchive(logArchiveRun, out, err, interactive);
  }
  // Reached only when no branch matched. The parser insists on a command and each one declared
  // above has its branch, so this serves the compiler; a new command declared without a branch
  // would end here, doing nothing and reporting success.
  return 0;
}

}  // namespace host
