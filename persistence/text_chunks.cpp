// The cutting of long texts into the chunks the server stores, shared by the one-change writers
// and the bulk pieces.
#include "zovev/text_chunks.h"

#include <cctype>

namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

bool IsCutSpace(char c, TextCutRule rule) {
  return rule == TextCutRule::kBlanks ? c == ' ' : std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

size_t Utf8PrefixLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // Back to the first byte of the character the limit falls in: at most three bytes, as no
  // character is longer than four. Bytes that are no UTF-8 are cut where the limit is.
  for (size_t end = limit; end > 0 && limit - end < 4; --end)
    if (!IsContinuationByte(text[end])) return end;
  return limit;
}

size_t NextTextChunkLength(std::string_view rest, TextCutRule rule, size_t limit) {
  if (limit == 0) limit = kTextChunkSize;
  const bool last = rule == TextCutRule::kBlanks ? rest.size() <= limit : rest.size() < limit;
  if (last) return rest.size();
  const size_t full = Utf8PrefixLength(rest, limit);
  // Back over the white space before the cut, to the last character that is not.
  size_t end = full;
  while (end > 0 && IsCutSpace(rest[end - 1], rule)) --end;
  // White space alone: the chunk is kept whole.
  return end > 0 ? end : full;
}

std::vector<std::string_view> SplitTextChunks(const char* text, size_t limit) {
  std::vector<std::string_view> chunks;
  std::string_view rest = text != nullptr ? std::string_view(text) : std::string_view();
  do {
    const size_t length = NextTextChunkLength(rest, TextCutRule::kBlanks, limit);
    chunks.push_back(rest.substr(0, length));
    rest.remove_prefix(length);
  } while (!rest.empty());
  return chunks;
}
