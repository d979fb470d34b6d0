// The server writes of indexes and index members: the index's create (its type, table and twin,
// "Clustered" and "Unique", its texts, its physical properties), its four own properties and its
// delete; the member's create, "Sequence Number", "Sort Order" and delete. A member is an object
// of its own: adding a column to an index is the member's create.
//
// While a script is rendered for review the writers call nothing: each hands its change line and
// the update it stands for to AddToScript, and the steps after an index's create still run.
#include <cstring>
#include <string>

#include "dbi/server_proc.h"
#include "persistence/write_steps.h"
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/class_factory.h"
#include "zovev/column.h"
#include "zovev/entity.h"
#include "zovev/index.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/table.h"

using namespace persistence;

namespace {

// Texts the create writes whether the index holds them or not (an empty text when not).
constexpr const char* kAlwaysTexts[] = {"Logical Only", "Logical Name", "Physical Only",
                                        "Definition",   "Comment",      "Note"};
// Texts the create writes only when the index holds them.
constexpr const char* kHeldTexts[] = {"MDX", "Key Expression", "File Name", "For Expression"};

const char* SortOrderName(int value) { return value != 0 ? "descending" : "ascending"; }

}  // namespace

// ---- Indexes ----

NRVRC CFVIndex::ServerCreate() {
  CFVTable* table = GetTable();
  CFVObject* twin = GetTwin();
  if (IsReviewMode()) {
    const char* found =
        m_pCurrentRepository != nullptr ? m_pCurrentRepository->GetIndexTypeName(m_nIndexType) : nullptr;
    const std::string type = found != nullptr ? found : "";
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Create %s index {\\b%s\\} on table {\\b%s\\}", type.c_str(), NameOf(this), NameOf(table));
    if (twin != nullptr) {
      if (type == "Foreign Key") {
        auto* relationship = dynamic_cast<CFVRelationship*>(twin);
        const std::string phrase = relationship != nullptr ? relationship->GetParentPhrase() : std::string();
        AddToScript(nullptr, NRVUPDATE_NOTE, "Corresponds to relationship {\\b%s\\} connecting {\\b%s\\} to {\\b%s\\}",
                    phrase.empty() ? "[unnamed]" : phrase.c_str(),
                    NameOf(relationship != nullptr ? relationship->GetParent() : nullptr),
                    NameOf(relationship != nullptr ? relationship->GetChild() : nullptr));
      } else if (type == "Alternate Key" || type == "Inversion") {
        auto* group = dynamic_cast<CFVAttGroup*>(twin);
        AddToScript(nullptr, NRVUPDATE_NOTE, "Corresponds to attribute group {\\b%s\\} on entity {\\b%s\\}",
                    NameOf(twin), NameOf(group != nullptr ? group->GetEntity() : nullptr));
      }
    }
  } else {
    int32_t tableId = IdOf(table);
    int32_t twinId = IdOf(twin);
    if (tableId == 0)
      return RefuseUnstored("Attempt to define index %s before table has been stored in the repository", NameOf(this));
    int32_t accessId = GetUpdateAccessId();
    std::string name = NameOf(this);
    auto type = static_cast<int16_t>(m_nIndexType);
    auto objectId = CreateId(this);
    const NRVRC rc = ServerCall("nrv_index_create", nullptr, 6, kNumber, &accessId, 4, kText, name.data(),
                                static_cast<int32_t>(name.size()), kNumber, &type, 2, kNumber, &tableId, 4, kNumber,
                                &twinId, 4, kInOutNumber, &objectId, 4);
    if (StoreCreated(this, rc, objectId) != NRVRC_OK) return rc;
  }

  NRVRC rc = ServerSetProperty("Clustered");
  if (rc == NRVRC_OK) rc = ServerSetProperty("Unique");
  // A descending sort order and a generated value are kept too (the server's defaults are
  // ascending and 0), so that a new index reads back as it was written.
  if (rc == NRVRC_OK && GetSortOrder() != 0) rc = ServerSetProperty("Sort Order");
  if (rc == NRVRC_OK && m_nGenerated != 0) rc = ServerSetProperty("Generated");
  for (const char* text : kAlwaysTexts) {
    if (rc != NRVRC_OK) return rc;
    rc = ServerSetTextProp(GetPropertyId(text));
  }
  for (const char* text : kHeldTexts) {
    if (rc != NRVRC_OK) return rc;
    if (HasTextProp(text)) rc = ServerSetProperty(text);
  }
  if (rc != NRVRC_OK) return rc;
  return ServerSetPhysicalProps();
}

NRVRC CFVIndex::ServerSetProperty(const char* name) {
  enum { kClusteredProp, kUniqueProp, kSortOrderProp, kGeneratedProp, kOther } which = kOther;
  if (name != nullptr) {
    if (std::strcmp(name, "Clustered") == 0) which = kClusteredProp;
    else if (std::strcmp(name, "Unique") == 0) which = kUniqueProp;
    else if (std::strcmp(name, "Sort Order") == 0) which = kSortOrderProp;
    else if (std::strcmp(name, "Generated") == 0) which = kGeneratedProp;
  }
  if (which == kOther) return CFVObject::ServerSetProperty(name);

  // The flags go as they stand: clustered is 2, unique 4.
  int32_t value = 0;
  switch (which) {
    case kClusteredProp: value = IsClustered(); break;
    case kUniqueProp: value = IsUnique(); break;
    case kSortOrderProp: value = GetSortOrder(); break;
    default: value = m_nGenerated; break;
  }

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (which == kSortOrderProp)
      AddToScript(update, NRVUPDATE_CHANGE, "Set index {\\b%s\\} '%s' property to %d (%s)", NameOf(this), name,
                  static_cast<int>(value), SortOrderName(value));
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set index {\\b%s\\} '%s' property to %d", NameOf(this), name,
                  static_cast<int>(value));
    return NRVRC_OK;
  }

  // Index properties send their id as a 4-byte number.
  return WriteNumberProperty(this, name, value, which == kGeneratedProp ? 2 : 4, 4);
}

NRVRC CFVIndex::ServerDelete() {
  if (IsReviewMode()) {
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete index {\\b%s\\} on table {\\b%s\\}", NameOf(this), NameOf(GetTable()));
    return NRVRC_OK;
  }
  return CallDelete(this, "nrv_index_delete");
}

// ---- Index members ----

NRVRC CFVIndexMember::ServerCreate() {
  CFVIndex* index = GetIndex();
  CFVTable* table = m_pColumn != nullptr ? m_pColumn->GetTable() : nullptr;
  if (IsReviewMode()) {
    // A create update, though the line reads as an addition.
    AddToScript(Factory() != nullptr ? Factory()->CreateDoCreate(this) : nullptr, NRVUPDATE_CREATE,
                "Add %s to %s on %s", ScriptName(m_pColumn).c_str(), ScriptName(index).c_str(),
                ScriptName(table).c_str());
    return NRVRC_OK;
  }
  int32_t indexId = IdOf(index);
  int32_t columnId = IdOf(m_pColumn);
  if (indexId == 0 || columnId == 0)
    return RefuseUnstored("Attempt add column %s to index %s on table %sbefore %s has been stored in the repository",
                          NameOf(m_pColumn), NameOf(index), NameOf(table), indexId == 0 ? "index" : "column");
  int32_t accessId = GetUpdateAccessId();
  int16_t sequence = m_nSequence;
  auto sortOrder = static_cast<int16_t>(GetSortOrder());
  auto objectId = CreateId(this);
  const NRVRC rc = ServerCall("nrv_index_member_create", nullptr, 6, kNumber, &accessId, 4, kNumber, &indexId, 4,
                              kNumber, &columnId, 4, kNumber, &sequence, 2, kNumber, &sortOrder, 2, kInOutNumber,
                              &objectId, 4);
  return StoreCreated(this, rc, objectId);
}

NRVRC CFVIndexMember::ServerSetProperty(const char* name) {
  const bool sequence = name != nullptr && std::strcmp(name, "Sequence Number") == 0;
  const bool sortOrder = name != nullptr && std::strcmp(name, "Sort Order") == 0;
  if (!sequence && !sortOrder) return CFVObject::ServerSetProperty(name);

  CFVIndex* index = GetIndex();
  const std::string column = ScriptName(m_pColumn);
  const std::string indexName = ScriptName(index);
  const std::string table = ScriptName(m_pColumn != nullptr ? m_pColumn->GetTable() : nullptr);
  const int value = sequence ? m_nSequence : GetSortOrder();

  if (IsReviewMode()) {
    CFVUpdate* update = MakeSetProperty(this, name);
    if (sequence)
      AddToScript(update, NRVUPDATE_CHANGE, "Set 'Sequence Number' property of %s in %s over %s to %d", column.c_str(),
                  indexName.c_str(), table.c_str(), value);
    else
      AddToScript(update, NRVUPDATE_CHANGE, "Set 'Sort Order' property of %s in %s over %s to %d (%s)",
                  column.c_str(), indexName.c_str(), table.c_str(), value, SortOrderName(value));
    return NRVRC_OK;
  }

  return WriteNumberProperty(this, name, value, 2);
}

NRVRC CFVIndexMember::ServerDelete() {
  if (IsReviewMode()) {
    CFVTable* table = m_pColumn != nullptr ? m_pColumn->GetTable() : nullptr;
    AddToScript(Factory() != nullptr ? Factory()->CreateDoDelete(this) : nullptr, NRVUPDATE_DELETE,
                "Delete %s from %s on %s", ScriptName(m_pColumn).c_str(), ScriptName(GetIndex()).c_str(),
                ScriptName(table).c_str());
    return NRVRC_OK;
  }
  return CallDelete(this, "nrv_index_member_delete");
}
