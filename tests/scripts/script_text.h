// A short text of an update (its kind, what it names and its "to" object) and of a whole script,
// so that tests compare the exact updates a script holds in one expectation.
#pragma once
#include <string>
#include <vector>

#include "zovev/object.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace update_test {

inline std::string NameOf(CFVObject* object) { return object != nullptr ? object->GetName() : "-"; }

// "<order> <kind> <object>[ <what>][ -> <to>]"
inline std::string Describe(CFVUpdate* update) {
  std::string text = std::to_string(update->GetOrder()) + " ";
  CFVObject* object = update->GetObject();
  if (auto* set = dynamic_cast<CFVDoSetProperty*>(update)) {
    std::string name;
    set->GetPropertyName(name);
    return text + "set " + NameOf(object) + " " + name + " -> " + NameOf(set->GetTo());
  }
  if (auto* feature = dynamic_cast<CFVDoSetFeature*>(update))
    return text + "feature " + NameOf(object) + " " + std::to_string(feature->GetFeatureId()) + "/" +
           std::to_string(feature->GetPropId()) + " -> " + NameOf(feature->GetTarget());
  if (auto* physical = dynamic_cast<CFVDoSetPhysicalProp*>(update))
    return text + "physical " + NameOf(object) + " " + std::to_string(physical->GetPropId()) + " -> " +
           NameOf(physical->GetTo());
  if (auto* assign = dynamic_cast<CFVDoSetProfileAssign*>(update))
    return text + "assign " + NameOf(object) + " " + NameOf(CFVObject::LiveObject(assign->GetUser())) + ":" +
           NameOf(CFVObject::LiveObject(assign->GetProfile())) + " -> " + NameOf(assign->GetToObject());
  if (dynamic_cast<CFVDoSetPermission*>(update) != nullptr) return text + "permission " + NameOf(object);
  if (auto* add = dynamic_cast<CFVDoAddMember*>(update))
    return text + "add " + NameOf(object) + " " + NameOf(add->GetMember());
  if (auto* remove = dynamic_cast<CFVDoRemoveMember*>(update))
    return text + "remove " + NameOf(object) + " " + NameOf(remove->GetMember());
  if (dynamic_cast<CFVDoCreate*>(update) != nullptr) return text + "create " + NameOf(object);
  if (dynamic_cast<CFVDoDelete*>(update) != nullptr) return text + "delete " + NameOf(object);
  return text + "update " + NameOf(object);
}

inline std::vector<std::string> Describe(CFVUpdateScript& script) {
  std::vector<std::string> lines;
  CFVUpdatePosition position = script.GetHeadPosition();
  while (CFVUpdate* update = script.GetNext(position)) lines.push_back(Describe(update));
  return lines;
}

// "<parent> > <child>" for every child link, in list order of the parents.
inline std::vector<std::string> Links(CFVUpdateScript& script) {
  std::vector<std::string> lines;
  CFVUpdatePosition position = script.GetHeadPosition();
  while (CFVUpdate* update = script.GetNext(position))
    for (CFVUpdate* child : update->Children()) lines.push_back(Describe(update) + " > " + Describe(child));
  return lines;
}

}  // namespace update_test
