// Text properties of an object: parallel arrays of property ids and their texts, set and read by
// data type, compared one by one or all together, and rendered short for change lines.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>
#include <string>

#include "zovev/object.h"

namespace {

// The limit counts stored bytes, not characters shown: 32 bytes that all need a hex escape come
// out as 128 characters.
constexpr size_t kDisplayLength = 32;

// Gives the first position of the id, or -1. The position indexes the id array and the value array
// alike.
int FindTextProp(const std::vector<uint16_t>& ids, uint16_t id) {
  for (size_t k = 0; k < ids.size(); ++k)
    if (ids[k] == id) return static_cast<int>(k);
  return -1;
}

// A text of at most max bytes, ending at its terminator if it has one sooner.
size_t BoundedLength(const char* text, size_t max) {
  const void* end = std::memchr(text, '\0', max);
  return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : max;
}

}  // namespace

// Numbers are kept as decimal text, so they share one value array with the strings. An id is
// appended only when the search misses, which keeps ids unique here. A null integer, or a size or
// type not handled, leaves an existing property as it was; a null or empty text removes it.
void CFVObject::SetTextProp(uint16_t id, NRV_DATATYPE type, uint16_t size, const void* value) {
  int k = FindTextProp(m_TextPropIds, id);
  const bool isNew = k < 0;
  if (isNew) {
    m_TextPropIds.push_back(id);
    k = static_cast<int>(m_TextPropIds.size()) - 1;
  }
  const size_t at = static_cast<size_t>(k);
  // Takes back the id appended above when no value follows, so that it does not stay behind
  // without a text at its position.
  auto dropNewId = [&] {
    if (isNew) m_TextPropIds.erase(m_TextPropIds.begin() + k);
  };
  auto store = [&](std::string text) {
    // The value array may be shorter than the id array; the gap up to this position is filled with
    // empty texts.
    if (m_TextPropValues.size() <= at) m_TextPropValues.resize(at + 1);
    m_TextPropValues[at] = std::move(text);
  };

  switch (type) {
    case NRV_DT_INTEGER: {
      long number = 0;
      if (value == nullptr) return dropNewId();
      // The size picks the signed width to read: the single byte 0xFF is stored as "-1". The bytes
      // are copied out, so the value need not be aligned.
      switch (size) {
        case 1: { int8_t v; std::memcpy(&v, value, 1); number = v; break; }
        case 2: { int16_t v; std::memcpy(&v, value, 2); number = v; break; }
        case 4: { int32_t v; std::memcpy(&v, value, 4); number = v; break; }
        default: return dropNewId();
      }
      char text[24];
      std::snprintf(text, sizeof text, "%ld", number);
      store(text);
      return;
    }
    case NRV_DT_STRING:
    case NRV_DT_TEXTPTR: {
      const char* text = static_cast<const char*>(value);
      // A string buffer is read no further than its size.
      const size_t length =
          text == nullptr ? 0 : type == NRV_DT_STRING ? BoundedLength(text, size) : std::strlen(text);
      // Both entries go together so that later ids still line up with their texts. A new id has no
      // text yet, so only the id is erased.
      if (length == 0) {
        m_TextPropIds.erase(m_TextPropIds.begin() + k);
        if (!isNew && at < m_TextPropValues.size()) m_TextPropValues.erase(m_TextPropValues.begin() + k);
        return;
      }
      // The text is copied before the old one is replaced, so the value may point into this
      // property's own stored text.
      store(std::string(text, length));
      return;
    }
    default:
      dropNewId();
      return;
  }
}

// The result tells whether the property has a stored value, not whether it could be converted or
// did fit. With a null buffer the call is a plain presence test.
int CFVObject::GetTextProp(uint16_t id, NRV_DATATYPE type, uint16_t size, void* buffer) {
  const int k = FindTextProp(m_TextPropIds, id);
  const bool has = k >= 0 && static_cast<size_t>(k) < m_TextPropValues.size();
  auto zero = [&] {
    if (buffer == nullptr) return;
    // The size is ignored for this type, so callers may pass 0, as CompareTextProp does.
    if (type == NRV_DT_TEXTPTR) {
      // A text-pointer buffer is a pointer slot: it reads back as no text.
      const char* none = nullptr;
      std::memcpy(buffer, &none, sizeof none);
    } else if (size > 0) {
      std::memset(buffer, 0, size);
    }
  };
  if (!has || buffer == nullptr) {
    zero();
    return has ? 1 : 0;
  }
  const std::string& text = m_TextPropValues[static_cast<size_t>(k)];
  switch (type) {
    case NRV_DT_INTEGER: {
      // Text that does not begin with a number reads as 0. A number too wide for the size keeps
      // its low bytes: "300" read with size 1 gives 44.
      const long number = std::strtol(text.c_str(), nullptr, 10);
      switch (size) {
        case 1: { const int8_t v = static_cast<int8_t>(number); std::memcpy(buffer, &v, 1); break; }
        case 2: { const int16_t v = static_cast<int16_t>(number); std::memcpy(buffer, &v, 2); break; }
        case 4: { const int32_t v = static_cast<int32_t>(number); std::memcpy(buffer, &v, 4); break; }
        default: zero(); break;
      }
      break;
    }
    case NRV_DT_STRING:
      // The terminator must fit too, so a text of 5 bytes needs a size of at least 6. A longer
      // text is not cut; the buffer is zeroed instead.
      if (text.size() < size) std::memcpy(buffer, text.c_str(), text.size() + 1);
      else zero();
      break;
    case NRV_DT_TEXTPTR: {
      // The caller gets the address of the stored text, not a copy. It must not be used after the
      // property is set again or the value array changes.
      const char* address = text.c_str();
      std::memcpy(buffer, &address, sizeof address);
      break;
    }
    default: zero(); break;
  }
  return 1;
}

int CFVObject::HasTextProp(const char* name) {
  const uint16_t id = GetPropertyId(name);
  // Id 0 is taken to mean that the name has no property.
  if (id == 0) return 0;
  const int k = FindTextProp(m_TextPropIds, id);
  return k >= 0 && static_cast<size_t>(k) < m_TextPropValues.size() ? 1 : 0;
}

NRVCOMP CFVObject::CompareTextProp(CFVObject* other, const char* name) {
  const uint16_t id = GetPropertyId(name);
  const char* mine = nullptr;
  const char* theirs = nullptr;
  GetTextProp(id, NRV_DT_TEXTPTR, 0, &mine);
  if (other != nullptr) other->GetTextProp(id, NRV_DT_TEXTPTR, 0, &theirs);
  // A missing property, an empty text and a null other object all count as no text, so two of them
  // compare as identical.
  const bool haveMine = mine != nullptr && *mine != '\0';
  const bool haveTheirs = theirs != nullptr && *theirs != '\0';
  if (!haveMine && !haveTheirs) return NRVCOMP_IDENTICAL;
  if (haveMine != haveTheirs) return NRVCOMP_DIFFERENT;
  return std::strcmp(mine, theirs) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
}

NRVCOMP CFVObject::CompareTextProps(CFVObject* other) {
  if (other == nullptr) return NRVCOMP_MODIFIED;
  // Order does not matter: ids 3, 7 and 7, 3 with the same texts are identical. With unique ids,
  // equal counts and a match for each id here leave no extra id on the other side.
  if (m_TextPropIds.size() != other->m_TextPropIds.size()) return NRVCOMP_MODIFIED;
  // The other's ids sorted with their positions, so each lookup finds the first position of an
  // id as a scan would, in log time; a few ids are scanned.
  std::vector<std::pair<uint16_t, int>> sorted;
  if (other->m_TextPropIds.size() > 8) {
    sorted.reserve(other->m_TextPropIds.size());
    for (size_t k = 0; k < other->m_TextPropIds.size(); ++k)
      sorted.push_back({other->m_TextPropIds[k], static_cast<int>(k)});
    std::sort(sorted.begin(), sorted.end());
  }
  auto find = [&](uint16_t id) {
    if (sorted.empty()) return FindTextProp(other->m_TextPropIds, id);
    // Position -1 sorts before any real one, so the search lands on the first pair with this id.
    auto found = std::lower_bound(sorted.begin(), sorted.end(), std::pair<uint16_t, int>{id, -1});
    return found != sorted.end() && found->first == id ? found->second : -1;
  };
  for (size_t k = 0; k < m_TextPropIds.size(); ++k) {
    const int m = find(m_TextPropIds[k]);
    // An id without a stored text counts as modified, even if both sides lack it.
    if (m < 0 || static_cast<size_t>(m) >= other->m_TextPropValues.size() || k >= m_TextPropValues.size())
      return NRVCOMP_MODIFIED;
    if (m_TextPropValues[k] != other->m_TextPropValues[static_cast<size_t>(m)]) return NRVCOMP_MODIFIED;
  }
  return NRVCOMP_IDENTICAL;
}

void CFVObject::DisplayTextProp(const char* name, std::string& out) {
  out.clear();
  const char* text = nullptr;
  GetTextProp(GetPropertyId(name), NRV_DT_TEXTPTR, 0, &text);
  if (text == nullptr || *text == '\0') return;
  const size_t length = std::strlen(text);
  const size_t shown = length < kDisplayLength ? length : kDisplayLength;
  for (size_t k = 0; k < shown; ++k) {
    // Without the unsigned step a byte such as 0xE9 could be negative and print as ffffffe9 rather
    // than e9.
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c >= 32 && c <= 126) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%.2x", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  // The dots mark cut text only: 32 letters are shown whole, while 40 give the first 32 and the
  // dots.
  if (length > kDisplayLength) out += "...";
}
