// The keys through which a build finds the candidates of objects whose identity rests on other
// objects (tables, columns, indexes, index members, domains, text blocks): a candidate is listed
// under its keys, a seeker looks up its own, and every candidate that the comparison and its
// second look could accept shares at least one key with the seeker. The keys only narrow the
// candidates; the comparison still decides, in walk order.
#pragma once
#include <cstdint>
#include <vector>

#include "zovev/object.h"

namespace match_keys {

// Whether the object's class is searched through these keys.
bool Keyed(const CFVObject* object);

// The keys of a candidate (seeker false) or those a seeker looks up (seeker true), read from the
// objects as they are now. False when the seeker must try every candidate.
bool Keys(CFVObject* object, bool seeker, std::vector<uint64_t>& out);

// The entity without id through which a candidate's keys are read (an attribute or relationship
// without id held by it): when the entity takes an id, the candidate gains ContextLinkKey of it.
// Null when there is none.
CFVObject* KeyContext(CFVObject* candidate);
uint64_t ContextLinkKey(uint32_t id);

// An object that just took a new id: the candidate whose keys are read through it (a table
// through its twin entity) and the key it gains; false when no candidate's keys depend on it.
bool KeyGained(CFVObject* object, CFVObject** dependent, uint64_t* key);

}  // namespace match_keys
