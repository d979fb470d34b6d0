// The fixture's full diagram, opened from a real repository, shown in the host's window: read
// back it compares identical, and a script from it to an edited image of it, played into the
// window, leaves the window showing the edited image.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../scripts/script_text.h"
#include "host/window_model.h"
#include "host/window_play.h"
#include "pg_library_fixture.h"
#include "zovev/attribute.h"
#include "zovev/diagram.h"
#include "zovev/entity.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/relationship.h"
#include "zovev/repository.h"
#include "zovev/update.h"
#include "zovev/update_script.h"

namespace {

// Tests work on several images of one stored diagram: separate objects in the same library, each
// opened from the server. One is shown in a window, another is read back or edited, and update
// scripts between them tell whether they differ. Window and diagram are also compared as exported
// text, so a mismatch can be read in the failure message.
class WindowPlayPg : public zovev_test::PgLibraryTest {
 protected:
  void SetUp() override {
    PgLibraryTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked before library is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(library->Open(0), 0);
    stored = Image();
    ASSERT_NE(stored, nullptr);
  }
  void TearDown() override {
    for (CFVDiagram* d : images) {
      // The clients are locals of the test body and already destroyed here, so the link is cut
      // before Close could reach one.
      d->SetClientObject(nullptr);
      if (d->IsOpen()) d->Close(0);
      // Images leave the library before the base class tears it down.
      d->DropFromContextChain();
    }
    PgLibraryTest::TearDown();
  }
  // An image of the full diagram in the library, opened from the server.
  CFVDiagram* Image() {
    CFVObject* made = nullptr;
    EXPECT_EQ(repository->Allocate(kFullDiagram, library, made, nullptr), 0);
    auto* image = dynamic_cast<CFVDiagram*>(made);
    if (image == nullptr) return nullptr;
    // Recorded before the open, so TearDown also releases an image whose Open failed; that is why
    // it asks IsOpen.
    images.push_back(image);
    EXPECT_EQ(image->Open(0), 0);
    return image;
  }
  static std::string Written(const host::ModelDescription& model) {
    std::ostringstream text;
    host::WriteModelDescription(model, text);
    return text.str();
  }
  static std::string Exported(CFVDiagram* diagram) {
    std::ostringstream text;
    host::WriteModel(diagram, text);
    return text.str();
  }

  // Also held in images, which does the releasing.
  CFVDiagram* stored = nullptr;
  std::vector<CFVDiagram*> images;
};

TEST_F(WindowPlayPg, TheShownDiagramReadsBackIdentical) {
  host::HostWindow window({});
  host::HostDiagramClient client;
  client.SetFVObject(stored);
  // The link is set in both directions: the client knows its diagram and the diagram its client.
  stored->SetClientObject(&client);
  ASSERT_EQ(client.Show(window.Handle(), 1, 0, 0), NRVRC_OK);
  EXPECT_EQ(Written(window.Model()), Exported(stored));
  CFVDiagram* image = Image();
  host::HostDiagramClient reader;
  reader.SetFVObject(image);
  // Fills the second image from what the window shows, so the script below compares the stored
  // diagram with the window's content.
  ASSERT_EQ(reader.RetrieveFromWindow(window.Handle(), 0), NRVRC_OK) << reader.Error();
  CFVUpdateScript script(stored);
  ASSERT_EQ(script.Build(stored, image, 0, 0, 0), NRVRC_OK);
  EXPECT_THAT(update_test::Describe(script), ::testing::IsEmpty());
}

TEST_F(WindowPlayPg, AScriptPlayedIntoTheWindowShowsItsPostImage) {
  host::HostWindow window({});
  host::HostDiagramClient client;
  client.SetFVObject(stored);
  stored->SetClientObject(&client);
  ASSERT_EQ(client.Show(window.Handle(), 1, 0, 0), NRVRC_OK);
  // Every entity renamed, every attribute given a definition, the first relationship deleted:
  // edits that keep the order of what is shown.
  CFVDiagram* edited = Image();
  // Collected first and edited afterwards, so no object is changed or dropped while the iterator
  // is still walking.
  std::vector<CFVObject*> entities, attributes, relationships;
  CFVIterator* iterator = edited->GetIterator(0x40);
  for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) {
    if (o->GetClass() == CFVRepository::m_nEntityClass) entities.push_back(o);
    if (o->GetClass() == CFVRepository::m_nAttributeClass) attributes.push_back(o);
    if (o->GetClass() == CFVRepository::m_nRelationshipClass) relationships.push_back(o);
  }
  delete iterator;
  // Without entities the renames would test nothing; relationships may be absent.
  ASSERT_FALSE(entities.empty());
  for (CFVObject* e : entities) e->SetName((std::string(e->GetName()) + " Renamed").c_str());
  for (CFVObject* a : attributes)
    a->SetTextProp(a->GetPropertyId("Definition"), NRV_DT_TEXTPTR, 0, (std::string(a->GetName()) + " means").c_str());
  if (!relationships.empty()) relationships.front()->DropFromContextChain();
  host::AttachWindowClients(window, edited);
  CFVUpdateScript script(stored);
  ASSERT_EQ(script.Build(stored, edited, 0, 0, 0), NRVRC_OK);
  // A lower bound: 3 entities and 10 attributes need at least 13 updates, and the deleted
  // relationship may add more.
  ASSERT_GE(update_test::Describe(script).size(), entities.size() + attributes.size());
  ASSERT_EQ(script.WindowExecute(window.Handle(), 0), NRVRC_OK);
  CFVUpdatePosition position = script.GetHeadPosition();
  // A cancelled update would be an edit that never reached the window.
  while (CFVUpdate* update = script.GetNext(position))
    EXPECT_FALSE(update->IsCancelled()) << update_test::Describe(update);
  EXPECT_EQ(Written(window.Model()), Exported(edited));
}

}  // namespace
