// The class factory: the base factory's iterator, and a host subclass that makes a container
// with objects of two classes, whose chains are walked and everything released again.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "zovev/class_factory.h"
#include "zovev/iterator.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/timer.h"

namespace {

// A host's own classes are built on the library here: a folder keeps notes and tags on two chains,
// and HostFactory makes all three and the iterator that walks them. A folder asks the shared
// m_pClassFactory for its iterator, so the fixture installs its factory before a test and restores
// the former one afterwards. The tests of the base factory install nothing and call a
// CFVClassFactory directly. Use counts and the object counters show whether everything made was
// released.
constexpr uint16_t kFolderClass = 801;
constexpr uint16_t kNoteClass = 802;
constexpr uint16_t kTagClass = 803;

class Folder;

class Note : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  Note(const char* name, CFVObject* context, uint32_t id) : CFVObject(kNoteClass, name, context, id) {
    // Each class joins its chain in its own constructor body, since only from there does a virtual
    // call reach its own GetClassChainAnchor.
    JoinClassChain();
    AddObject(this, sizeof(Note));
  }
  // The size matches the one given to AddObject, which lets the memory counter return to its
  // earlier value.
  ~Note() override { DeleteObject(this, sizeof(Note)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Note"; }
};
CFVObject* Note::m_pFirst = nullptr;

class Tag : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  Tag(const char* name, CFVObject* context, uint32_t id) : CFVObject(kTagClass, name, context, id) {
    JoinClassChain();
    AddObject(this, sizeof(Tag));
  }
  ~Tag() override { DeleteObject(this, sizeof(Tag)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  const char* GetClassName() override { return "Tag"; }
};
CFVObject* Tag::m_pFirst = nullptr;

// Walks a folder's notes, then its tags.
class FolderIterator : public CFVIterator {
 public:
  FolderIterator(CFVObject* folder, uint16_t order) : CFVIterator(folder, order) {}
  // Goes back to the state before the first chain, so one iterator can be started again with
  // another selection.
  void Initialize(int select) override {
    CFVIterator::Initialize(select);
    m_nChain = -1;
    m_pNext = nullptr;
  }
  // Defined after Folder, because it reads that class's chain heads.
  CFVObject* GetNext() override;

 private:
  // The chain being walked: -1 before the start, 0 for notes, 1 for tags, and higher once the walk
  // is over.
  int m_nChain = -1;
  CFVObject* m_pNext = nullptr;
};

class Folder : public CFVObject {
 public:
  static CFVObject* m_pFirst;
  Folder(const char* name, CFVObject* context, uint32_t id) : CFVObject(kFolderClass, name, context, id) {
    JoinClassChain();
    AddObject(this, sizeof(Folder));
  }
  ~Folder() override { DeleteObject(this, sizeof(Folder)); }
  CFVObject** GetClassChainAnchor() override { return &m_pFirst; }
  // Gives the address of the head, so that joining and leaving can change it. Null means that a
  // folder does not keep the class.
  CFVObject** GetContextChainAnchor(int16_t cls) override {
    if (static_cast<uint16_t>(cls) == kNoteClass) return &m_pNotes;
    if (static_cast<uint16_t>(cls) == kTagClass) return &m_pTags;
    return nullptr;
  }
  CFVIterator* GetIterator(uint16_t order) override;
  const char* GetClassName() override { return "Folder"; }
  CFVObject* m_pNotes = nullptr;
  CFVObject* m_pTags = nullptr;
};
CFVObject* Folder::m_pFirst = nullptr;

// A null m_pNext makes the walk open the next chain, and an empty chain is simply passed over.
// With tags selected, notes 12, 11 and 10 are skipped and tags 21 and 20 are returned. The cast is
// unchecked, so the iterator must be made for a folder.
CFVObject* FolderIterator::GetNext() {
  auto* folder = static_cast<Folder*>(GetObject());
  while (folder != nullptr) {
    if (m_pNext == nullptr) {
      if (++m_nChain > 1) break;
      m_pNext = m_nChain == 0 ? folder->m_pNotes : folder->m_pTags;
      continue;
    }
    CFVObject* object = m_pNext;
    // The successor is read first, so the walk can go on even if the caller releases the object it
    // was given.
    m_pNext = object->GetNextInContext();
    // Only a positive selection filters. Zero and negative values let both classes through.
    if (m_nSelect > 0 && object->GetClass() != m_nSelect) continue;
    return m_pCurrent = object;
  }
  return m_pCurrent = nullptr;
}

// The host's factory: its own classes, made through the factory like the library's.
class HostFactory : public CFVClassFactory {
 public:
  // These makers return null when memory runs out instead of throwing, so the caller has to check.
  virtual Folder* CreateFolder(const char* name, CFVObject* context, uint32_t id) {
    return new (std::nothrow) Folder(name, context, id);
  }
  virtual Note* CreateNote(const char* name, CFVObject* context, uint32_t id) {
    return new (std::nothrow) Note(name, context, id);
  }
  virtual Tag* CreateTag(const char* name, CFVObject* context, uint32_t id) {
    return new (std::nothrow) Tag(name, context, id);
  }
  // Replaces the base factory's iterator, which yields nothing. The count lets the test see that
  // walks really come through here.
  CFVIterator* CreateIterator(CFVObject* object, uint16_t order) override {
    ++iterators;
    return new (std::nothrow) FolderIterator(object, order);
  }
  int iterators = 0;
};

// The factory must be set before a folder is walked, because the pointer is used unchecked.
CFVIterator* Folder::GetIterator(uint16_t order) { return m_pClassFactory->CreateIterator(this, order); }

class ClassFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = CFVObject::m_pClassFactory;
    CFVObject::m_pClassFactory = &factory;
  }
  void TearDown() override {
    // The installed factory is a member of the fixture, so the shared pointer must not outlive it.
    CFVObject::m_pClassFactory = m_saved;
    CMessage::ClearEventLog();
  }
  HostFactory factory;
  platform::RecordingUi ui;
  CFVClassFactory* m_saved = nullptr;
};

TEST_F(ClassFactoryTest, ContainerOfTwoClassesIsWalkedAndReleased) {
  const uint32_t objects = CFVObject::m_nObjects;
  const uint32_t memory = CFVObject::m_nObjectMemory;
  const size_t handles = CFVObject::HandleCount();

  // The makers of folders, notes and tags are not in the base class. The cast holds because SetUp
  // installed a HostFactory.
  auto* host = static_cast<HostFactory*>(CFVObject::m_pClassFactory);
  Folder* folder = host->CreateFolder("folder", nullptr, 1);
  ASSERT_NE(folder, nullptr);
  // The results are not kept, since the members are reached and released through the folder's
  // chains.
  for (uint32_t id : {10u, 11u, 12u}) host->CreateNote(("note" + std::to_string(id)).c_str(), folder, id);
  for (uint32_t id : {20u, 21u}) host->CreateTag(("tag" + std::to_string(id)).c_str(), folder, id);
  EXPECT_EQ(folder->GetUseCount(), 6u);  // the maker and five members

  // The context chains, newest first, each member pointing back at the folder.
  std::vector<uint32_t> ids;
  for (CFVObject* o = *folder->GetContextChainAnchor(static_cast<int16_t>(kNoteClass)); o; o = o->GetNextInContext()) {
    EXPECT_EQ(o->GetContext(), folder);
    ids.push_back(o->GetId());
  }
  for (CFVObject* o = *folder->GetContextChainAnchor(static_cast<int16_t>(kTagClass)); o; o = o->GetNextInContext())
    ids.push_back(o->GetId());
  // Notes come first because their chain is read first. Within each chain the highest id is the
  // newest.
  EXPECT_EQ(ids, (std::vector<uint32_t>{12, 11, 10, 21, 20}));

  // The class chains hold the same objects; the iterator walks both chains and can select one.
  int notes = 0;
  for (CFVObject* o = Note::m_pFirst; o; o = o->GetNextInClass()) ++notes;
  EXPECT_EQ(notes, 3);
  CFVIterator* iterator = folder->GetIterator(0);
  ASSERT_NE(iterator, nullptr);
  EXPECT_EQ(folder->GetUseCount(), 7u);  // the iterator holds a use while it walks
  int tags = 0;
  for (CFVObject* o = iterator->GetFirst(kTagClass); o; o = iterator->GetNext()) {
    EXPECT_EQ(o->GetClass(), static_cast<int16_t>(kTagClass));
    ++tags;
  }
  EXPECT_EQ(tags, 2);
  // Deleting the iterator gives back its use, taking the count from 7 to 6.
  delete iterator;
  EXPECT_EQ(folder->GetUseCount(), 6u);

  // The maker's drop leaves the folder alive while members stand on its chains; releasing its
  // contents then lets the last drop delete it.
  EXPECT_EQ(folder->Drop(), 5u);
  // Takes the count from 5 to 6, so that one use is left when the five members are gone. Without
  // it the folder could be deleted while its contents are released, and the checks below would
  // read a dead object.
  folder->Use();
  folder->DropContents(nullptr);
  EXPECT_EQ(folder->GetUseCount(), 1u);
  EXPECT_EQ(Note::m_pFirst, nullptr);
  EXPECT_EQ(Tag::m_pFirst, nullptr);
  EXPECT_EQ(folder->Drop(), 0u);
  EXPECT_EQ(Folder::m_pFirst, nullptr);
  // One iterator was asked for above, and releasing the contents needed at least one more.
  EXPECT_GE(factory.iterators, 2);

  EXPECT_EQ(CFVObject::m_nObjects, objects);
  EXPECT_EQ(CFVObject::m_nObjectMemory, memory);
  EXPECT_EQ(CFVObject::HandleCount(), handles);
  // The library shows its internal errors in boxes, so an empty list means that none was reported.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(BaseClassFactoryTest, IteratorHoldsItsObject) {
  CFVClassFactory factory;
  Note* note = new Note("n", nullptr, 1);
  CFVIterator* iterator = factory.CreateIterator(note, 0x10);
  ASSERT_NE(iterator, nullptr);
  EXPECT_EQ(iterator->GetObject(), note);
  EXPECT_EQ(iterator->GetOrder(), 0x10);
  EXPECT_EQ(iterator->GetClass(), -2);
  EXPECT_EQ(note->GetUseCount(), 2u);
  EXPECT_EQ(iterator->GetFirst(0), nullptr);  // the base iterator yields nothing
  // The recorder is made just before the deletion, to catch a message that deleting the iterator
  // might raise.
  platform::RecordingUi ui;
  delete iterator;  // deleted by its caller, which is no error
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(note->GetUseCount(), 1u);
  note->Drop();
}

// The base factory's timers run their constructors with the arguments unchanged.
TEST(BaseClassFactoryTest, TimersNamedAndUnnamed) {
  CFVClassFactory factory;
  // The two overloads differ only in the leading name, and the numbers have to arrive in the same
  // order in both.
  CFVTimer* named = factory.CreateTimer("load", 0, 3);
  CFVTimer* unnamed = factory.CreateTimer(0, 3);
  ASSERT_NE(named, nullptr);
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(named->GetName(), "load");
  // The expected name is taken from a timer constructed directly, so the test does not fix what an
  // unnamed timer is called. That temporary lives until the comparison is done.
  EXPECT_STREQ(unnamed->GetName(), CFVTimer(0, 3).GetName());
  EXPECT_EQ(named->GetStart(), 0);  // start 0: not started
  delete named;
  delete unnamed;
}

}  // namespace
