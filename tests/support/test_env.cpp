/*
 * Overrides environment variables for the lifetime of an object, and reads or writes whole files.
 * Both scope classes save the old value before changing it and put it back on destruction, so
 * overrides of the same variable must end in reverse order of creation.
 */
#include "test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace zovev_test {
namespace {

// Copies the text, since a later setenv may invalidate getenv's pointer; nullopt means unset,
// distinct from set but empty.
std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

void PutEnv(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

ScopedNorvaDir::ScopedNorvaDir() : m_previous(GetEnv("NORVA_DIR")) {
  std::string base = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') base = tmp;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes are gone by now: "/var/tmp//" gives "/var/tmp/zovev-test-XXXXXX".
  std::string pattern = base + "/zovev-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder under " + base);
  m_path = name.data();
  setenv("NORVA_DIR", m_path.c_str(), 1);
}

ScopedNorvaDir::~ScopedNorvaDir() {
  PutEnv("NORVA_DIR", m_previous);
  // With an error code, a failed removal is ignored instead of throwing from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value)
    : m_name(name), m_previous(GetEnv(name)) {
  PutEnv(name, value);
}

ScopedEnv::~ScopedEnv() { PutEnv(m_name.c_str(), m_previous); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << content;
  // Flushing first lets errors in writing out buffered data reach the result.
  return static_cast<bool>(out.flush());
}

}  // namespace zovev_test
