// The two forms of relationship the library makes.
//
// CFVDependencyRelationship: a child entity depends on its parent through migrated keys. Its type
// is "Identifying", "Non-identifying", "Many-to-many" or "Derived"; it adds the child cardinality
// and a nulls flag, and can derive all three from the keys it carries (DetermineRelType).
//
// CFVSubtypeRelationship: between a supertype (the parent) and a subtype (the child). It adds the
// discriminator, an attribute of the supertype held by object id or by name until it is resolved
// (SetDiscriminator); the resolved attribute is held with a use.
//
// Both stand on the relationship class chain of CFVRelationship and count only the size they add
// to it into the object-memory total.
#pragma once
#include <cstdint>
#include <string>

#include "zovev/relationship.h"
#include "zovev/safe_string.h"

class CFVDependencyRelationship : public CFVRelationship {
 public:
  CFVDependencyRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id);
  CFVDependencyRelationship(CFVObject* context, uint32_t id);
  ~CFVDependencyRelationship() override;

  // ---- Overrides of the object's operations ----
  // The child cardinality and the nulls flag (an update each with a script, a copy without),
  // then the relationship's own.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The relationship's rule; when undecided, the verb phrases trimmed of outer blanks.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  // "Child Cardinality" (text) and "Nulls Allowed" (integer); others go to the relationship.
  NRVRC SetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* value) override;
  NRVRC GetProperty(const char* name, NRV_DATATYPE type, uint16_t size, void* buffer) override;
  // The relationship's create, then the cardinality, nulls flag and child-parent phrase.
  NRVRC ServerCreate() override;
  // "Child Cardinality" and "Nulls Allowed"; others go to the relationship.
  NRVRC ServerSetProperty(const char* name) override;

  // ---- Added operations ----
  // The type, nulls flag and child cardinality from the keys the relationship carries.
  void DetermineRelType() override;

  const std::string& GetChildCardinality() const { return m_strChildCardinality; }
  int32_t AreNullsAllowed() const { return m_nNullsAllowed; }

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  std::string m_strChildCardinality;
  int32_t m_nNullsAllowed = 0;
};

class CFVSubtypeRelationship : public CFVRelationship {
 public:
  CFVSubtypeRelationship(CFVEntity* parent, CFVEntity* child, uint32_t id);
  CFVSubtypeRelationship(CFVObject* context, uint32_t id);
  ~CFVSubtypeRelationship() override;

  // ---- Overrides of the object's operations ----
  // The discriminator (with a script an update when the resolved attributes differ; without
  // one its id and name copied and resolved among this supertype's attributes), then the
  // relationship's own.
  NRVRC TransformTo(CFVObject* target, const char* property, CFVUpdateScript* script) override;
  // The relationship's rule; when undecided, 3. The discriminator is no part of identity.
  NRVCOMP CompareIdentity(CFVObject* other) override;
  int IsModified(CFVObject* other) override;
  // The relationship's create, then the discriminator.
  NRVRC ServerCreate() override;
  // "Discriminator"; others go to the relationship.
  NRVRC ServerSetProperty(const char* name) override;

  // ---- Added operations ----
  int IsSubtype() override { return 1; }
  void FindAndLinkRelatedUpdates(CFVUpdate* update, CFVUpdateScript* script) override;

  // The resolved discriminator attribute, or null.
  CFVAttribute* GetDiscriminatorAttr() const { return m_pDiscriminator; }
  // The resolved attribute's handle; 0 when none.
  uint32_t GetDiscriminator() const;
  uint32_t GetDiscriminatorId() const { return m_nDiscriminatorId; }
  const char* GetDiscriminatorName() const { return m_strDiscriminatorName.c_str(); }
  // Records the discriminator by name (cut to 128 characters; null counts as empty): the id
  // becomes 0 and a resolved attribute is given back.
  void SetDiscriminatorName(const char* name);
  // Records the discriminator by object id: the name is emptied and a resolved attribute is
  // given back.
  void SetDiscriminatorId(uint32_t id);
  // Resolves the discriminator among the supertype's attributes (by id when one is recorded,
  // else the first of the name exactly); 1 when one was found. An id that names no attribute of
  // the supertype is reported (15) and resolves nothing.
  int SetDiscriminator();
  // The head of the one relationship class chain.
  static CFVObject* GetFirstInClass() { return CFVRelationship::m_pFirst; }

  // Writes the container's objects of this class into their repository table(s) in the open
  // bulk-copy run (bulk_populate.cpp).
  static NRVRC ServerPopulate(CFVIterator* container);

 private:
  // Holds a use on the attribute and enters this relationship in the attribute's list of the
  // subtype relationships that use it.
  void TakeDiscriminator(CFVAttribute* attribute);
  // Gives back and forgets the resolved attribute.
  void DropDiscriminator();

  uint32_t m_nDiscriminatorId = 0;
  CFVSafeString128 m_strDiscriminatorName;
  CFVAttribute* m_pDiscriminator = nullptr;  // holds a use
};
