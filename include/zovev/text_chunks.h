// Long texts are sent to the server in chunks of at most 250 bytes, never cut inside a UTF-8
// character. A chunk that others follow does not end in white space: the white space before a cut
// begins the next chunk. Only a chunk of white space alone is kept whole, since no chunk could
// end otherwise. The chunks join back into the text.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

constexpr size_t kTextChunkSize = 250;

// What counts as white space at a cut, and whether a rest of exactly a chunk's size is cut.
enum class TextCutRule {
  // Blanks only; a rest that fits is one chunk (the one-change writers).
  kBlanks,
  // isspace; a full chunk is cut even when it is the text's last (the bulk pieces).
  kWhiteSpace,
};

// The byte length of the next chunk of rest under the rule; 0 only for an empty rest.
size_t NextTextChunkLength(std::string_view rest, TextCutRule rule, size_t limit = kTextChunkSize);

// The longest prefix of text of at most limit bytes that ends at a UTF-8 character boundary.
size_t Utf8PrefixLength(std::string_view text, size_t limit);

// The chunks of text under the blanks rule, in order. A null text is one empty chunk.
std::vector<std::string_view> SplitTextChunks(const char* text, size_t limit = kTextChunkSize);
