// Length-limited strings and the binary-to-hexadecimal text converter.
#pragma once
#include <string>

// A string that never holds more than its limit of characters: every construction, assignment
// and append cuts the text back to the limit. A limit of 0 or less means no limit. A cut never
// splits a UTF-8 sequence: it backs off to the start of the character it would break.
class CFVSafeString {
 public:
  explicit CFVSafeString(int limit);
  CFVSafeString(int limit, const std::string& text);
  CFVSafeString(int limit, char ch, int repeat);
  CFVSafeString(int limit, const char* text);               // null gives an empty text
  CFVSafeString(int limit, const unsigned short* wideText);  // UTF-16, converted to UTF-8
  CFVSafeString(int limit, const char* text, int length);   // the first length characters
  CFVSafeString(int limit, const unsigned char* text);
  CFVSafeString(const CFVSafeString&) = default;
  CFVSafeString& operator=(const CFVSafeString&) = default;  // text and limit
  ~CFVSafeString() = default;

  const std::string& operator=(const std::string& text);
  const std::string& operator=(const char* text);
  const std::string& operator=(const unsigned short* wideText);
  const std::string& operator=(const unsigned char* text);

  const std::string& operator+=(const std::string& text);
  const std::string& operator+=(char ch);
  const std::string& operator+=(const char* text);

  // Removes white space from the start (left) and the end (right); the limit is applied again.
  void Trim(int left, int right);

  operator const std::string&() const { return m_strText; }
  const std::string& Str() const { return m_strText; }
  const char* c_str() const { return m_strText.c_str(); }
  int GetLength() const { return static_cast<int>(m_strText.size()); }
  bool IsEmpty() const { return m_strText.empty(); }
  int GetLimit() const { return m_nLimit; }

  bool operator==(const char* text) const { return m_strText == (text ? text : ""); }
  bool operator==(const std::string& text) const { return m_strText == text; }

 protected:
  void EnforceLimit();

 private:
  std::string m_strText;
  int m_nLimit;
};

// The string in which every object keeps its name: at most 128 characters.
class CFVSafeString128 : public CFVSafeString {
 public:
  static constexpr int kLimit = 128;
  CFVSafeString128() : CFVSafeString(kLimit) {}
  CFVSafeString128(const char* text) : CFVSafeString(kLimit, text) {}
  CFVSafeString128(const std::string& text) : CFVSafeString(kLimit, text) {}
  CFVSafeString128(const CFVSafeString128&) = default;
  CFVSafeString128& operator=(const CFVSafeString128&) = default;
  ~CFVSafeString128() = default;
  using CFVSafeString::operator=;
};

// An object's name in 16 bytes: at most 128 characters, cut as CFVSafeString128 cuts them. A name
// of up to 15 bytes is kept in place; a longer one in a buffer of its own size.
class CFVObjectName {
 public:
  CFVObjectName() { Clear(); }
  CFVObjectName(const CFVObjectName& other) : CFVObjectName() { Assign(other.c_str(), other.Size()); }
  CFVObjectName& operator=(const CFVObjectName& other) {
    if (this != &other) Assign(other.c_str(), other.Size());
    return *this;
  }
  ~CFVObjectName() { Release(); }
  // Null gives an empty name.
  CFVObjectName& operator=(const char* text);

  const char* c_str() const { return IsHeap() ? HeapText() : m_Buf; }
  int GetLength() const { return static_cast<int>(Size()); }
  bool IsEmpty() const { return Size() == 0; }

 private:
  static constexpr size_t kInline = 15;
  static constexpr unsigned char kHeapMark = 0xFF;
  // Inline: the text and its terminator, and in the last byte 15 - length (0 for a name of 15
  // bytes, which then doubles as its terminator). Heap: the buffer's address, the length, and
  // the mark in the last byte.
  bool IsHeap() const { return static_cast<unsigned char>(m_Buf[kInline]) == kHeapMark; }
  const char* HeapText() const;
  size_t Size() const;
  void Clear() {
    m_Buf[0] = '\0';
    m_Buf[kInline] = static_cast<char>(kInline);
  }
  void Release();
  void Assign(const char* text, size_t length);
  char m_Buf[kInline + 1];
};

// Bytes to text of two upper-case hexadecimal digits each, and back.
class CBinTextConverter {
 public:
  static const char m_HexDigits[16];

  // Writes 2 * length digits and a terminating zero; text must hold 2 * length + 1 characters.
  static void ConvertToText(const char* binary, long length, char* text);
  // Fills length bytes from the first 2 * length characters of text: 16 * the value of the first
  // digit plus that of the second, cut to 8 bits. A character that is not an upper-case digit
  // counts as -1; so do the missing characters of a text that ends early (nothing past its
  // terminator is read).
  static void ConvertToBin(char* binary, long length, const char* text);
  // The position of ch in m_HexDigits; -1 when it is not there.
  static int GetIndex(char ch);
};
