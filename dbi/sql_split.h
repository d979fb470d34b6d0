// Cutting an SQL text of several statements into its statements, the way the PostgreSQL server
// reads it: a semicolon ends a statement unless it stands inside a quoted text, a quoted name, a
// dollar-quoted body, a comment or parentheses.
#pragma once
#include <string>
#include <vector>

namespace dbi {

// The statements of text in order, each without its semicolon. Pieces that hold only white space
// and comments are left out.
std::vector<std::string> SplitStatements(const std::string& text);

// The first word of a statement, upper-cased, after white space and comments ("" when none).
std::string FirstWord(const std::string& statement);

}  // namespace dbi
