// The text arena of a table: slots of 8-byte units cut from chunks, lists of freed slots by size,
// and blocks of their own for long texts.
#include <algorithm>
#include <bit>
#include <new>

#include "rowset/rtm_internal.h"

namespace rtm_detail {

// A slot is units * 8 bytes at an 8-byte boundary; a text's length takes its first 4 bytes and
// the text follows. A freed slot keeps the next freed slot of its size in its first 8 bytes.
char* Arena::Take(uint32_t units) {
  const uint64_t fits = nonEmpty_ & (~uint64_t{0} << (units - 1));
  if (fits) {
    const uint32_t have = static_cast<uint32_t>(std::countr_zero(fits)) + 1;
    char* slot = free_[have - 1];
    char* next;
    std::memcpy(&next, slot, sizeof next);
    free_[have - 1] = next;
    if (!next) nonEmpty_ &= ~(uint64_t{1} << (have - 1));
    idle_ -= static_cast<size_t>(have) * kUnit;
    if (have > units) Give(slot + static_cast<size_t>(units) * kUnit, have - units);
    ++inUse_;
    return slot;
  }
  const size_t bytes = static_cast<size_t>(units) * kUnit;
  if (static_cast<size_t>(end_ - cur_) < bytes) Grow(bytes);
  char* slot = cur_;
  cur_ += bytes;
  ++inUse_;
  return slot;
}

// Puts a slot (or the unused end of a chunk) on the list of its size.
void Arena::Give(char* slot, uint32_t units) {
  if (!free_) free_ = std::make_unique<char*[]>(kSmallUnits);  // null heads
  char* head = free_[units - 1];
  std::memcpy(slot, &head, sizeof head);
  free_[units - 1] = slot;
  nonEmpty_ |= uint64_t{1} << (units - 1);
  idle_ += static_cast<size_t>(units) * kUnit;
}

void Arena::Grow(size_t need) {
  // What is left of the current chunk is too small for this slot but not for others.
  const size_t rest = static_cast<size_t>(end_ - cur_) / kUnit;
  if (rest > 0) Give(cur_, static_cast<uint32_t>(rest));
  size_t size = chunkSizes_.empty() ? kFirstChunk : std::min(chunkSizes_.back() * 2, kLastChunk);
  size = std::max(size, need);
  chunks_.push_back(std::make_unique<char[]>(size));
  chunkSizes_.push_back(size);
  held_ += size;
  cur_ = chunks_.back().get();
  end_ = cur_ + size;
}

// No slot is in use: every chunk but the last goes, and slots are cut from the last one again.
void Arena::StartOver() {
  if (chunks_.empty()) return;
  for (size_t i = 0; i + 1 < chunks_.size(); ++i) held_ -= chunkSizes_[i];
  chunks_.erase(chunks_.begin(), chunks_.end() - 1);
  chunkSizes_.erase(chunkSizes_.begin(), chunkSizes_.end() - 1);
  cur_ = chunks_.back().get();
  end_ = cur_ + chunkSizes_.back();
  if (free_) std::fill(free_.get(), free_.get() + kSmallUnits, nullptr);
  nonEmpty_ = 0;
  idle_ = 0;
}

char* Arena::NewBlock(uint32_t len) {
  const size_t size = sizeof(Block) + static_cast<size_t>(len) + 1;
  char* raw = new char[size];
  Block* b = new (raw) Block{nullptr, blocks_, 0, len};
  if (blocks_) blocks_->prev = b;
  blocks_ = b;
  held_ += size;
  return raw + sizeof(Block);
}

void Arena::FreeBlock(char* p) {
  Block* b = reinterpret_cast<Block*>(p - sizeof(Block));
  if (b->prev) b->prev->next = b->next;
  else blocks_ = b->next;
  if (b->next) b->next->prev = b->prev;
  held_ -= sizeof(Block) + static_cast<size_t>(b->len) + 1;
  delete[] reinterpret_cast<char*>(b);
}

char* Arena::NewText(const char* s, uint32_t len) {
  const uint32_t units = TextUnits(len);
  char* p = units <= kSmallUnits ? Take(units) + 4 : NewBlock(len);
  std::memcpy(p - 4, &len, 4);
  if (len) std::memcpy(p, s, len);
  p[len] = '\0';
  return p;
}

char* Arena::PutText(char* old, const char* s, uint32_t len) {
  if (old) {
    const uint32_t oldUnits = TextUnits(TextLength(old));
    if (oldUnits <= kSmallUnits && oldUnits == TextUnits(len)) {
      std::memmove(old, s, len);
      old[len] = '\0';
      std::memcpy(old - 4, &len, 4);
      return old;
    }
  }
  char* p = NewText(s, len);
  if (old) FreeText(old);
  return p;
}

void Arena::FreeText(char* p) {
  const uint32_t units = TextUnits(TextLength(p));
  if (units > kSmallUnits) {
    FreeBlock(p);
    return;
  }
  Give(p - 4, units);
  if (--inUse_ == 0) StartOver();
}

NRV_TM* Arena::NewDate(const NRV_TM& t) {
  char* p = Take(kDateUnits) + 4;
  return new (p) NRV_TM(t);
}

void Arena::FreeDate(NRV_TM* t) {
  Give(reinterpret_cast<char*>(t) - 4, kDateUnits);
  if (--inUse_ == 0) StartOver();
}

void Arena::Clear() {
  while (blocks_) {
    Block* next = blocks_->next;
    delete[] reinterpret_cast<char*>(blocks_);
    blocks_ = next;
  }
  chunks_.clear();
  chunkSizes_.clear();
  cur_ = end_ = nullptr;
  free_.reset();
  nonEmpty_ = 0;
  inUse_ = 0;
  held_ = 0;
  idle_ = 0;
}

}  // namespace rtm_detail
