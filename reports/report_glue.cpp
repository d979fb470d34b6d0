// The glue between the reports and the report engine: generic callbacks, the common run, and
// the saved definitions in the host application's profile.
#include "reports/report_glue.h"

#include <string>

#include "platform/application.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "rowset/rtm.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/update_script.h"

namespace {

// Carries one report from its saved definitions through the engine and back. QexRepRun resets the
// block, loads the definitions from the profile, hands the block to the engine function, then
// saves the definitions and frees their list. RtmReportCallback and IteratorReportCallback step
// through the data source and share two fields of the block, currentItem and rowAvailable, which
// QexRepReset must have set before the first row is asked for. Profile text passes through
// ReadEntry and WriteEntry, so the escapes written on saving are undone on loading.
constexpr int kSlots = 10;

// Profile values are single lines whose surrounding blanks are trimmed, so line breaks, tabs,
// the blanks at either end and the escape character itself are written as escapes: "\\", "\n",
// "\r", "\t", "\f", "\v", and "\s" for a blank at an end. Reading undoes them; a backslash not
// followed by one of these letters stays as it is.
std::string EncodeValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      case ' ':
        // Only the outermost blanks need the escape: two blanks before an x become "\s x", where
        // the second blank is no longer at an end and survives trimming. A value of a single blank
        // meets the first test and becomes "\s".
        if (i == 0 || i + 1 == value.size())
          out += "\\s";
        else
          out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

std::string DecodeValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c != '\\' || i + 1 == value.size()) {
      out += c;
      continue;
    }
    char next = value[i + 1];
    char decoded;
    switch (next) {
      case '\\': decoded = '\\'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'f': decoded = '\f'; break;
      case 'v': decoded = '\v'; break;
      case 's': decoded = ' '; break;
      // The continue belongs to the loop and skips the ++i below, so only the backslash is copied
      // here and the next round handles the letter: "\q" comes out as "\q".
      default: out += c; continue;
    }
    out += decoded;
    ++i;
  }
  return out;
}

// The suffix brings its own leading blank: the merge report's name in slot 3 has the key "QEX
// Diagram Merge Report Name3". Changing this form would orphan the definitions already saved.
std::string SlotKey(const char* title, const char* suffix, int slot) {
  return std::string(title) + suffix + std::to_string(slot);
}

std::string ReadEntry(const QEXREPCBPARAM* block, const char* title, const char* suffix, int slot) {
  return DecodeValue(block->application->GetProfileString(title, SlotKey(title, suffix, slot).c_str(), ""));
}

// Writes the entry unless the profile holds it so already (each write rewrites the file).
void WriteEntry(const QEXREPCBPARAM* block, const char* title, const char* suffix, int slot, const std::string* value) {
  const std::string key = SlotKey(title, suffix, slot);
  std::string stored;
  // Presence is kept apart from the text, because an entry stored empty and a missing one both
  // read as "". An empty value is thus still written when its key is missing, and a removal
  // touches the profile only when there is something to remove.
  const bool present =
      platform::GetProfileValue(title, key.c_str(), block->application->GetProfileName().c_str(), stored);
  if (value == nullptr) {
    if (present) block->application->WriteProfileString(title, key.c_str(), nullptr);
    return;
  }
  const std::string encoded = EncodeValue(*value);
  if (!present || stored != encoded) block->application->WriteProfileString(title, key.c_str(), encoded.c_str());
}

const QEXREPOPTION kEndOfOptions{-1, -1, nullptr, nullptr};

}  // namespace

// Drops the marks in one pass: "{\bBold\}" becomes "Bold", as "{\b" goes at the start and "\}" at
// the end. A brace or backslash outside such a pair is dropped too, except a "}" without a
// backslash before it, which is kept.
void CFVObject::StripFormattingChars(std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    char c = text[i++];
    if (c == '\\') {
      if (i < n && text[i] == '}') ++i;
    } else if (c == '{') {
      // "{\" and the mark's letter go; at the end of the text there is nothing more to drop.
      if (i < n && text[i] == '\\') {
        ++i;
        if (i < n) ++i;
      }
    } else {
      out += c;
    }
  }
  text = std::move(out);
}

void QexRepReset(QEXREPCBPARAM* block) {
  if (block == nullptr) return;
  block->currentItem = 0;
  block->secondItem = 0;
  block->rowAvailable = 1;
  block->engine1 = 0;
  block->engine3 = 0;
  block->engine4 = 0;
}

// A currentItem of 0 means both "before the first row" and "past the last one"; rowAvailable tells
// them apart. Once it is 0, further calls do not move, so the report cannot start over at the
// first row until QexRepReset.
void RtmReportCallback(QEXREPCBPARAM* block) {
  if (block == nullptr) return;
  // A row-set handle is 16 bits; anything wider names no table.
  if (block->dataSource == 0 || block->dataSource > UINT16_MAX) {
    block->rowAvailable = 0;
    return;
  }
  auto table = static_cast<RTM_HANDLE>(block->dataSource);
  if (block->rowAvailable != 0) {
    block->currentItem = block->currentItem == 0
                             ? RtmGetRow(table, 0)
                             : RtmGetNextRow(table, static_cast<RTM_ROW>(block->currentItem));
  }
  if (block->currentItem == 0) block->rowAvailable = 0;
}

void IteratorReportCallback(QEXREPCBPARAM* block) {
  if (block == nullptr) return;
  auto* iterator = reinterpret_cast<CFVIterator*>(static_cast<uintptr_t>(block->dataSource));
  if (iterator == nullptr) {
    block->rowAvailable = 0;
    return;
  }
  if (block->rowAvailable != 0) {
    // The position lives in the iterator, not in currentItem, so nothing else may move this
    // iterator between two calls.
    CFVObject* object = block->currentItem == 0 ? iterator->GetFirst(0) : iterator->GetNext();
    block->currentItem = object != nullptr ? object->GetHandle() : 0;
  }
  if (block->currentItem == 0) block->rowAvailable = 0;
}

// Never returns null, so callers can read the row without a test. The search has no other bound
// than the row with id -1, so a table must end with it.
const QEXREPOPTION* QexRepFindOption(QEXREPCBPARAM* block, int32_t optionId) {
  if (block == nullptr || block->options == nullptr) return &kEndOfOptions;
  const QEXREPOPTION* option = block->options;
  while (option->optionId != -1 && option->optionId != optionId) ++option;
  return option;
}

NRV_STRING* QexRepOptHeading(const QEXREPOPTION* option) {
  std::string text;
  if (option != nullptr && option->headingId >= 0)
    platform::LoadString(static_cast<uint32_t>(option->headingId), text);
  return ExtNewNrvString(nullptr, text.c_str(), 0);
}

NRV_STRING* QexRepNewString(const char* text) {
  std::string stripped = text != nullptr ? text : "";
  CFVObject::StripFormattingChars(stripped);
  return ExtNewNrvString(nullptr, stripped.c_str(), 0);
}

uint64_t UpdateDisplayGetProp(const CFVUpdateDisplay* row, NRV_UPDATE_COLUMN column) {
  return row != nullptr ? row->GetProp(column) : 0;
}

void QexRepLoadReportDef(QEXREPCBPARAM* block, const char* title, int slot) {
  if (block == nullptr || block->application == nullptr || title == nullptr) return;
  std::string name = ReadEntry(block, title, " Name", slot);
  if (name.empty()) return;
  std::string body = ReadEntry(block, title, " Body", slot);
  // A slot counts as filled only with both a name and a body; options and type may be empty.
  if (body.empty()) return;
  std::string options = ReadEntry(block, title, " Options", slot);
  std::string type = ReadEntry(block, title, " Type", slot);
  NRV_REPORT_DEF* definition =
      ExtnrvBuildReportFromText(&block->reportList, name.c_str(), body.c_str(), options.c_str(), type.c_str());
  if (slot == 0) block->currentDefinition = definition;
}

void QexRepLoadReportDefs(QEXREPCBPARAM* block, const char* title) {
  if (block == nullptr || block->application == nullptr || title == nullptr) return;
  for (int slot = 0; slot < kSlots; ++slot) QexRepLoadReportDef(block, title, slot);
  // Set even when no slot held a definition: it records that loading was done, not that it found
  // something.
  block->definitionsLoaded = 1;
}

void QexRepSaveReportDef(QEXREPCBPARAM* block, const char* title, int slot, NRV_REPORT_DEF* definition) {
  if (block == nullptr || block->application == nullptr || title == nullptr) return;
  if (definition == nullptr) {
    for (const char* suffix : {" Name", " Body", " Options", " Type"}) WriteEntry(block, title, suffix, slot, nullptr);
    return;
  }
  const std::string name = ExtReportGetName(definition);
  WriteEntry(block, title, " Name", slot, &name);
  WriteEntry(block, title, " Body", slot, &ExtGetReportBody(definition));
  WriteEntry(block, title, " Options", slot, &ExtGetReportOptions(definition));
  WriteEntry(block, title, " Type", slot, &ExtGetReportType(definition));
}

void QexRepSaveReportDefs(QEXREPCBPARAM* block, const char* title) {
  if (block == nullptr || block->application == nullptr || title == nullptr) return;
  // A null list leaves the profile as it is, while an empty list without a current definition
  // clears all the slots.
  if (block->reportList == nullptr) return;
  int32_t count = ExtnrvGetNReports(block->reportList);
  if (count > kSlots) count = kSlots;
  NRV_REPORT_DEF* current = block->currentDefinition;
  // Slot 0 is the current definition; without one it is cleared, so that a definition deleted
  // in the engine does not come back as current.
  QexRepSaveReportDef(block, title, 0, current);
  // With A, B and C in the list and B current, slot 0 gets B, slot 1 gets A, slot 2 gets C, and
  // slots 3 to 9 are cleared. The current definition is skipped in the loop, or it would be saved
  // twice and come back as two.
  int next = 1;
  for (int32_t position = 0; position < count && next < kSlots; ++position) {
    NRV_REPORT_DEF* definition = ExtnrvGetReportByIndex(block->reportList, position);
    if (definition == nullptr || definition == current) continue;
    QexRepSaveReportDef(block, title, next++, definition);
  }
  for (; next < kSlots; ++next) QexRepSaveReportDef(block, title, next, nullptr);
}

void QexRepRun(QEXREPCBPARAM* block, const char* title, QEX_ENGINE_FUNCTION engine) {
  if (block == nullptr) return;
  QexRepReset(block);
  QexRepLoadReportDefs(block, title);
  if (engine != nullptr) engine(block->parentWindow, block);
  // Saving has to come before the list is freed, since it reads the definitions out of it. Both
  // pointers are then cleared so that a later run with the same block does not reach freed
  // definitions.
  QexRepSaveReportDefs(block, title);
  if (block->reportList != nullptr) {
    ExtnrvReportListDelete(block->reportList);
    block->reportList = nullptr;
    block->currentDefinition = nullptr;
  }
}
