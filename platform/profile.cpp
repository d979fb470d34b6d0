// Profile (.ini) files: reading and writing keys of sections, keeping every other line.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config.h"

namespace platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// One line of a profile file as it was read (without its line end), and what it holds.
struct Line {
  enum Kind { kOther, kSection, kKey } kind = kOther;
  std::string text;
  std::string name;   // section name or key, trimmed
  std::string value;  // the key's value, trimmed
};

struct ProfileFile {
  std::vector<Line> lines;
  bool crlf = false;  // the file's lines end in "\r\n"
};

void Classify(Line& line) {
  std::string_view t = Trim(line.text);
  line.kind = Line::kOther;
  if (t.empty() || t.front() == ';' || t.front() == '#') return;
  if (t.front() == '[') {
    size_t close = t.find(']');
    if (close == std::string_view::npos) return;
    line.kind = Line::kSection;
    line.name.assign(Trim(t.substr(1, close - 1)));
    return;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = Trim(t.substr(0, eq));
  if (key.empty()) return;
  line.kind = Line::kKey;
  line.name.assign(key);
  line.value.assign(Trim(t.substr(eq + 1)));
}

enum class ReadResult { kOk, kMissing, kFailed };

// Reads and classifies the file. A file that does not exist reads as kMissing (and empty).
ReadResult ReadProfile(const std::string& path, ProfileFile& file) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  std::string content;
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return ReadResult::kFailed;

  size_t pos = 0;
  bool first = true;
  while (pos < content.size()) {
    size_t end = content.find('\n', pos);
    size_t stop = end == std::string::npos ? content.size() : end;
    Line line;
    line.text.assign(content, pos, stop - pos);
    if (!line.text.empty() && line.text.back() == '\r') {
      line.text.pop_back();
      if (first) file.crlf = true;
    }
    first = false;
    Classify(line);
    file.lines.push_back(std::move(line));
    pos = end == std::string::npos ? content.size() : end + 1;
  }
  return ReadResult::kOk;
}

// The index of the first line of the section, or npos.
size_t FindSection(const ProfileFile& file, std::string_view section) {
  for (size_t i = 0; i < file.lines.size(); ++i)
    if (file.lines[i].kind == Line::kSection && EqualNoCase(file.lines[i].name, section)) return i;
  return std::string::npos;
}

// One past the last line of the section that starts at header.
size_t SectionEnd(const ProfileFile& file, size_t header) {
  size_t i = header + 1;
  while (i < file.lines.size() && file.lines[i].kind != Line::kSection) ++i;
  return i;
}

size_t FindKey(const ProfileFile& file, size_t header, std::string_view key) {
  size_t end = SectionEnd(file, header);
  for (size_t i = header + 1; i < end; ++i)
    if (file.lines[i].kind == Line::kKey && EqualNoCase(file.lines[i].name, key)) return i;
  return std::string::npos;
}

// Looks the key up; false when the file, the section or the key is missing.
bool LookUp(const char* section, const char* key, const char* fileName, std::string& value) {
  if (section == nullptr || key == nullptr || fileName == nullptr || *fileName == '\0') return false;
  ProfileFile file;
  if (ReadProfile(ConfigPath(fileName), file) != ReadResult::kOk) return false;
  size_t header = FindSection(file, Trim(section));
  if (header == std::string::npos) return false;
  size_t at = FindKey(file, header, Trim(key));
  if (at == std::string::npos) return false;
  value.assign(file.lines[at].value);
  return true;
}

uint32_t CopyCut(const char* text, size_t length, char* buffer, uint32_t size) {
  size_t n = length < size - 1 ? length : size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

// Creates the folder and any missing parents.
bool MakeDirectories(const std::string& dir) {
  if (dir.empty() || dir == "." || dir == "/") return true;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeDirectories(DirectoryOf(dir))) return false;
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file by the given content: a temporary file in the same folder, then a rename,
// so that a reader sees either the old or the new file, never a part of one.
bool ReplaceFile(const std::string& path, const std::string& content) {
  std::string target = path;
  mode_t mode = 0644;
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // Write through a link to the file it names rather than replacing the link.
      char* real = realpath(path.c_str(), nullptr);
      if (real == nullptr) return false;
      target = real;
      std::free(real);
      if (stat(target.c_str(), &st) != 0) return false;
    }
    if (!S_ISREG(st.st_mode)) return false;
    // A file its owner made read-only, or one this process may not write, is not replaced.
    if ((st.st_mode & S_IWUSR) == 0 || access(target.c_str(), W_OK) != 0) return false;
    mode = st.st_mode & 07777;
  }

  std::string dir = DirectoryOf(target);
  std::string base = target.substr(target.find_last_of('/') == std::string::npos
                                       ? 0
                                       : target.find_last_of('/') + 1);
  std::string temp = (dir == "/" ? std::string("/") : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, content) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok && rename(name.data(), target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(name.data());
    return false;
  }
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

uint32_t GetProfileString(const char* section, const char* key, const char* defaultValue,
                          char* buffer, uint32_t size, const char* fileName) {
  if (buffer == nullptr || size == 0) return 0;
  std::string value;
  if (LookUp(section, key, fileName, value)) return CopyCut(value.data(), value.size(), buffer, size);
  if (defaultValue == nullptr) defaultValue = "";
  return CopyCut(defaultValue, std::strlen(defaultValue), buffer, size);
}

bool GetProfileValue(const char* section, const char* key, const char* fileName, std::string& value) {
  return LookUp(section, key, fileName, value);
}

int GetProfileInt(const char* section, const char* key, int defaultValue, const char* fileName) {
  std::string value;
  if (!LookUp(section, key, fileName, value)) return defaultValue;
  const char* p = value.c_str();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return defaultValue;
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // A number too large for an int is not taken.
    if (n > static_cast<long long>(INT_MAX) + 1) return defaultValue;
  }
  if (negative) n = -n;
  if (n > INT_MAX || n < INT_MIN) return defaultValue;
  return static_cast<int>(n);
}

bool WriteProfileString(const char* section, const char* key, const char* value,
                        const char* fileName) {
  if (section == nullptr || fileName == nullptr || *fileName == '\0') return false;
  std::string_view sec = Trim(section);
  // A name or value that would break the line structure of the file is refused, so that no
  // text can add lines or sections of its own.
  if (sec.empty() || sec.find(']') != std::string_view::npos || HasLineBreak(section)) return false;
  std::string_view k;
  if (key != nullptr) {
    k = Trim(key);
    if (k.empty() || k.find('=') != std::string_view::npos || HasLineBreak(key) || k.front() == '[' ||
        k.front() == ';' || k.front() == '#')
      return false;
  }
  if (value != nullptr && HasLineBreak(value)) return false;

  std::string name(fileName);
  bool inConfigDir = name.find('/') == std::string::npos;
  std::string path = ConfigPath(name);
  ProfileFile file;
  ReadResult read = ReadProfile(path, file);
  if (read == ReadResult::kFailed) return false;  // never overwrite a file that could not be read

  size_t header = FindSection(file, sec);
  if (key == nullptr || value == nullptr) {
    // Removals: nothing to do when the section or key is not there.
    if (header == std::string::npos) return true;
    if (key == nullptr) {
      file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(header),
                       file.lines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(file, header)));
    } else {
      size_t end = SectionEnd(file, header);
      bool found = false;
      for (size_t i = end; i-- > header + 1;) {
        if (file.lines[i].kind == Line::kKey && EqualNoCase(file.lines[i].name, k)) {
          file.lines.erase(file.lines.begin() + static_cast<std::ptrdiff_t>(i));
          found = true;
        }
      }
      if (!found) return true;
    }
  } else {
    Line entry;
    entry.text.assign(k);
    entry.text += '=';
    entry.text += value;
    entry.kind = Line::kKey;
    entry.name.assign(k);
    if (header == std::string::npos) {
      if (!file.lines.empty() && !Trim(file.lines.back().text).empty()) file.lines.push_back(Line{});
      Line head;
      head.text.assign(1, '[');
      head.text.append(sec);
      head.text.push_back(']');
      head.kind = Line::kSection;
      head.name.assign(sec);
      file.lines.push_back(std::move(head));
      file.lines.push_back(std::move(entry));
    } else {
      size_t at = FindKey(file, header, k);
      if (at != std::string::npos) {
        file.lines[at] = std::move(entry);
      } else {
        // After the section's last non-blank line, so blank lines between sections stay.
        size_t insert = SectionEnd(file, header);
        while (insert > header + 1 && Trim(file.lines[insert - 1].text).empty()) --insert;
        file.lines.insert(file.lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(entry));
      }
    }
  }

  const char* eol = file.crlf ? "\r\n" : "\n";
  std::string content;
  for (const Line& line : file.lines) {
    content += line.text;
    content += eol;
  }
  if (inConfigDir && !MakeDirectories(DirectoryOf(path))) return false;
  return ReplaceFile(path, content);
}

}  // namespace platform
