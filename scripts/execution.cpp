// Running a script on the server: the script's record, the one transaction of its writes, the
// progress shown meanwhile, the edit locks around the run and the stored image brought up to date
// afterwards.
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dbi/server_proc.h"
#include "model/logical_walk.h"
#include "platform/format.h"
#include "platform/strings.h"
#include "platform/ui.h"
#include "repository/call_queue.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"
#include "zovev/timer.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace {

// An entity's logical order; false when the walk runs into a loop.
bool LogicalOrder(const CFVEntity* entity, std::vector<CFVAttribute*>& out) {
  std::unordered_set<CFVAttribute*> met;
  for (model_order::LogicalWalk walk(entity); walk.Current() != nullptr; walk.Next()) {
    if (!met.insert(walk.Current()).second) return false;
    out.push_back(walk.Current());
  }
  return true;
}

// Gives the stored entity mine the logical order of the edited entity theirs: the stored
// counterparts (images) of theirs' attributes in its order, then mine's other attributes as they
// stand. Each attribute's own successor transform places it only in front of its successor, which
// leaves a head or a run of new attributes out of place. Orders that loop are left alone.
void TakeLogicalOrder(CFVEntity* mine, CFVEntity* theirs) {
  std::vector<CFVAttribute*> current, edited;
  if (!LogicalOrder(mine, current) || !LogicalOrder(theirs, edited)) return;
  std::vector<CFVAttribute*> order;
  std::unordered_set<CFVAttribute*> placed;
  for (CFVAttribute* a : edited) {
    auto* counterpart = dynamic_cast<CFVAttribute*>(a->GetImage());
    if (counterpart != nullptr && counterpart->GetContext() == mine && placed.insert(counterpart).second)
      order.push_back(counterpart);
  }
  for (CFVAttribute* a : current)
    if (placed.count(a) == 0) order.push_back(a);
  // What already stands in place stays; the others go to the end one after the other.
  size_t same = 0;
  while (same < order.size() && same < current.size() && order[same] == current[same]) ++same;
  for (size_t i = same; i < order.size(); ++i) order[i]->OrderLogical(nullptr);
}

constexpr int32_t kIn = NRV_PARAM_NUMBER;
constexpr int32_t kOutNumber = NRV_PARAM_OUTPUT | NRV_PARAM_NUMBER;
constexpr int32_t kOutText = NRV_PARAM_OUTPUT | NRV_PARAM_TEXT;

// Messages of the connection silenced while a script runs: a transaction step that finds none in
// progress, and one that finds one already.
constexpr uint32_t kAlreadyInTransaction = 266;
constexpr uint32_t kNoTransaction = 3902;

constexpr size_t kActiveNameSize = 30;
// The longest text of the question about another active script.
constexpr size_t kQuestionSize = 128;
constexpr size_t kLockHolderSize = 32;

constexpr int kActiveScriptQuestion = 24033;
constexpr int kLockedByOther = 24032;
constexpr NRVRC kNotLocked = 17;

// What a run may change in memory of an object, taken before the update that names it runs, so
// that a failed run gives it all back.
struct Taken {
  CFVLink<CFVObject> object;
  uint32_t id = 0;
  uint32_t version = 0;
  NRV_ACCESS_ID access = 0;
  int open = 0;
  int edit = 0;
};

Taken TakeNote(CFVObject* object) {
  Taken t;
  t.object.Set(object);
  t.id = object->GetId();
  t.version = object->GetVersion();
  t.access = object->GetAccessId();
  t.open = object->IsOpen();
  t.edit = object->IsLocked("Edit");
  return t;
}

// Gives back, latest first, what the run took. Nothing is asked of the server: the rollback has
// already undone there what these stand for (the accesses and locks the writers took).
void GiveBack(std::vector<Taken>& notes) {
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    CFVObject* object = it->object.Get();
    if (object == nullptr) continue;
    if (!it->edit && object->IsLocked("Edit")) {
      // Without an access the release is the object's own.
      object->SetAccessId(0);
      object->Unlock(nullptr, "Edit");
    }
    object->SetAccessId(it->access);
    object->SetVersion(it->version);
    object->SetId(it->id);
    // May release the object: it is the last thing done with it.
    if (!it->open && object->IsOpen()) object->MarkClosed();
  }
  notes.clear();
}

// The host's text stringId (fallback when the host has none) formatted with the arguments, cut
// to size - 1 characters.
std::string HostText(int stringId, const char* fallback, size_t size, ...) {
  std::string format;
  if (!platform::LoadString(static_cast<uint32_t>(stringId), format)) format = fallback;
  std::vector<char> text(size, '\0');
  va_list args;
  va_start(args, size);
  platform::VFormatBounded(text.data(), text.size(), format.c_str(), args);
  va_end(args);
  return text.data();
}

std::string DisplayName(CFVObject* object) {
  std::string name;
  if (object != nullptr) object->GetScriptName(name, 0, 1);
  return name;
}

// The text of a status line, to the host's status hook only.
void Status(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Status(const char* format, ...) {
  char text[32];
  va_list args;
  va_start(args, format);
  platform::VFormatBounded(text, sizeof text, format, args);
  va_end(args);
  CMessage message(std::string(text), 0, 0);
}

}  // namespace

NRVRC CFVUpdateScript::ServerExecute() {
  CFVObject* container = GetContainer();
  int32_t accessId = container != nullptr ? container->GetAccessId() : 0;
  int32_t objectId = container != nullptr ? static_cast<int32_t>(container->GetId()) : 0;
  const uint32_t serial = CMessage::GetNextSerial();
  CFVTimer timer(1, 10);
  NRVRC rc = 0;

  if (GetCount() - GetCancelCount() == 0) return 0;

  CFVServerProc* server = CFVObject::GetServerProc();
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  if (server != nullptr) {
    server->Suppress(kAlreadyInTransaction, 0);
    server->Suppress(kNoTransaction, 0);
  }

  bool started = false;
  char active[kActiveNameSize] = {};
  rc = CFVObject::ServerCall("nrv_repository_active_script", nullptr, 1, kOutText, active,
                             static_cast<int32_t>(sizeof active));
  active[sizeof active - 1] = '\0';
  const char* name = active;
  while (*name == ' ') ++name;
  if (rc == 0 && *name != '\0') {
    std::string shown(name);
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    const std::string text =
        HostText(kActiveScriptQuestion, "The script %s is active on repository %s. Run this script as well?",
                 kQuestionSize, shown.c_str(), DisplayName(repository).c_str());
    if (platform::MessageBox(0, text.c_str(), CMessage::m_pMessageCaption,
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES)
      rc = NRVRC_CANCELLED;
  }

  std::vector<Taken> notes;
  if (rc == 0) {
    started = true;
    // A start that fails gives no id: the rollback then names none.
    m_nScriptId = 0;
    rc = CFVObject::ServerCall("nrv_start_script", nullptr, 3, kIn, &accessId, 4, kIn, &objectId, 4, kOutNumber,
                               &m_nScriptId, 4);
    if (rc == 0) rc = server != nullptr ? server->StartTransaction() : NRVRC_INTERNAL;
    // The calls of the run go out together from here on.
    if (rc == 0) call_queue::Begin(server);

    if (rc == 0) {
      // One id for each create whose object has none yet.
      uint32_t creates = 0;
      for (CFVUpdate* update : m_Updates)
        if (!update->IsCancelled() && update->GetOperation() == NRVUPDATE_CREATE && update->GetObject() != nullptr &&
            update->GetObject()->GetId() == 0)
          ++creates;
      if (creates > 0 && repository != nullptr) rc = repository->ReserveIds(creates);
    }

    CFVObject* pre = GetPreImage();
    if (rc == 0 && pre != nullptr) {
      notes.push_back(TakeNote(pre));
      rc = pre->IncrementVersion(GetPostImage());
    }

    if (rc == 0) {
      // An update counts as executed once the answers of all its calls have been taken.
      std::deque<uint32_t> waiting;
      const auto count = [&] {
        const uint32_t confirmed = call_queue::IsActive() ? call_queue::Confirmed() : UINT32_MAX;
        while (!waiting.empty() && waiting.front() <= confirmed) {
          waiting.pop_front();
          ++m_nExecuteCount;
          ShowExecutionProgress();
        }
      };
      uint32_t tag = 0;
      for (CFVUpdate* update : m_Updates) {
        if (update->IsCancelled()) continue;
        if (CFVObject* object = update->GetObject(); object != nullptr) notes.push_back(TakeNote(object));
        call_queue::SetTag(++tag);
        rc = update->ServerExecute();
        // An earlier call's failing answer is the run's failure.
        if (const NRVRC failed = call_queue::Failure(); failed != 0) rc = failed;
        if (rc != 0) break;
        waiting.push_back(tag);
        count();
      }
      call_queue::SetTag(tag + 1);
      if (const NRVRC failed = call_queue::Drain(); failed != 0) rc = failed;
      count();
    }
    call_queue::End();
    if (repository != nullptr) repository->EndIdReservation();

    // The record is committed inside the data transaction where the client runs its own, so the
    // two stand or fall together.
    const bool recordInside = server != nullptr && server->GetDbmsType() == NRV_DBMS_174;
    const auto commitRecord = [&] {
      int32_t scriptId = static_cast<int32_t>(m_nScriptId);
      return CFVObject::ServerCall("nrv_commit_script", nullptr, 3, kIn, &accessId, 4, kIn, &objectId, 4, kIn,
                                   &scriptId, 4);
    };
    if (rc == 0 && recordInside) rc = commitRecord();
    if (rc == 0) rc = server != nullptr ? server->Commit() : NRVRC_INTERNAL;
    if (rc == 0 && !recordInside) rc = commitRecord();

    if (rc == 0 && container != nullptr) {
      container->UpdateVersion();
      const uint32_t version = container->GetVersion();
      for (CFVUpdate* update : m_Updates) {
        if (update->IsCancelled()) continue;
        if (CFVObject* object = update->GetObject(); object != nullptr) {
          object->SetVersion(version);
          if (CFVObject* image = object->GetImage(); image != nullptr) image->SetVersion(version);
        }
      }
    }
  }

  if (rc != 0 && started) {
    if (server != nullptr) server->Rollback();
    GiveBack(notes);
    CMessage::ServerLogFrom(serial);
    int32_t scriptId = static_cast<int32_t>(m_nScriptId);
    CFVObject::ServerCall("nrv_rollback_script", nullptr, 3, kIn, &accessId, 4, kIn, &objectId, 4, kIn, &scriptId,
                          4);
  }

  if (server != nullptr) {
    server->Unsuppress(kAlreadyInTransaction);
    server->Unsuppress(kNoTransaction);
  }
  if (repository != nullptr) repository->ShowTiming(timer, nullptr, "Server execute", 0, 1, 1);
  return rc;
}

void CFVUpdateScript::ShowExecutionProgress() {
  const uint32_t n = GetCount();
  const uint32_t e = m_nExecuteCount;
  if (e == n - 1) Status("%%100");
  if (e == n) Status("%%0");
  if ((e & 0xF) == 0 && n != 0)
    Status("%%%lu", static_cast<unsigned long>(static_cast<uint64_t>(e) * 100u / n));
}

NRVRC CFVUpdateScript::LockUpdatedObjects() {
  bool ok = true;
  NRVRC last = 0;
  for (CFVUpdate* update : m_Updates) {
    if (update->GetOperation() == NRVUPDATE_CREATE) continue;
    CFVObject* object = update->GetObject();
    if (object == nullptr) continue;
    if (!object->IsOpen()) {
      last = object->ServerOpen(2);
      if (last != 0) {
        ok = false;
        continue;
      }
    }
    if (object->IsLocked(nullptr)) continue;
    char holder[kLockHolderSize] = {};
    if (object->LockedBy(holder) == 0) {
      last = object->Lock(nullptr, "Edit");
      if (last != 0) ok = false;
    } else {
      holder[sizeof holder - 1] = '\0';
      auto* message = new CMessage(kLockedByOther, kNotLocked, 16, DisplayName(object).c_str(), holder);
      message->Display();
      message->Log();
      ok = false;
    }
  }
  return ok ? last : kNotLocked;
}

NRVRC CFVUpdateScript::UnlockUpdatedObjects() {
  // Deletes too: their objects were locked like the others, and a failed or declined run
  // leaves them in memory still holding the lock.
  for (CFVUpdate* update : m_Updates) {
    CFVObject* object = update->GetObject();
    if (object == nullptr) continue;
    object->Unlock(nullptr, "Edit");
    object->Close(0);
  }
  return 0;
}

NRVRC CFVUpdateScript::UpdatePreImage() {
  CFVObject* pre = GetPreImage();
  CFVObject* post = GetPostImage();
  std::vector<std::pair<CFVLink<CFVObject>, CFVLink<CFVObject>>> copies;
  // The place of a created object's copy in the stored image: the stored image itself for an
  // object of the edited image's top level, else its context's counterpart there (a stored
  // entity for its new attribute, the copy made just before for a new entity's attribute); none
  // while that counterpart is not there yet.
  const auto placeOf = [&](CFVObject* object) -> CFVObject* {
    CFVObject* context = object->GetContext();
    if (context == nullptr || context == post || post == nullptr) return pre;
    return context->GetImage();
  };
  // The edited entity of each stored entity with a created or changed attribute, by the stored
  // entity's handle (a delete further on may release an entity; a handle names no other).
  std::unordered_map<NRV_HANDLE, CFVLink<CFVEntity>> ordered;
  const auto order = [&](CFVObject* stored, CFVObject* edited) {
    auto* mine = dynamic_cast<CFVEntity*>(stored);
    auto* theirs = dynamic_cast<CFVEntity*>(edited);
    if (mine != nullptr && theirs != nullptr && mine != theirs) ordered.try_emplace(mine->GetHandle(), theirs);
  };
  // Creates whose context had no counterpart at their turn, tried again once the others are in.
  std::vector<CFVLink<CFVObject>> waiting;
  const auto copyCreated = [&](CFVObject* object) {
    CFVObject* place = placeOf(object);
    if (place == nullptr) return false;
    CFVObject* copy = object->Copy(place, NRV_COPY_NO_PROPERTIES);
    if (copy == nullptr) return true;
    copy->SetImage(object);
    copy->SetClientObject(object->GetClientObject());
    order(copy->GetContext(), object->GetContext());
    copies.emplace_back(CFVLink<CFVObject>(copy), CFVLink<CFVObject>(object));
    return true;
  };
  for (CFVUpdate* update : m_Updates) {
    if (update->IsCancelled()) continue;
    CFVObject* object = update->GetObject();
    if (object == nullptr) continue;
    switch (update->GetOperation()) {
      case NRVUPDATE_CREATE:
        if (pre != nullptr && !copyCreated(object)) waiting.emplace_back(object);
        break;
      case NRVUPDATE_DELETE:
        object->Close(0);
        // May release the object: nothing of it is read afterwards.
        object->Drop();
        break;
      default: {
        CFVObject* to = update->GetTo();
        if (to == nullptr) to = object->GetImage();
        if (to != nullptr) {
          object->TransformTo(to, nullptr, nullptr);
          order(object->GetContext(), to->GetContext());
        }
        break;
      }
    }
  }
  for (bool placed = true; placed && !waiting.empty();) {
    placed = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      CFVObject* object = it->Get();
      if (object == nullptr || copyCreated(object)) {
        it = waiting.erase(it);
        placed = true;
      } else {
        ++it;
      }
    }
  }
  // A copy's twin is the stored counterpart of the created object's twin: an object of the
  // stored image that the build matched, or the copy of a twin created with it.
  for (auto& [copy, created] : copies) {
    CFVObject* c = copy.Get();
    CFVObject* twin = created.Get() != nullptr ? created.Get()->GetTwin() : nullptr;
    CFVObject* counterpart = twin != nullptr ? twin->GetImage() : nullptr;
    if (c != nullptr && c->GetTwin() == nullptr && counterpart != nullptr && counterpart->GetDiagram() == c->GetDiagram())
      c->SetTwin(counterpart);
  }
  for (auto& [copy, created] : copies)
    if (CFVObject* c = copy.Get(); c != nullptr && created.Get() != nullptr) c->TransformTo(created.Get(), nullptr, nullptr);
  // The attributes of each entity touched take the edited entity's order, while the copies still
  // have their images.
  for (auto& [stored, edited] : ordered) {
    auto* mine = dynamic_cast<CFVEntity*>(CFVObject::LiveObject(stored));
    if (CFVEntity* theirs = edited.Get(); mine != nullptr && theirs != nullptr) TakeLogicalOrder(mine, theirs);
  }
  for (auto& [copy, created] : copies)
    if (CFVObject* c = copy.Get(); c != nullptr) c->SetImage(nullptr);
  return 0;
}
