// The host's review of a script: the change lines printed one per row, and the user's choices
// given on the command line ("--cancel N[,N...]" toggles rows, "--no" abandons).
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "zovev/types.h"

namespace host {

struct ReviewChoices {
  std::vector<int> toggle;  // row numbers (from 1) whose state the user reverses
  bool abandon = false;     // the operation is abandoned
};

// Reads "N[,N...]" (row numbers from 1) into rows; false with the reason in error for anything
// else (nothing is added then).
bool ParseRowNumbers(const std::string& text, std::vector<int>& rows, std::string& error);

// A row's text as printed: the bold marks "{\b" and "\}" taken out.
std::string PlainText(const char* text);

// Prints the rows (number, kind mark, status, text; detail rows indented) to out.
void PrintRows(std::ostream& out, CFVDisplayList* rows);

// Shows the rows and the refused kinds, then applies the choices: the toggled rows get their
// toggle request, the apply callback runs and the new statuses are printed. Answers 0 to go on,
// 1 when the user abandons or a choice cannot be applied (a row number outside the list, or no
// apply callback).
NRVURC Review(std::ostream& out, const ReviewChoices& choices, CFVDisplayList* rows, CFVDisplayList* otherRows,
              CFVUpdateScript* script, CFVUpdateScript* otherScript, const char* title, uint16_t refusedKinds,
              NRV_REVIEW_APPLY_CALLBACK apply);

// The choices and output of the reviews of one command: the review callback uses the session
// made last that still lives.
class ReviewSession {
 public:
  ReviewSession(std::ostream& out, ReviewChoices choices);
  ~ReviewSession();
  ReviewSession(const ReviewSession&) = delete;
  ReviewSession& operator=(const ReviewSession&) = delete;

  std::ostream& Out() const { return m_out; }
  const ReviewChoices& Choices() const { return m_choices; }

 private:
  std::ostream& m_out;
  ReviewChoices m_choices;
  ReviewSession* m_previous;
};

// The host's review callback (NRV_REVIEW_CALLBACK). Without a session nobody can review, and
// the operation is abandoned.
NRVURC ReviewCallback(uint32_t container, void* rows, void* otherRows, void* script, void* otherScript, void* user,
                      const char* title, int parallel, uint16_t refusedKinds, int flag,
                      NRV_REVIEW_APPLY_CALLBACK apply);

}  // namespace host
