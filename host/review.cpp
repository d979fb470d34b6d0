// The host's review of a script on the command line.
#include "host/review.h"

#include <cstdio>
#include <set>
#include <utility>
#include <unordered_set>

#include "zovev/update.h"
#include "zovev/update_script.h"

namespace host {

namespace {

// Top of a chain of living sessions linked through m_previous. The callback has no other way to
// its output and choices, because it ignores the user pointer it is given.
ReviewSession* g_session = nullptr;

char KindMark(uint64_t kind) {
  switch (kind) {
    case NRVUPDATE_CREATE: return '+';
    case NRVUPDATE_DELETE: return '-';
    case NRVUPDATE_CHANGE: return '~';
    default: return ' ';
  }
}

const char* StatusName(uint64_t status) {
  switch (status) {
    case NRV_UPDATE_ACTIVE: return "active";
    case NRV_UPDATE_CANCELLED: return "cancelled";
    case NRV_UPDATE_SECURITY: return "refused";
    default: return "?";
  }
}

// The kinds are bits: 5 is 1 + 4 and prints "Not permitted: create, change". The separator turns
// into a comma after the first name; 0 prints nothing.
void PrintRefused(std::ostream& out, uint16_t kinds) {
  if (kinds == 0) return;
  out << "Not permitted:";
  const char* separator = " ";
  const std::pair<uint16_t, const char*> names[] = {{1, "create"}, {2, "delete"}, {4, "change"}};
  for (const auto& [bit, name] : names) {
    if ((kinds & bit) == 0) continue;
    out << separator << name;
    separator = ", ";
  }
  out << '\n';
}

}  // namespace

// Numbers are gathered in parsed and appended at the end, so a bad item leaves rows untouched.
// "2,5" adds 2 and 5; "2,,5" and "2," fail on their empty item.
bool ParseRowNumbers(const std::string& text, std::vector<int>& rows, std::string& error) {
  std::vector<int> parsed;
  size_t at = 0;
  while (true) {
    size_t end = text.find(',', at);
    const std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    long value = 0;
    // Nine digits at most keep an accepted value, up to 999999999, within int.
    bool digits = !item.empty() && item.size() <= 9;
    for (char c : item) {
      if (c < '0' || c > '9') digits = false;
      else value = value * 10 + (c - '0');
    }
    if (!digits || value == 0) {
      error = "'" + item + "' is not a row number";
      return false;
    }
    parsed.push_back(static_cast<int>(value));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  rows.insert(rows.end(), parsed.begin(), parsed.end());
  return true;
}

std::string PlainText(const char* text) {
  std::string plain;
  if (text == nullptr) return plain;
  for (const char* p = text; *p != '\0';) {
    // The tests stop at the first mismatch, so a terminating zero is never read past. The text
    // "{\bName\}" becomes "Name"; a brace or backslash outside these marks is kept.
    if (p[0] == '{' && p[1] == '\\' && p[2] == 'b') {
      p += 3;
    } else if (p[0] == '\\' && p[1] == '}') {
      p += 2;
    } else {
      plain += *p++;
    }
  }
  return plain;
}

void PrintRows(std::ostream& out, CFVDisplayList* rows) {
  if (rows == nullptr) return;
  // A row is a detail when it stands for an update of its own or follows a row of the same
  // rendered update.
  std::unordered_set<const CFVUpdate*> seen;
  // Null entries are counted but not printed, which keeps the numbers equal to list positions, as
  // Review counts them when it toggles.
  int number = 0;
  for (CFVUpdateDisplay* row : *rows) {
    ++number;
    if (row == nullptr) continue;
    const CFVUpdate* update = row->GetUpdate();
    // With rows for updates A, A, B the second row is indented, since inserting A again fails. A
    // row with an internal update is a detail at once and does not enter its update in seen.
    const bool detail = row->GetInternalUpdate() != nullptr || (update != nullptr && !seen.insert(update).second);
    char head[32];
    std::snprintf(head, sizeof head, "%3d %c %-9s ", number, KindMark(row->GetProp(NRV_UPDATE_COLUMN_KIND)),
                  StatusName(row->GetProp(NRV_UPDATE_COLUMN_STATUS)));
    out << head << (detail ? "    " : "") << PlainText(row->GetText()) << '\n';
  }
}

NRVURC Review(std::ostream& out, const ReviewChoices& choices, CFVDisplayList* rows, CFVDisplayList* otherRows,
              CFVUpdateScript* script, CFVUpdateScript* otherScript, const char* title, uint16_t refusedKinds,
              NRV_REVIEW_APPLY_CALLBACK apply) {
  if (title != nullptr && *title != '\0') out << title << '\n';
  PrintRows(out, rows);
  if (otherRows != nullptr) {
    out << "Other side:\n";
    PrintRows(out, otherRows);
  }
  PrintRefused(out, refusedKinds);
  if (choices.abandon) {
    out << "Abandoned.\n";
    return 1;
  }
  if (choices.toggle.empty()) return 0;

  // All numbers are tested before any row is touched, so one bad number leaves the whole list
  // unchanged. Passing this loop also proves rows is not null, as a null list has count 0.
  const size_t count = rows != nullptr ? rows->size() : 0;
  for (int n : choices.toggle) {
    if (n < 1 || static_cast<size_t>(n) > count) {
      out << "There is no row " << n << "; nothing was changed.\n";
      return 1;
    }
  }
  if (apply == nullptr) {
    out << "The rows cannot be changed here; nothing was changed.\n";
    return 1;
  }
  // The toggles go on the rows once each, in list order.
  std::set<int> wanted(choices.toggle.begin(), choices.toggle.end());
  int number = 0;
  for (CFVUpdateDisplay* row : *rows) {
    ++number;
    if (row != nullptr && wanted.count(number) != 0) row->SetProp(NRV_UPDATE_COLUMN_TOGGLE, 1);
  }
  // SetProp only places the requests; the statuses are printed again after apply has run on them.
  apply(rows, script, otherRows, otherScript);
  out << "After the changes:\n";
  PrintRows(out, rows);
  return 0;
}

ReviewSession::ReviewSession(std::ostream& out, ReviewChoices choices)
    : m_out(out), m_choices(std::move(choices)), m_previous(g_session) {
  g_session = this;
}

ReviewSession::~ReviewSession() {
  // Sessions are meant to end in reverse order of their making; the test keeps an outer one that
  // ends early from replacing the current one.
  if (g_session == this) g_session = m_previous;
}

NRVURC ReviewCallback(uint32_t, void* rows, void* otherRows, void* script, void* otherScript, void*,
                      const char* title, int, uint16_t refusedKinds, int, NRV_REVIEW_APPLY_CALLBACK apply) {
  if (g_session == nullptr) return 1;
  return Review(g_session->Out(), g_session->Choices(), static_cast<CFVDisplayList*>(rows),
                static_cast<CFVDisplayList*>(otherRows), static_cast<CFVUpdateScript*>(script),
                static_cast<CFVUpdateScript*>(otherScript), title, refusedKinds, apply);
}

}  // namespace host
