// `norva save`.
#include "host/save_command.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "host/class_factory.h"
#include "host/model_command.h"
#include "host/session_command.h"
#include "zovev/class_factory.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The physical-property system of the references among physical objects.
constexpr int kReferenceSystem = 2;

// The SaveReviews made last, through which the static Callback finds its object; each keeps the
// one before it in m_previous.
SaveReviews* g_reviews = nullptr;

}  // namespace

long CountObjects(CFVObject* container) {
  long count = 0;
  // The caller owns the iterator and deletes it. A null iterator counts as 0 objects.
  if (CFVIterator* iterator = container->GetIterator(0x20)) {
    count = iterator->GetCount(0);
    delete iterator;
  }
  return count;
}

bool CheckSaveHow(const SaveHow& how, bool withDiagram, std::string& error) {
  // Choices without a review would be silently ignored, as Callback does not look at them when
  // nothing is shown, so they are refused here.
  if (!how.review && (how.choices.abandon || !how.choices.toggle.empty())) {
    error = "--cancel and --no are choices of the review: they need --review";
    return false;
  }
  if (how.merge && how.twoWay) {
    error = "--merge and --two-way exclude each other";
    return false;
  }
  // A library save has no DIAGRAM, so the options that act on a diagram are refused, including a
  // deferred flag that was turned off.
  if (!withDiagram && (how.merge || how.twoWay || !how.deferred)) {
    error = "--merge, --two-way and --no-deferred need a DIAGRAM";
    return false;
  }
  if (how.merge && *how.merge == 0) {
    error = "--merge needs the id of a stored diagram";
    return false;
  }
  return true;
}

// Brings the open library to what the model describes by adding and changing only: objects the
// file leaves out stay. The order matters: domains are made, then parented, then typed; physical
// objects are all made before their references are set. A failure returns at once and leaves the
// earlier changes in the library object.
bool ApplyLibraryModel(CFVRepository& repository, CFVLibrary* library, const ModelDescription& model,
                       std::string& error) {
  CFVClassFactory* factory = CFVObject::m_pClassFactory;
  if (factory == nullptr) {
    error = "no class factory";
    return false;
  }
  if (!model.domains.empty() && CFVRepository::m_nDomainClass == 0) {
    error = "the repository's system tables lack the domain class";
    return false;
  }
  if (!model.physicalObjects.empty() && CFVRepository::m_nPhysicalObjClass == 0) {
    error = "the repository's system tables lack the physical-object class";
    return false;
  }
  // What the library holds already, by folded name.
  std::unordered_map<std::string, CFVDomain*> domains;
  std::unordered_map<std::string, CFVObject*> physical;
  if (CFVIterator* iterator = library->GetIterator(NRV_ORDER_NO_DIAGRAMS)) {
    for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
      // Only named objects directly in this library count as held. Domains local to another object
      // are left out, so they cannot be taken for a library domain of the same name.
      if (o->GetContext() != library || o->GetName() == nullptr) continue;
      if (auto* domain = dynamic_cast<CFVDomain*>(o); domain != nullptr && domain->GetLocalTo() == nullptr)
        domains.emplace(Folded(o->GetName()), domain);
      else if (CFVRepository::m_nPhysicalObjClass != 0 &&
               o->GetClass() == static_cast<int16_t>(CFVRepository::m_nPhysicalObjClass))
        physical.emplace(Folded(o->GetName()), o);
    }
    delete iterator;
  }

  std::unordered_map<std::string, const ModelDomain*> described;
  for (const ModelDomain& d : model.domains) described.emplace(Folded(d.name), &d);
  // Made from the end of the file: the chains keep their newest first, so the walk meets the
  // file's order.
  for (size_t i = model.domains.size(); i-- > 0;) {
    const std::string key = Folded(model.domains[i].name);
    // Held domains are not made again. New ones join the map, so afterwards it has an entry for
    // every domain of the file, which the at() calls below rely on.
    if (domains.count(key) != 0) continue;
    CFVDomain* domain = factory->CreateDomain(model.domains[i].name.c_str(), library, 0);
    if (domain == nullptr) {
      error = "out of memory";
      return false;
    }
    domains.emplace(key, domain);
  }
  // A held domain keeps its stored parent, which may not be the file's: each domain whose parent
  // changes is first taken out of its parent, so that no stored parent can close a loop below.
  for (const ModelDomain& d : model.domains) {
    CFVDomain* domain = domains.at(Folded(d.name));
    CFVDomain* want = d.parent.empty() ? nullptr : domains.at(Folded(d.parent));
    // Example: the library holds A under B and the file wants B under A. Setting B's parent first
    // would close a loop, so A is detached beforehand. Domains whose parent already fits are not
    // touched.
    if (domain->GetParent() != want && domain->SetParent(nullptr) != NRVRC_OK) {
      error = "domain " + d.name + ": its parent could not be set";
      return false;
    }
  }
  // Parents are set deepest first, so that each parent has none of its own yet (the file's
  // parents form no cycle); a held domain is moved only when its parent differs.
  auto depth = [&](const ModelDomain& d) {
    // Counts the steps up to a domain without a parent. For C under B under A it gives C 2, B 1
    // and A 0, so C is put under B first and then B under A. A cycle would never end the loop.
    size_t n = 0;
    for (const ModelDomain* at = &d; !at->parent.empty(); at = described.at(Folded(at->parent))) ++n;
    return n;
  };
  std::vector<const ModelDomain*> byDepth;
  for (const ModelDomain& d : model.domains) byDepth.push_back(&d);
  // The stable sort keeps domains of equal depth in the file's order.
  std::stable_sort(byDepth.begin(), byDepth.end(),
                   [&](const ModelDomain* a, const ModelDomain* b) { return depth(*a) > depth(*b); });
  for (const ModelDomain* d : byDepth) {
    CFVDomain* domain = domains.at(Folded(d->name));
    CFVDomain* parent = d->parent.empty() ? nullptr : domains.at(Folded(d->parent));
    if (domain->GetParent() == parent) continue;
    if (domain->SetParent(parent) != NRVRC_OK) {
      error = "domain " + d->name + ": its parent could not be set";
      return false;
    }
  }
  // A data type the domain shows already is left as it is: encoding its text again could change
  // what it leaves unset.
  for (const ModelDomain& d : model.domains) {
    if (d.datatype.empty()) continue;
    CFVDomain* domain = domains.at(Folded(d.name));
    int inherited = 0;
    std::string now;
    // now stays empty when the domain has no data type or only an inherited one, so the file's
    // text is then encoded on the domain itself.
    if (domain->GetDataType(&inherited) != 0 && inherited == 0) domain->GetDescriptor(now);
    if (now != d.datatype) domain->EncodeDomainDatatype(d.datatype.c_str(), library);
  }

  if (model.physicalObjects.empty()) return true;
  // Runs parallel to model.physicalObjects. An entry stays null for an object the library held
  // already, and the reference pass skips it: held objects keep their stored references.
  std::vector<CFVObject*> made(model.physicalObjects.size(), nullptr);
  for (size_t i = model.physicalObjects.size(); i-- > 0;) {
    const ModelPhysicalObject& o = model.physicalObjects[i];
    const uint16_t type = repository.GetPhysicalObjTypeId(o.type.c_str());
    if (type == 0) {
      error = "physical object " + o.name + ": the repository has no physical-object type " + o.type;
      return false;
    }
    if (auto held = physical.find(Folded(o.name)); held != physical.end()) {
      if (held->second->GetSubclassId() != type) {
        error = "physical object " + o.name + " is held with another type; changing its type is not saved";
        return false;
      }
      continue;
    }
    if (repository.Allocate(CFVRepository::m_nPhysicalObjClass, type, o.name.c_str(), library, 0, 0, made[i],
                            nullptr) != NRVRC_OK ||
        made[i] == nullptr) {
      error = "physical object " + o.name + " could not be made";
      return false;
    }
    physical.emplace(Folded(o.name), made[i]);
  }
  uint16_t reference = 0;
  int isNumber = 0, isText = 0, isObject = 0;
  uint16_t valueClass = 0;
  bool referable = false, asked = false;
  for (size_t i = 0; i < model.physicalObjects.size(); ++i) {
    const ModelPhysicalObject& o = model.physicalObjects[i];
    if (made[i] == nullptr || o.references.empty()) continue;
    // The property is looked up once, and only when a new object has references, so a model
    // without any is not refused for lacking it.
    if (!asked) {
      referable = repository.GetPhysicalPropInfo("Tablespace", kReferenceSystem, reference, isNumber, isText,
                                                 isObject, valueClass) != 0 &&
                  isObject != 0;
      asked = true;
    }
    if (!referable) {
      error = "the repository has no object-valued physical property \"Tablespace\"";
      return false;
    }
    // The map has held and new objects alike, so a reference may name an object that comes later
    // in the file.
    for (const std::string& name : o.references)
      if (made[i]->SetPhysicalProp(reference, physical.at(Folded(name)), -1) != NRVRC_OK) {
        error = "physical object " + o.name + ": its reference to " + name + " could not be set";
        return false;
      }
  }
  return true;
}

SaveReviews::SaveReviews(std::ostream& out, ReviewChoices choices, bool shown)
    : m_out(out), m_choices(std::move(choices)), m_shown(shown), m_previous(g_reviews) {
  g_reviews = this;
}

SaveReviews::~SaveReviews() {
  if (g_reviews == this) g_reviews = m_previous;
}

void SaveReviews::NextDrive(ReviewChoices choices) {
  // The new choices are armed again by clearing m_used. The refused kinds are left as they are and
  // go on gathering over the drives.
  m_choices = std::move(choices);
  m_used = false;
}

NRVURC SaveReviews::Callback(uint32_t, void* rows, void* otherRows, void* script, void* otherScript, void*,
                             const char* title, int, uint16_t refusedKinds, int, NRV_REVIEW_APPLY_CALLBACK apply) {
  if (g_reviews == nullptr) return 1;
  SaveReviews& reviews = *g_reviews;
  // Refused kinds are gathered before the test of m_shown, so they are known also for a save
  // without a review, which goes on with 0.
  reviews.m_refused |= refusedKinds;
  if (!reviews.m_shown) return 0;
  const ReviewChoices none;
  // The choices hold for the first review of a drive only. Row numbers belong to one list, so a
  // later review is shown with no choices and goes on.
  const ReviewChoices& choices = reviews.m_used ? none : reviews.m_choices;
  reviews.m_used = true;
  return Review(reviews.m_out, choices, static_cast<CFVDisplayList*>(rows), static_cast<CFVDisplayList*>(otherRows),
                static_cast<CFVUpdateScript*>(script), static_cast<CFVUpdateScript*>(otherScript), title,
                refusedKinds, apply);
}

int RunSave(const SaveOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  std::string error;
  // Options and model file are checked before connecting, so a mistake in either costs no
  // connection and changes nothing.
  if (!CheckSaveHow(options.how, options.diagram.has_value(), error)) {
    err << "norva save: " << error << '\n';
    return 2;
  }
  ModelDescription model;
  // A library's objects are all the file holds for it; a diagram's file may name stored objects
  // it leaves out.
  if (!ReadModelFile(options.model, model, error, !options.diagram.has_value())) {
    err << "norva save: " << options.model << ": " << error << '\n';
    return kExitRefusedFile;
  }
  UseHostClassFactory();
  return RunOnOpenRepository("save", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    // Moving the model is possible because the body runs at most once, after a good open.
    return SaveOnOpenRepository(repository, options, std::move(model), out, err);
  });
}

}  // namespace host
