// Profile files (platform/profile.cpp). The input is a file's content, then, after a record
// separator (0x1e) each, the section, key and value to write, and the names of a few other keys
// ("section/key" lines) to read. Checks: a value read fits its buffer, terminated; a number read
// is the value's leading number; a written key reads back and a removed one is gone; writing or
// removing one key changes no other key's value and keeps every other line of the file.
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile.h"
#include "test_env.h"

using namespace zovev_fuzz;

namespace {

struct Key {
  std::string section, key;
};

std::string Get(const Key& k, const std::string& path, uint32_t size, const char* fallback = "\x01none") {
  // A buffer of exactly the given size, so ASan sees a write past it.
  std::vector<char> buffer(size);
  const uint32_t n = platform::GetProfileString(k.section.c_str(), k.key.c_str(), fallback, buffer.data(), size, path.c_str());
  if (size == 0) return std::string();
  FUZZ_CHECK(n < size && buffer[n] == '\0', "the value is cut to its buffer and terminated");
  return std::string(buffer.data(), n);
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(pos, end - pos);
    // Line ends are the file's own ("\n" or "\r\n", kept from its first line): carriage
    // returns at a line's end are not its text.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

bool SameNoCase(std::string a, std::string b) {
  auto trim = [](std::string& s) {
    const char* blanks = " \t\r\n\f\v";
    s.erase(0, s.find_first_not_of(blanks) == std::string::npos ? s.size() : s.find_first_not_of(blanks));
    s.erase(s.find_last_not_of(blanks) + 1);
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  };
  trim(a);
  trim(b);
  return a == b;
}

// How many of the lines of small appear in big, in order.
size_t Kept(const std::vector<std::string>& small, const std::vector<std::string>& big) {
  size_t i = 0;
  for (const std::string& line : big)
    if (i < small.size() && line == small[i]) ++i;
  return i;
}

// A write keeps every line but the one of the key it replaces, and adds at most a blank line,
// a section head and the key; a removal only takes lines away.
void CheckKeptLines(const std::string& before, const std::string& after, bool removal) {
  const std::vector<std::string> a = Lines(before), b = Lines(after);
  const std::string shown = "\nbefore: " + Shown(before) + "\nafter: " + Shown(after);
  if (removal) {
    FUZZ_CHECK(Kept(b, a) == b.size(), "a removal only takes lines away" + shown);
  } else {
    // The lines before and after the one place that changed are the same.
    size_t head = 0, tail = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const size_t kept = head + tail;
    FUZZ_CHECK(kept + 1 >= a.size() && b.size() <= kept + 3, "a write keeps the other lines" + shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = Split(data, size, 5);
  parts.resize(5);
  // Names and values are C texts: whatever follows a NUL is not theirs.
  for (size_t i = 1; i < parts.size(); ++i) parts[i] = parts[i].c_str();
  const std::string& content = parts[0];
  const Key target{parts[1], parts[2]};
  const std::string& value = parts[3];
  std::vector<Key> others;
  for (const std::string& line : Lines(parts[4])) {
    if (others.size() >= 8) break;
    const size_t slash = line.find('/');
    if (slash != std::string::npos) others.push_back({line.substr(0, slash), line.substr(slash + 1)});
  }
  others.push_back(target);

  const std::string path = ScratchDir() + "/fuzz.ini";
  FUZZ_CHECK(WriteFile(path, content), path);
  chmod(path.c_str(), 0600);

  // Reads, with small and large buffers.
  std::vector<std::string> values;
  for (const Key& k : others) {
    const std::string whole = Get(k, path, 4096);
    values.push_back(whole);
    for (uint32_t small : {0u, 1u, 2u, 7u}) {
      const std::string cut = Get(k, path, small);
      FUZZ_CHECK(cut == whole.substr(0, small == 0 ? 0 : small - 1), "a short buffer gets the value's start");
    }
    const int n = platform::GetProfileInt(k.section.c_str(), k.key.c_str(), INT_MIN + 7, path.c_str());
    if (n != INT_MIN + 7 && whole != "\x01none") {
      const char* p = whole.c_str();
      char* end = nullptr;
      const long long m = std::strtoll(p, &end, 10);
      FUZZ_CHECK(end != p && m == n && !std::isspace(static_cast<unsigned char>(*p)),
                 "a number read is the value's leading number: " + Shown(whole));
    }
  }

  // Writing the key: it reads back, and every other key keeps its value.
  const bool writable = !target.section.empty() && target.section.find_first_of("]\r\n") == std::string::npos &&
                        target.section.find_first_not_of(" \t\f\v") != std::string::npos &&
                        target.key.find_first_not_of(" \t\f\v") != std::string::npos &&
                        target.key.find_first_of("=\r\n") == std::string::npos &&
                        std::strchr("[;#", target.key[target.key.find_first_not_of(" \t\f\v")]) == nullptr &&
                        value.find_first_of("\r\n") == std::string::npos;
  const bool wrote = platform::WriteProfileString(target.section.c_str(), target.key.c_str(), value.c_str(), path.c_str());
  FUZZ_CHECK(wrote == writable, std::string("a key is written exactly when its names and value are sound: ") +
                                      Shown(target.section) + " / " + Shown(target.key) + " = " + Shown(value));
  if (!wrote) return 0;
  const std::string afterWrite = zovev_test::ReadFile(path);
  CheckKeptLines(content, afterWrite, false);
  std::string trimmed = value;
  trimmed.erase(0, trimmed.find_first_not_of(" \t\f\v") == std::string::npos ? trimmed.size() : trimmed.find_first_not_of(" \t\f\v"));
  trimmed.erase(trimmed.find_last_not_of(" \t\f\v") + 1);
  FUZZ_CHECK(Get(target, path, 4096) == trimmed, "a written key reads back");
  for (size_t i = 0; i + 1 < others.size(); ++i) {
    if (SameNoCase(others[i].section, target.section) && SameNoCase(others[i].key, target.key)) continue;
    FUZZ_CHECK(Get(others[i], path, 4096) == values[i],
               "writing " + Shown(target.key) + " leaves " + Shown(others[i].section) + "/" + Shown(others[i].key));
  }

  // Removing it again: gone, the others as they were.
  FUZZ_CHECK(platform::WriteProfileString(target.section.c_str(), target.key.c_str(), nullptr, path.c_str()), "a key is removed");
  CheckKeptLines(afterWrite, zovev_test::ReadFile(path), true);
  FUZZ_CHECK(Get(target, path, 4096) == "\x01none", "a removed key is gone");
  for (size_t i = 0; i + 1 < others.size(); ++i) {
    if (SameNoCase(others[i].section, target.section) && SameNoCase(others[i].key, target.key)) continue;
    FUZZ_CHECK(Get(others[i], path, 4096) == values[i], "removing a key leaves the others");
  }
  return 0;
}
