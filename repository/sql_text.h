// Helpers that put values into SQL text safely.
#pragma once
#include <string>

// The text as an SQL string literal: between single quotes with every single quote doubled. A
// text holding a backslash becomes an escape literal (E'...') with each backslash doubled, so its
// meaning does not hang on the server's backslash setting. A null text gives ''. The quoting is
// sound for UTF8, the only client encoding a connection is allowed (no UTF8 byte of a character
// can be a quote or a backslash).
std::string SqlQuoteLiteral(const char* text);

// Whether the text is a plain decimal number: an optional '-' and one or more digits, nothing
// else. Such a value may stand in SQL text as it is.
bool SqlIsPlainNumber(const char* text);

// Appends a value to SQL text so that it stands alone. A value that starts with '-' (a negative
// number) gets a blank before it unless the text is empty or ends in white space, '(', '[' or
// ','; otherwise the '-' would join what precedes it: an operator ("!=-", "^-", "|/-", "--"
// starts a comment) or a name or number.
void SqlAppendValue(std::string& sql, const std::string& value);
