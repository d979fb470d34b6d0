// The identity index behind FindMatch against the walk it stands in for: random pairs of images
// (same ids, renamed objects, new and deleted ones, copies, names differing in case), searched
// through a container's chain, through the class chain with and without a container, and again
// after the images changed under built indexes (renames, new ids, objects leaving and joining,
// a chain handed to another container by hand).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/ui.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/repository.h"

namespace {

constexpr uint16_t kNamedClass = 801;  // identity by the base rule, else by name ignoring case
constexpr uint16_t kPlainClass = 802;  // identity by the base rule only
constexpr uint16_t kShelfClass = 803;
constexpr uint16_t kCrateClass = 804;

class Named : public CFVObject {
 public:
  static inline CFVObject* m_pFirst = nullptr;
  Named(const char* name, CFVObject* context, uint32_t id) : CFVObject(kNamedClass, name, context, id) {
    JoinClassChain();
  }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Named"; }
  NRVCOMP CompareIdentity(CFVObject* other) override {
    const NRVCOMP base = CFVObject::CompareIdentity(other);
    if (base != NRVCOMP_UNDECIDED) return base;
    return strcasecmp(GetName(), other->GetName()) == 0 ? NRVCOMP_IDENTICAL : NRVCOMP_DIFFERENT;
  }
};

class Plain : public CFVObject {
 public:
  static inline CFVObject* m_pFirst = nullptr;
  Plain(const char* name, CFVObject* context, uint32_t id) : CFVObject(kPlainClass, name, context, id) {
    SetIdentityKeys(NRV_IDENTITY_BY_ID);
    JoinClassChain();
  }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Plain"; }
};

// A shelf keeps one chain per class, or one chain for both (as a list does).
class Shelf : public CFVObject {
 public:
  Shelf(CFVObject* crate, bool mixed) : CFVObject(kShelfClass, "shelf", crate, 0), m_bMixed(mixed) {}
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    if (m_bMixed && (cls == kNamedClass || cls == kPlainClass)) return &m_pNamed;
    if (cls == kNamedClass) return &m_pNamed;
    if (cls == kPlainClass) return &m_pPlain;
    return nullptr;
  }
  const char* GetClassName() override { return "Shelf"; }
  CFVObject* m_pNamed = nullptr;
  CFVObject* m_pPlain = nullptr;
  bool m_bMixed;
};

// A crate keeps only shelves and has no iterator: a search in it goes to the class chain.
class Crate : public CFVObject {
 public:
  Crate() : CFVObject(kCrateClass, "crate", nullptr, 0) {}
  CFVObject** GetContextChainAnchor(int16_t cls) override { return cls == kShelfClass ? &m_pShelves : nullptr; }
  const char* GetClassName() override { return "Crate"; }
  CFVObject* m_pShelves = nullptr;
};

struct Image {
  Crate* crate = nullptr;
  std::vector<Shelf*> shelves;
  std::vector<CFVObject*> objects;
};

void Release(Image& image) {
  for (Shelf* shelf : image.shelves) {
    while (shelf->m_pNamed != nullptr) shelf->m_pNamed->DropFromContextChain();
    while (shelf->m_pPlain != nullptr) shelf->m_pPlain->DropFromContextChain();
  }
  while (image.crate->m_pShelves != nullptr) image.crate->m_pShelves->DropFromContextChain();
  image.crate->Drop();
  image = Image{};
}

class IdentityIndexTest : public ::testing::Test {
 protected:
  void TearDown() override { CMessage::ClearEventLog(); }

  std::string RandomName() {
    static const char* const stems[] = {"alpha", "Beta", "gamma", "DELTA", "eps", "Zeta", "\xc3\x89t\xc3\xa9", ""};
    std::string name = stems[rng() % 8];
    if (rng() % 3 == 0) name += std::to_string(rng() % 5);
    for (char& c : name)
      if (rng() % 4 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  }
  uint32_t RandomId() { return rng() % 4 == 0 ? 0 : 1 + rng() % 60; }

  CFVObject* Make(Image& image, const std::string& name, uint32_t id, uint32_t parent, bool plain) {
    Shelf* shelf = image.shelves[rng() % image.shelves.size()];
    CFVObject* object = plain ? static_cast<CFVObject*>(new Plain(name.c_str(), shelf, id))
                              : static_cast<CFVObject*>(new Named(name.c_str(), shelf, id));
    if (parent != 0) object->SetParentId(parent);
    image.objects.push_back(object);
    return object;
  }

  Image NewImage() {
    Image image;
    image.crate = new Crate;
    for (int i = 0; i < 4; ++i) image.shelves.push_back(new Shelf(image.crate, i == 3));
    return image;
  }

  // The stored image, and an edited image made from it.
  void MakeImages(Image& stored, Image& edited, int count) {
    stored = NewImage();
    for (int i = 0; i < count; ++i)
      Make(stored, RandomName(), RandomId(), rng() % 8 == 0 ? RandomId() : 0, rng() % 3 == 0);
    edited = NewImage();
    for (CFVObject* s : stored.objects) {
      const bool plain = s->GetClass() == kPlainClass;
      switch (rng() % 6) {
        case 0: break;                                                             // deleted
        case 1: Make(edited, RandomName(), s->GetId(), s->GetParentId(), plain); break;  // renamed
        case 2: Make(edited, s->GetName(), 0, s->GetId(), plain); break;           // a copy of it
        default: Make(edited, s->GetName(), s->GetId(), s->GetParentId(), plain); break;
      }
      if (rng() % 5 == 0) Make(edited, RandomName(), 0, 0, plain);  // new
    }
  }

  // Every object of one image searched in the other (and in its own) by index and by walk.
  void ExpectIndexAgreesWithWalk(Image& from, Image& in, const char* what) {
    for (size_t k = 0; k < from.objects.size(); ++k) {
      CFVObject* object = from.objects[k];
      CFVObject* contexts[] = {in.shelves[k % in.shelves.size()], in.shelves[3], in.crate, nullptr};
      for (CFVObject* context : contexts) {
        CFVObject* walked = object->FindMatchByWalk(context);
        ASSERT_EQ(object->FindMatch(context), walked)
            << what << ": object " << k << " '" << object->GetName() << "' id " << object->GetId() << " parent "
            << object->GetParentId() << (context == nullptr ? " on the class chain" : " in a container");
        if (walked != nullptr) ++matched;
      }
    }
  }

  std::mt19937 rng{20261219};
  std::vector<CFVObject*> loose;
  size_t matched = 0;
  platform::RecordingUi ui;
};

TEST_F(IdentityIndexTest, RandomImagesMatchAsTheWalkDoes) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Image stored, edited;
    MakeImages(stored, edited, 150 + 20 * round);
    ExpectIndexAgreesWithWalk(edited, stored, "edited in stored");
    ExpectIndexAgreesWithWalk(stored, edited, "stored in edited");
    ExpectIndexAgreesWithWalk(stored, stored, "stored in itself");

    // Changes under the built indexes: renames, new ids and parents, objects leaving and new
    // ones joining.
    for (int change = 0; change < 60; ++change) {
      CFVObject* object = stored.objects[rng() % stored.objects.size()];
      switch (rng() % 5) {
        case 0: object->SetName(RandomName().c_str()); break;
        case 1: object->SetId(RandomId()); break;
        case 2: object->SetParent(RandomId(), 1); break;
        case 3: Make(stored, RandomName(), RandomId(), 0, rng() % 2 == 0); break;
        default:
          if (object->GetContext() != nullptr) {
            object->Use();
            object->DropFromContextChain();
            if (rng() % 2 == 0) {
              stored.shelves[rng() % stored.shelves.size()]->AddToContextChain(object);
              object->Drop();
            } else {
              loose.push_back(object);  // held outside any container: the class chain still has it
            }
          }
          break;
      }
    }
    ExpectIndexAgreesWithWalk(edited, stored, "after changes");

    // A chain handed over by hand, with the contexts following, is read anew.
    Shelf* from = stored.shelves[0];
    Shelf* to = new Shelf(stored.crate, false);
    stored.shelves.push_back(to);
    to->m_pNamed = from->m_pNamed;
    from->m_pNamed = nullptr;
    for (CFVObject* o = to->m_pNamed; o != nullptr; o = o->GetNextInContext()) o->SetContext(to);
    ASSERT_NE(to->m_pNamed, nullptr);
    for (Image* image : {&edited, &stored}) {
      for (CFVObject* object : image->objects) {
        for (CFVObject* context : {static_cast<CFVObject*>(from), static_cast<CFVObject*>(to)}) {
          ASSERT_EQ(object->FindMatch(context), object->FindMatchByWalk(context)) << "after a hand-over";
        }
      }
    }

    Release(edited);
    Release(stored);
    for (CFVObject* object : loose) object->Drop();
    loose.clear();
  }
  EXPECT_GT(matched, 1000u) << "the images share enough identities to test the matching";
  EXPECT_EQ(Named::m_pFirst, nullptr);
  EXPECT_EQ(Plain::m_pFirst, nullptr);
}

// A class whose identity no key finds keeps the walk: two repositories without ids match
// whatever their names.
TEST_F(IdentityIndexTest, UnkeyedClassesAreWalked) {
  auto* first = new CFVRepository("first", nullptr);
  auto* second = new CFVRepository("second", nullptr);
  EXPECT_EQ(first->GetIdentityKeys(), NRV_IDENTITY_WALK);
  EXPECT_EQ(first->FindMatch(nullptr), second);
  EXPECT_EQ(second->FindMatch(nullptr), first);
  second->Drop();
  first->Drop();
}

}  // namespace
