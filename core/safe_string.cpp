// Length-limited strings and the binary-to-hexadecimal text converter.
#include "zovev/safe_string.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

// Picks the sequence length from the size of cp. The three-byte branch turns U+20AC into E2 82 AC.
// It doesn't check for surrogates or values above 0x10FFFF; FromWide never passes either.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string FromWide(const unsigned short* wide) {
  std::string out;
  if (!wide) return out;
  for (const unsigned short* p = wide; *p; ++p) {
    uint32_t c = *p;
    // Reading p[1] stays within the text even at the last unit, because the terminator is 0 and
    // fails the range test. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

CFVSafeString::CFVSafeString(int limit) : m_nLimit(limit) {}

CFVSafeString::CFVSafeString(int limit, const std::string& text) : m_strText(text), m_nLimit(limit) {
  EnforceLimit();
}

// A zero or negative repeat gives an empty string; without the test a negative count would convert
// to a huge size_t.
CFVSafeString::CFVSafeString(int limit, char ch, int repeat)
    : m_strText(repeat > 0 ? static_cast<size_t>(repeat) : 0, ch), m_nLimit(limit) {
  EnforceLimit();
}

CFVSafeString::CFVSafeString(int limit, const char* text) : m_strText(text ? text : ""), m_nLimit(limit) {
  EnforceLimit();
}

CFVSafeString::CFVSafeString(int limit, const unsigned short* wideText)
    : m_strText(FromWide(wideText)), m_nLimit(limit) {
  EnforceLimit();
}

// Copies at most length bytes, so text needs no terminator if it has that many. A null text or a
// length of 0 or less leaves the string empty.
CFVSafeString::CFVSafeString(int limit, const char* text, int length) : m_nLimit(limit) {
  // Like the string class it stands for, the copy stops at the text's terminator.
  if (text && length > 0) {
    size_t n = 0;
    while (n < static_cast<size_t>(length) && text[n]) ++n;
    m_strText.assign(text, n);
  }
  EnforceLimit();
}

CFVSafeString::CFVSafeString(int limit, const unsigned char* text)
    : CFVSafeString(limit, reinterpret_cast<const char*>(text)) {}

const std::string& CFVSafeString::operator=(const std::string& text) {
  m_strText = text;
  EnforceLimit();
  return m_strText;
}

const std::string& CFVSafeString::operator=(const char* text) {
  m_strText = text ? text : "";
  EnforceLimit();
  return m_strText;
}

const std::string& CFVSafeString::operator=(const unsigned short* wideText) {
  m_strText = FromWide(wideText);
  EnforceLimit();
  return m_strText;
}

const std::string& CFVSafeString::operator=(const unsigned char* text) {
  return operator=(reinterpret_cast<const char*>(text));
}

const std::string& CFVSafeString::operator+=(const std::string& text) {
  m_strText += text;
  EnforceLimit();
  return m_strText;
}

// Appends one byte, not one character. With limit 4, adding C3 to "abc" fits, but adding A9 next
// makes five bytes, and the cut then drops both.
const std::string& CFVSafeString::operator+=(char ch) {
  m_strText += ch;
  EnforceLimit();
  return m_strText;
}

const std::string& CFVSafeString::operator+=(const char* text) {
  if (text) m_strText += text;
  EnforceLimit();
  return m_strText;
}

// The right scan stops at start, so a string of blanks ends up empty. The casts matter because
// std::isspace is undefined for negative char values.
void CFVSafeString::Trim(int left, int right) {
  if (!left && !right) return;
  size_t start = 0;
  size_t end = m_strText.size();
  if (left)
    while (start < end && std::isspace(static_cast<unsigned char>(m_strText[start]))) ++start;
  if (right)
    while (end > start && std::isspace(static_cast<unsigned char>(m_strText[end - 1]))) --end;
  operator=(m_strText.substr(start, end - start));
}

// Keeps the stored text within m_nLimit bytes, not characters; a limit of 0 or less means
// unlimited. Each constructor or operator that stores text ends up here.
void CFVSafeString::EnforceLimit() {
  if (m_nLimit <= 0 || m_strText.size() <= static_cast<size_t>(m_nLimit)) return;
  size_t cut = static_cast<size_t>(m_nLimit);
  // Back off over the continuation bytes of a UTF-8 character the cut would break.
  size_t back = cut;
  int steps = 0;
  while (back > 0 && steps < 3 && IsContinuation(m_strText[back])) {
    --back;
    ++steps;
  }
  // The cut moves back only when the scan stopped on a lead byte. With limit 128 and a three-byte
  // character at 127, byte 128 is a continuation, so the cut becomes 127. Stray continuation bytes
  // without a lead are cut at the limit itself.
  if (back < cut && !IsContinuation(m_strText[back]) &&
      (static_cast<unsigned char>(m_strText[back]) & 0xC0) == 0xC0)
    cut = back;
  m_strText.resize(cut);
}

const char CBinTextConverter::m_HexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// Matches upper-case digits only; a lower-case 'a' gives -1 like any other foreign character.
int CBinTextConverter::GetIndex(char ch) {
  for (int i = 0; i < 16; ++i)
    if (m_HexDigits[i] == ch) return i;
  return -1;
}

// The caller's text must hold 2 * length + 1 chars. Byte 0x3F becomes "3F"; a null binary or a
// length of 0 or less writes just the terminator.
void CBinTextConverter::ConvertToText(const char* binary, long length, char* text) {
  if (!text) return;
  long i = 0;
  if (binary) {
    for (; i < length; ++i) {
      unsigned char b = static_cast<unsigned char>(binary[i]);
      text[2 * i] = m_HexDigits[b >> 4];
      text[2 * i + 1] = m_HexDigits[b & 0x0F];
    }
  }
  text[2 * i] = '\0';
}

void CBinTextConverter::ConvertToBin(char* binary, long length, const char* text) {
  if (!binary || length <= 0) return;
  bool ended = (text == nullptr);
  // Once the terminator is met, ended stays set and text no longer advances, so input shorter than
  // 2 * length digits is not read past its end.
  auto next = [&]() {
    if (ended) return -1;
    char c = *text;
    if (c == '\0') {
      ended = true;
      return -1;
    }
    ++text;
    return GetIndex(c);
  };
  for (long i = 0; i < length; ++i) {
    // The two calls are separate statements because each consumes a character, and the order of
    // calls inside one expression isn't fixed.
    int high = next();
    int low = next();
    binary[i] = static_cast<char>(static_cast<uint8_t>(16 * high + low));
  }
}

// ---- Object names ----

const char* CFVObjectName::HeapText() const {
  // Valid only while IsHeap() holds: the first bytes of m_Buf are then a pointer, copied out with
  // memcpy because the buffer is plain chars.
  char* text = nullptr;
  std::memcpy(&text, m_Buf, sizeof text);
  return text;
}

size_t CFVObjectName::Size() const {
  // An inline name keeps its unused room in the last byte, so subtracting that from kInline gives
  // the length.
  if (!IsHeap()) return kInline - static_cast<unsigned char>(m_Buf[kInline]);
  uint32_t length = 0;
  std::memcpy(&length, m_Buf + sizeof(char*), sizeof length);
  return length;
}

void CFVObjectName::Release() {
  if (IsHeap()) delete[] HeapText();
  Clear();
}

void CFVObjectName::Assign(const char* text, size_t length) {
  if (length <= kInline) {
    // Copied before the old buffer goes: the text may be this name's own.
    char copy[kInline + 1];
    std::memcpy(copy, text, length);
    Release();
    std::memcpy(m_Buf, copy, length);
    m_Buf[length] = '\0';
    // At full length the stored value is 0, so this byte also serves as the terminator.
    m_Buf[kInline] = static_cast<char>(kInline - length);
    return;
  }
  // The new block is allocated and filled before Release, so text may point into the old name, and
  // a throwing new leaves that name untouched.
  char* heap = new char[length + 1];
  std::memcpy(heap, text, length);
  heap[length] = '\0';
  Release();
  const auto size = static_cast<uint32_t>(length);
  std::memcpy(m_Buf, &heap, sizeof heap);
  std::memcpy(m_Buf + sizeof(char*), &size, sizeof size);
  m_Buf[kInline] = static_cast<char>(kHeapMark);
}

// Null is stored as an empty name. A longer text goes through CFVSafeString128 first, so that it
// is cut at a character boundary.
CFVObjectName& CFVObjectName::operator=(const char* text) {
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  if (length <= static_cast<size_t>(CFVSafeString128::kLimit)) {
    Assign(text, length);
  } else {
    const CFVSafeString128 cut(text);
    Assign(cut.c_str(), static_cast<size_t>(cut.GetLength()));
  }
  return *this;
}
