// Server texts as libpq reads them: which are connection strings, whether one carries a secret,
// and the form in which one may be shown or logged.
#pragma once
#include <string>

namespace dbi {

// Whether the server text is a libpq connection string (key=value pairs or a postgresql:// or
// postgres:// URI) rather than host[:port][/database]. Connect reads it by the same rule.
bool IsConnectionString(const std::string& server);

// What libpq's own parser finds in a connection string.
enum class Secrets {
  kNone,        // it sets no password (nor any other value libpq keeps hidden)
  kSome,        // it sets one, in whatever form: key=value, URI user part, percent-encoded key
  kUnreadable,  // libpq cannot parse it, so nothing can be said
};
// host[:port][/database] texts answer kNone.
Secrets FindSecrets(const std::string& server);

// The server text as it may be shown: unchanged when it holds no secret; otherwise rebuilt as
// key=value pairs from libpq's parse with each secret value shown as "*****". A connection
// string libpq cannot parse is shown as "*****" alone.
std::string Displayable(const std::string& server);

// Overwrites the text with zeros (a write the compiler keeps) and empties it.
void WipeSecret(std::string& secret);

}  // namespace dbi
