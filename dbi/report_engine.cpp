// The least report engine: one runner for the four reports, the outputs of the windows, the
// definition lists and the engine's strings.
#include "dbi/report_engine.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Made by ExtNewNrvString and released by ExtNrvStringFree. Both adjust g_stringsAlive, so a plain
// delete elsewhere would leave the count too high.
struct NRV_STRING {
  std::string text;
};

struct NRV_REPORT_DEF {
  std::string name;
  std::string body;
  std::string options;
  std::string type;
};

struct NRV_REPORT_LIST {
  // Held by pointer so that a definition keeps its address when the vector grows. Callers and
  // currentDefinition keep raw pointers to the elements.
  std::vector<std::unique_ptr<NRV_REPORT_DEF>> definitions;
};

namespace {

// Atomic because strings can be made and freed on several threads without taking a lock.
std::atomic<size_t> g_stringsAlive{0};

std::mutex g_outputsLock;
// Hold g_outputsLock while using the returned map; the function itself takes no lock.
std::map<platform::WindowHandle, NRV_REPORT_OUTPUT>& Outputs() {
  static std::map<platform::WindowHandle, NRV_REPORT_OUTPUT> outputs;
  return outputs;
}

// The output registered for the window; false when there is none.
bool OutputOf(platform::WindowHandle window, NRV_REPORT_OUTPUT& output) {
  std::lock_guard<std::mutex> lock(g_outputsLock);
  auto it = Outputs().find(window);
  if (it == Outputs().end()) return false;
  // Copied under the lock, so a run keeps the settings it started with even if the window is
  // registered again meanwhile.
  output = it->second;
  return true;
}

// Takes the text of a string a callback returned and frees the string (null: an empty cell).
std::string TakeString(NRV_STRING* string) {
  if (string == nullptr) return std::string();
  std::string text = std::move(string->text);
  ExtNrvStringFree(string);
  return text;
}

// Tells whether a CSV cell must be quoted: it holds a comma, quote or line break, or begins or
// ends with a space or tab. "a b" stays bare, " a" is quoted. The empty test must come before
// front() and back(), which need at least one character.
bool NeedsQuotes(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") != std::string::npos) return true;
  if (cell.empty()) return false;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return blank(cell.front()) || blank(cell.back());
}

// The body of a definition the engine makes itself: the option ids of the report's columns.
std::string DefaultBody(const std::vector<const QEXREPOPTION*>& columns) {
  std::string body = "columns=";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) body += ',';
    body += std::to_string(columns[i]->optionId);
  }
  return body;
}

// Makes the named definition current, adding it to the list when the list lacks it.
void SelectDefinition(QEXREPCBPARAM* block, const std::string& name,
                      const std::vector<const QEXREPOPTION*>& columns) {
  if (block->reportList != nullptr) {
    // The first match wins, since the list may hold several definitions of one name.
    for (const auto& definition : block->reportList->definitions) {
      if (definition->name == name) {
        block->currentDefinition = definition.get();
        return;
      }
    }
  }
  // Passing the address of reportList lets the builder create the list when the block has none.
  // The new list then stays in the block and is not freed here.
  NRV_REPORT_DEF* made =
      ExtnrvBuildReportFromText(&block->reportList, name.c_str(), DefaultBody(columns).c_str(), "", "");
  if (made != nullptr) block->currentDefinition = made;
}

// The run of every report: the heading line, then one line per row while rows come.
void RunReport(platform::WindowHandle window, QEXREPCBPARAM* block) {
  if (block == nullptr) return;
  NRV_REPORT_OUTPUT output;
  // Without an output the callbacks still run and every row is still fetched; only the writing is
  // skipped.
  const bool hasOutput = OutputOf(window, output);

  std::vector<const QEXREPOPTION*> columns;
  // The options form an array ended by an entry with optionId -1, so that entry must be present.
  for (const QEXREPOPTION* option = block->options; option != nullptr && option->optionId != -1; ++option)
    columns.push_back(option);

  // Done before any heading, row or value callback, so those given the block already find the
  // chosen definition in it.
  if (hasOutput && !output.definition.empty()) SelectDefinition(block, output.definition, columns);

  std::vector<std::string> cells(columns.size());
  for (size_t i = 0; i < columns.size(); ++i)
    cells[i] = columns[i]->heading != nullptr ? TakeString(columns[i]->heading(columns[i])) : std::string();
  if (hasOutput) ExtnrvWriteReportLine(*output.stream, output.format, cells.data(), cells.size());

  // With no row callback the report consists of its heading line alone.
  if (block->nextRow == nullptr) return;
  for (;;) {
    // The callback reports through rowAvailable whether it delivered a row. The flag is read
    // before the value callbacks, so none of them runs after the last row; a callback that never
    // clears it keeps the loop going.
    block->nextRow(block);
    if (block->rowAvailable == 0) break;
    for (size_t i = 0; i < columns.size(); ++i)
      cells[i] = columns[i]->value != nullptr ? TakeString(columns[i]->value(block, nullptr)) : std::string();
    if (hasOutput) ExtnrvWriteReportLine(*output.stream, output.format, cells.data(), cells.size());
  }
}

// A static string, so the accessors can return a reference that stays valid even for a null
// definition.
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

// Copies what fits, always terminated, and returns the full length. For "columns=3" and size 5 the
// buffer gets "colu" and the result is 9, so a result of size or more means truncation. A null
// buffer or zero size only asks for the length, and that test also keeps size - 1 from wrapping.
int CopyText(const std::string& text, char* buffer, size_t size) {
  if (buffer != nullptr && size > 0) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(text.size());
}

}  // namespace

void ExtnrvSetReportOutput(platform::WindowHandle window, const NRV_REPORT_OUTPUT& output) {
  std::lock_guard<std::mutex> lock(g_outputsLock);
  // A null stream unregisters the window, so every registered output has a stream that RunReport
  // can dereference.
  if (output.stream == nullptr)
    Outputs().erase(window);
  else
    Outputs()[window] = output;
}

void ExtnrvWriteReportLine(std::ostream& out, NRV_REPORT_FORMAT format, const std::string* cells, size_t count) {
  std::string line;
  for (size_t i = 0; i < count; ++i) {
    const std::string& cell = cells[i];
    if (format == NRV_REPORT_CSV) {
      if (i > 0) line += ',';
      if (!NeedsQuotes(cell)) {
        line += cell;
        continue;
      }
      line += '"';
      for (char c : cell) {
        // A quote inside a quoted cell is doubled: say "hi" becomes "say ""hi""".
        if (c == '"') line += '"';
        line += c;
      }
      line += '"';
    } else {
      if (i > 0) line += " | ";
      line += cell;
    }
  }
  line += format == NRV_REPORT_CSV ? "\r\n" : "\n";
  out << line;
}

// The four entry points share one runner; what sets the reports apart comes from the options and
// callbacks in the block.
void ExtnrvQexUpdateReport(platform::WindowHandle window, QEXREPCBPARAM* block) { RunReport(window, block); }
void ExtnrvQexSecurityReport(platform::WindowHandle window, QEXREPCBPARAM* block) { RunReport(window, block); }
void ExtnrvQexLibMgrReport(platform::WindowHandle window, QEXREPCBPARAM* block) { RunReport(window, block); }
void ExtnrvQex2WayMergeReport(platform::WindowHandle window, QEXREPCBPARAM* block) { RunReport(window, block); }

// Appends a definition without looking for one of the same name, and stores the texts unparsed,
// with null taken as empty. The list owns the result, so callers must not delete it.
NRV_REPORT_DEF* ExtnrvBuildReportFromText(NRV_REPORT_LIST** list, const char* name, const char* body,
                                          const char* options, const char* type) {
  if (list == nullptr) return nullptr;
  if (*list == nullptr) *list = new NRV_REPORT_LIST;
  auto definition = std::make_unique<NRV_REPORT_DEF>();
  definition->name = name != nullptr ? name : "";
  definition->body = body != nullptr ? body : "";
  definition->options = options != nullptr ? options : "";
  definition->type = type != nullptr ? type : "";
  NRV_REPORT_DEF* made = definition.get();
  (*list)->definitions.push_back(std::move(definition));
  return made;
}

int32_t ExtnrvGetNReports(NRV_REPORT_LIST* list) {
  return list != nullptr ? static_cast<int32_t>(list->definitions.size()) : 0;
}

NRV_REPORT_DEF* ExtnrvGetReportByIndex(NRV_REPORT_LIST* list, int32_t index) {
  // The negative test comes before the cast, which would turn -1 into a huge index.
  if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->definitions.size()) return nullptr;
  return list->definitions[static_cast<size_t>(index)].get();
}

// Frees the definitions too, so pointers to them, and the names and references read from them, end
// here.
void ExtnrvReportListDelete(NRV_REPORT_LIST* list) { delete list; }

const char* ExtReportGetName(NRV_REPORT_DEF* definition) {
  return definition != nullptr ? definition->name.c_str() : "";
}

const std::string& ExtGetReportBody(NRV_REPORT_DEF* definition) {
  return definition != nullptr ? definition->body : EmptyText();
}
const std::string& ExtGetReportOptions(NRV_REPORT_DEF* definition) {
  return definition != nullptr ? definition->options : EmptyText();
}
const std::string& ExtGetReportType(NRV_REPORT_DEF* definition) {
  return definition != nullptr ? definition->type : EmptyText();
}

int ExtGetReportBodyString(NRV_REPORT_DEF* definition, char* buffer, size_t size) {
  return CopyText(ExtGetReportBody(definition), buffer, size);
}
int ExtGetReportOptionString(NRV_REPORT_DEF* definition, char* buffer, size_t size) {
  return CopyText(ExtGetReportOptions(definition), buffer, size);
}
int ExtGetReportTypeString(NRV_REPORT_DEF* definition, char* buffer, size_t size) {
  return CopyText(ExtGetReportType(definition), buffer, size);
}

// A positive length is an upper limit that also stops at a terminator: "Heading" with 4 gives
// "Head", "Hi" with 10 gives "Hi". With zero or a negative length the text must be terminated.
// Null text still yields a counted, empty string that has to be freed.
NRV_STRING* ExtNewNrvString(void* /*context*/, const char* text, int32_t length) {
  auto* string = new NRV_STRING;
  ++g_stringsAlive;
  if (text != nullptr)
    string->text = length > 0 ? std::string(text, strnlen(text, static_cast<size_t>(length))) : std::string(text);
  return string;
}

const char* ExtNrvStringText(const NRV_STRING* string) { return string != nullptr ? string->text.c_str() : ""; }

void ExtNrvStringFree(NRV_STRING* string) {
  if (string == nullptr) return;
  --g_stringsAlive;
  delete string;
}

// Strings made minus strings freed; a value that stays above zero after all work is done points to
// a string nobody released.
size_t ExtNrvStringsAlive() { return g_stringsAlive; }
