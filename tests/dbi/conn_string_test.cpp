// Connection strings as libpq reads them: which carry a password, in every form libpq accepts,
// and what is shown of them.
#include <gtest/gtest.h>

#include <string>

#include "dbi/conn_string.h"

namespace {

using dbi::Secrets;

struct Case {
  const char* server;
  Secrets secrets;
  const char* shown;  // null: shown as it is
};

const Case kCases[] = {
    // Not connection strings: host[:port][/database], never parsed.
    {"db.example.com:5432/repo", Secrets::kNone, nullptr},
    {"password.example.com", Secrets::kNone, nullptr},
    // Key/value; a masked text lists the keys in libpq's order.
    {"host=h dbname=d", Secrets::kNone, nullptr},
    {"host=h password=PW", Secrets::kSome, "password=***** host=h"},
    {"host=h password = 'P W' port=5", Secrets::kSome, "password=***** host=h port=5"},
    {"password='it\\'s PW' host=h", Secrets::kSome, "password=***** host=h"},
    {"host=h sslpassword=PW", Secrets::kSome, "host=h sslpassword=*****"},
    {"host=h password=", Secrets::kNone, nullptr},  // nothing to hide
    {"host=h application_name=password", Secrets::kNone, nullptr},
    // options= is sent to the server as it is; a password among its words is no libpq password,
    // and a password after it is one.
    {"host=h options='-c search_path=a,b'", Secrets::kNone, nullptr},
    {"host=h options='-c statement_timeout=5' password=PW", Secrets::kSome,
     "password=***** host=h options='-c statement_timeout=5'"},
    // URIs: in the user part, as a parameter, under a percent-encoded key.
    {"postgresql://u@h:5/d", Secrets::kNone, nullptr},
    {"postgresql://u:PW@h:5/d", Secrets::kSome, "user=u password=***** dbname=d host=h port=5"},
    {"postgres://h/d?password=PW", Secrets::kSome, "password=***** dbname=d host=h"},
    {"postgresql://h/d?%70assword=PW", Secrets::kSome, "password=***** dbname=d host=h"},
    {"postgresql://h/d?pass%77ord=P%57", Secrets::kSome, "password=***** dbname=d host=h"},
    {"postgresql://u:%50W@h/d", Secrets::kSome, "user=u password=***** dbname=d host=h"},
    // A database name that is itself a connection string.
    {"dbname='postgresql://u:PW@h/d'", Secrets::kSome, "dbname=*****"},
    // What libpq cannot read is not shown at all.
    {"host=h PASSWORD=PW", Secrets::kUnreadable, "*****"},
    {"host=h password='PW", Secrets::kUnreadable, "*****"},
    {"postgresql://h/d?passwd=PW", Secrets::kUnreadable, "*****"},
};

TEST(ConnStringTest, PasswordsAreFoundAndMaskedInEveryForm) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(dbi::FindSecrets(c.server), c.secrets);
    const std::string shown = dbi::Displayable(c.server);
    EXPECT_EQ(shown, c.shown != nullptr ? c.shown : c.server);
    if (c.secrets != Secrets::kNone) {
      EXPECT_EQ(shown.find("PW"), std::string::npos);
      EXPECT_EQ(shown.find("%50W"), std::string::npos);
    }
  }
}

TEST(ConnStringTest, TheRuleOfConnectionStrings) {
  for (const char* yes : {"host=h", "postgresql://h", "postgres://h", "a=b"})
    EXPECT_TRUE(dbi::IsConnectionString(yes)) << yes;
  for (const char* no : {"", "h", "h:5432", "h/db", "postgresql:/h"})
    EXPECT_FALSE(dbi::IsConnectionString(no)) << no;
  std::string secret = "PW";
  dbi::WipeSecret(secret);
  EXPECT_TRUE(secret.empty());
}

}  // namespace
