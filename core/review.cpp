// Review mode: while a script is rendered (m_pDisplayUpdateScript set), the server writers add
// one change line each to the display list instead of writing, through AddToScript.
#include <cstdarg>
#include <cstring>
#include <unordered_map>

#include "platform/format.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/object.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace {

// The first row of each object in the active display list, so that a writer's FindInScript
// costs no walk over the rows. Rows are only appended while a list is rendered; the index is
// built again whenever the list is another one or its size does not match.
struct FirstRowIndex {
  const CFVDisplayList* list = nullptr;
  size_t count = 0;
  const CFVUpdateDisplay* front = nullptr;
  std::unordered_map<uint32_t, CFVUpdateDisplay*> first;

  void Add(CFVUpdateDisplay* row) {
    if (count == 0) front = row;
    first.emplace(static_cast<uint32_t>(row->GetProp(NRV_UPDATE_COLUMN_OBJECT)), row);
    ++count;
  }
  void Sync(const CFVDisplayList* rows) {
    const CFVUpdateDisplay* head = rows->empty() ? nullptr : rows->front();
    if (rows == list && rows->size() == count && head == front) return;
    list = rows;
    front = head;
    count = 0;
    first.clear();
    for (CFVUpdateDisplay* row : *rows)
      if (row != nullptr) Add(row);
      else ++count;
  }
};

FirstRowIndex g_firstRows;

// Cuts a line at a character boundary so that it keeps at most limit bytes: a cut that falls
// inside a UTF-8 sequence backs off to the start of that character.
void CutAtCharacter(char* text, size_t length, size_t limit) {
  if (length <= limit) return;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text[cut] = '\0';
}

}  // namespace

void CFVObject::AddToScript(CFVUpdate* update, NRVUPDATE kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  _AddToScript(update, kind, 0, format, args);
  va_end(args);
}

void CFVObject::AddToScript(CFVUpdate* update, NRVUPDATE kind, int extra, const char* format, ...) {
  va_list args;
  va_start(args, format);
  _AddToScript(update, kind, extra, format, args);
  va_end(args);
}

void CFVObject::_AddToScript(CFVUpdate* update, NRVUPDATE kind, int extra, const char* format, va_list args) {
  const uint16_t action = update != nullptr ? update->GetUpdateClass() : 0;
  const bool standsForCurrent = m_pCurrentUpdate != nullptr && m_pCurrentUpdate->GetUpdateClass() == action;
  // A line of the rendered update itself needs no update of its own; outside a rendering the
  // update has no row to belong to.
  if (standsForCurrent || m_pDisplayUpdateScript == nullptr) {
    delete update;
    update = nullptr;
  }
  if (m_pDisplayUpdateScript == nullptr) return;

  // Formatted into a buffer of its own first: an argument may point into the shared text
  // buffer, which must not be written before every argument has been read.
  char line[CFVUpdateDisplay::kMaxText + 1];
  int written = platform::VFormatBounded(line, sizeof line, format, args);
  CutAtCharacter(line, static_cast<size_t>(written), CFVUpdateDisplay::kMaxText - 1);
  if (m_pScriptTextBuf != nullptr) platform::CopyBounded(m_pScriptTextBuf, kScriptTextBufSize, line);

  uint16_t parents = 1;
  int topLevel = 0;
  if (standsForCurrent) {
    parents = static_cast<uint16_t>(m_pCurrentUpdate->GetParentCount());
    topLevel = m_pCurrentUpdate->IsTopLevel();
  }
  CFVUpdateDisplay* row =
      m_pClassFactory != nullptr
          ? m_pClassFactory->CreateUpdateDisplay(GetHandle(), line, static_cast<uint16_t>(kind), m_pCurrentUpdate,
                                                 parents, topLevel, NRV_UPDATE_ACTIVE, 0, update, extra)
          : nullptr;
  if (row == nullptr) {
    delete update;
    return;
  }
  g_firstRows.Sync(m_pDisplayUpdateScript);
  m_pDisplayUpdateScript->push_back(row);
  g_firstRows.Add(row);
}

int CFVObject::FindInScript(NRVUPDATE kind) {
  if (m_pDisplayUpdateScript == nullptr) return 0;
  g_firstRows.Sync(m_pDisplayUpdateScript);
  auto found = g_firstRows.first.find(GetHandle());
  if (found == g_firstRows.first.end()) return 0;
  return static_cast<NRVUPDATE>(found->second->GetProp(NRV_UPDATE_COLUMN_KIND)) == kind ? 1 : 0;
}

void CFVObject::ClearImage() {
  if (CFVIterator* iterator = GetIterator(0x20)) {
    for (CFVObject* object = iterator->GetFirst(0); object != nullptr; object = iterator->GetNext())
      object->SetImage(nullptr);
    delete iterator;
  }
  SetImage(nullptr);
}
