// The shared steps of the server writers (see write_steps.h).
#include "persistence/write_steps.h"

#include <cstdarg>

#include "dbi/server_proc.h"
#include "platform/format.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/repository.h"
#include "zovev/subject_area.h"

NRVRC persistence::RefuseUnstored(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = platform::VFormatLimited(CMessage::kMaxText, format, args);
  va_end(args);
  // The finished text goes in as an argument to "%s", not as the format, so a percent sign in an
  // object's name is printed and not read as a conversion.
  CFVObject::ReportError(kNotStored, 16, "%s", text.c_str());
  return kNotStored;
}

NRVRC persistence::WriteNumberProperty(CFVObject* object, const char* name, int32_t value, int width,
                                       int propertyWidth) {
  int32_t accessId = object->GetUpdateAccessId();
  int32_t objectId = IdOf(object);
  const uint16_t propertyId = object->GetPropertyId(name);
  // Both widths are prepared because the call takes an address and a byte count, which must
  // describe the same variable. Two bytes keep just the low 16 bits: a value of 70000 would go out
  // as 4464, and a property id of 40000 as -25536, so a caller with larger numbers must ask for 4.
  auto property16 = static_cast<int16_t>(propertyId);
  auto property32 = static_cast<int32_t>(propertyId);
  auto value16 = static_cast<int16_t>(value);
  int32_t value32 = value;
  void* property = propertyWidth == 4 ? static_cast<void*>(&property32) : static_cast<void*>(&property16);
  void* number = width == 4 ? static_cast<void*>(&value32) : static_cast<void*>(&value16);
  // Pointer and length are picked by the same test, width equal to 4, so they agree for other
  // widths too, which are all sent as 2 bytes.
  return CFVObject::ServerCall("nrv_object_num_prop_update", nullptr, 4, kNumber, &accessId, 4, kNumber, &objectId, 4,
                               kNumber, property, propertyWidth == 4 ? 4 : 2, kNumber, number, width == 4 ? 4 : 2);
}

NRVRC persistence::CallDelete(CFVObject* object, const char* procedure) {
  if (object->GetId() == 0) return NRVRC_OK;
  int32_t accessId = object->GetUpdateAccessId();
  int32_t objectId = IdOf(object);
  return CFVObject::ServerCall(procedure, nullptr, 2, kNumber, &accessId, 4, kNumber, &objectId, 4);
}

void persistence::ReviewCreate(CFVObject* object) {
  // Without a factory the line is still added, with a null update.
  object->AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(object) : nullptr, NRVUPDATE_CREATE, "Create %s",
                      ScriptName(object).c_str());
}

NRVRC persistence::DeleteStep(CFVObject* object, const char* procedure) {
  // Review mode is tested before the id, so an object with id 0 still gets its "Delete" line,
  // while outside review CallDelete skips it.
  if (CFVObject::IsReviewMode()) {
    object->AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(object) : nullptr, NRVUPDATE_DELETE,
                        "Delete %s", ScriptName(object).c_str());
    return NRVRC_OK;
  }
  return CallDelete(object, procedure);
}

NRVRC persistence::StoreCreated(CFVObject* object, NRVRC rc, const int32_t& id) {
  // After a failed call the object's id and version stay as they were, including a reserved id
  // that CreateId gave it, so a repeated create sends that id again.
  if (rc != NRVRC_OK) return rc;
  if (const NRVRC taken = TakeAnsweredId(object, id); taken != NRVRC_OK) return taken;
  object->SetVersion(1);
  return NRVRC_OK;
}

int32_t persistence::CreateId(CFVObject* object) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  // When no id is drawn here, an object without one sends 0 and gets its id from the in/out
  // parameter.
  if (object->GetId() == 0 && repository != nullptr && repository->IsReservingIds())
    object->SetId(repository->TakeReservedId());
  return static_cast<int32_t>(object->GetId());
}

NRVRC persistence::TakeAnsweredId(CFVObject* object, int32_t id) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  const uint32_t sent = object->GetId();
  // If reserved id 500 was sent and 812 comes back, the create fails; if 0 or an unreserved id was
  // sent, 812 is simply taken.
  if (sent != 0 && static_cast<uint32_t>(id) != sent && repository != nullptr && repository->IsReservedId(sent)) {
    object->ReportError(NRVRC_INTERNAL, 16, "Internal error. %s '%s' was created with id %ld instead of its reserved id %lu",
                        object->GetClassName(), NameOf(object), static_cast<long>(id), static_cast<unsigned long>(sent));
    return NRVRC_INTERNAL;
  }
  object->SetId(static_cast<uint32_t>(id));
  return NRVRC_OK;
}

NRVRC persistence::EnrolInSubjectAreas(CFVObject* object) {
  CFVObject* diagram = object->GetContext();
  // Having no diagram, or no iterator over it, counts as success, so the caller's create goes on.
  if (diagram == nullptr) return NRVRC_OK;
  CFVIterator* iterator = diagram->GetIterator(0);
  if (iterator == nullptr) return NRVRC_OK;
  NRVRC rc = NRVRC_OK;
  for (CFVObject* o = iterator->GetFirst(CFVRepository::m_nSubjectAreaClass); o != nullptr && rc == NRVRC_OK;
       o = iterator->GetNext()) {
    auto* area = dynamic_cast<CFVSubjectArea*>(o);
    if (area != nullptr && area->ContainsObject(object)) rc = area->ServerAddMember(object);
  }
  // A failure ends the loop instead of returning from it, so the iterator is released on that path
  // as well.
  delete iterator;
  return rc;
}

CFVClassFactory* persistence::Factory() { return CFVObject::m_pClassFactory; }

CFVUpdate* persistence::MakeSetProperty(CFVObject* object, const char* name) {
  return Factory() != nullptr ? Factory()->CreateDoSetProperty(object, object, name) : nullptr;
}

int32_t persistence::IdOf(const CFVObject* object) {
  // A create sends this 0 for a missing twin.
  return object != nullptr ? static_cast<int32_t>(object->GetId()) : 0;
}

const char* persistence::NameOf(const CFVObject* object) {
  const char* name = object != nullptr ? object->GetName() : nullptr;
  // Callers build a std::string from the result, which a null pointer would break.
  return name != nullptr ? name : "";
}

std::string persistence::ScriptName(CFVObject* object, int bold, int withClass) {
  std::string name;
  if (object != nullptr) object->GetScriptName(name, bold, withClass);
  // The result is a temporary: its c_str() lasts until the end of the calling statement, so a
  // caller needing it longer must keep the string.
  return name;
}
