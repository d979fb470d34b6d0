// Long texts are sent to the server in chunks of at most 250 characters. A text that fits is one
// chunk (an empty text one empty chunk). A longer one is cut so that no chunk ends in a blank:
// the blanks before a cut begin the next chunk. Only a run of blanks longer than a chunk is cut
// inside the run, since no chunk can end otherwise.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

constexpr size_t kTextChunkSize = 250;

// The chunks of text, in order; they join back into the text. A null text is one empty chunk.
std::vector<std::string_view> SplitTextChunks(const char* text, size_t limit = kTextChunkSize);
