// Server texts as libpq reads them. Whether a text carries a password is decided by libpq's own
// parser (PQconninfoParse), never by looking for the word: a URI may carry it in its user part or
// under a percent-encoded key, and libpq marks every value it keeps hidden (dispchar "*").
#include "dbi/conn_string.h"

#include <libpq-fe.h>
#include <string.h>

#include <cstring>

namespace dbi {

namespace {

constexpr const char* kMask = "*****";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// libpq's parse of a connection string, its values wiped before they are freed.
class Parsed {
 public:
  explicit Parsed(const std::string& text) {
    char* error = nullptr;
    m_options = PQconninfoParse(text.c_str(), &error);
    if (error != nullptr) PQfreemem(error);
  }
  ~Parsed() {
    if (m_options == nullptr) return;
    for (PQconninfoOption* o = m_options; o->keyword != nullptr; ++o)
      if (o->val != nullptr) explicit_bzero(o->val, std::strlen(o->val));
    PQconninfoFree(m_options);
  }
  Parsed(const Parsed&) = delete;
  Parsed& operator=(const Parsed&) = delete;

  const PQconninfoOption* options() const { return m_options; }

 private:
  PQconninfoOption* m_options = nullptr;
};

bool IsSecret(const PQconninfoOption& o) { return o.dispchar != nullptr && o.dispchar[0] == '*'; }

// A database name that is itself a connection string is read as one too.
bool HidesSecret(const PQconninfoOption& o) {
  if (o.val == nullptr) return false;
  if (IsSecret(o)) return o.val[0] != '\0';
  return std::strcmp(o.keyword, "dbname") == 0 && IsConnectionString(o.val) &&
         FindSecrets(o.val) != Secrets::kNone;
}

// A value as a connection string writes it: bare when it can stand so, else quoted.
std::string Quoted(const char* value) {
  bool bare = *value != '\0';
  for (const char* p = value; *p != '\0' && bare; ++p)
    bare = !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\'' || *p == '\\' || *p == '=');
  if (bare) return value;
  std::string out = "'";
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p == '\'' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "'";
}

}  // namespace

void WipeSecret(std::string& secret) {
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

bool IsConnectionString(const std::string& server) {
  return server.find('=') != std::string::npos || StartsWith(server, "postgresql://") ||
         StartsWith(server, "postgres://");
}

Secrets FindSecrets(const std::string& server) {
  if (!IsConnectionString(server)) return Secrets::kNone;
  Parsed parsed(server);
  if (parsed.options() == nullptr) return Secrets::kUnreadable;
  for (const PQconninfoOption* o = parsed.options(); o->keyword != nullptr; ++o)
    if (HidesSecret(*o)) return Secrets::kSome;
  return Secrets::kNone;
}

std::string Displayable(const std::string& server) {
  if (!IsConnectionString(server)) return server;
  Parsed parsed(server);
  if (parsed.options() == nullptr) return kMask;
  bool secret = false;
  for (const PQconninfoOption* o = parsed.options(); o->keyword != nullptr && !secret; ++o)
    secret = HidesSecret(*o);
  if (!secret) return server;
  std::string shown;
  for (const PQconninfoOption* o = parsed.options(); o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    if (!shown.empty()) shown += ' ';
    shown += o->keyword;
    shown += '=';
    shown += HidesSecret(*o) ? kMask : Quoted(o->val);
  }
  return shown;
}

}  // namespace dbi
