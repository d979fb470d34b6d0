// CFVClientObject: the link between a repository object and the host's window that shows it.
//
// The library mirrors in the window what it does to the object (create, delete, set a property,
// a feature or a physical property, add or remove a member) and reads the window's state back
// through these operations. The host subclasses the class; the defaults do nothing and answer 0,
// or refuse with a message where the library cannot do the work itself.
#pragma once
#include <cstdint>

#include "zovev/types.h"

// An event the library passes to the host's client objects.
using NRVEVENT = int32_t;

// The window did not apply the change; the library's drives take it as success where they say so.
inline constexpr NRVRC NRVRC_WINDOW_NOT_APPLIED = 79;

class CFVClientObject {
 public:
  CFVClientObject() = default;
  CFVClientObject(const CFVClientObject&) = delete;
  CFVClientObject& operator=(const CFVClientObject&) = delete;

  // ---- Operations, in their fixed order ----
  virtual ~CFVClientObject() = default;                                                    // 0
  virtual NRVRC WindowSetTextUdps(NRV_WINDOW window, const char* name);                     // 1
  virtual NRVRC RetrieveUdpsFromWindow(NRV_WINDOW window);                                  // 2
  virtual NRVRC SetPhysicalProps(int16_t table);                                            // 3
  virtual NRVRC WindowRefresh(NRV_WINDOW window, int, int, int, int);                       // 4
  // Creates the object in the window, then writes its physical properties (also when the
  // window did not apply the create).
  virtual NRVRC WindowCreateFromDBMS(NRV_WINDOW window);                                    // 5
  virtual NRVRC WindowDeleteFromDBMS(NRV_WINDOW window);                                    // 6
  virtual NRVRC RetrievePhysicalPropsFromWindow(NRV_WINDOW window, int32_t, int);           // 7
  virtual NRVRC WindowCreate(NRV_WINDOW window);                                            // 8
  virtual NRVRC PostWindowCreate(NRV_WINDOW window);                                        // 9
  virtual NRVRC WindowSetObjectId(NRV_WINDOW window);                                       // 10
  virtual NRVRC WindowSetProperty(NRV_WINDOW window, CFVObject* object, const char* name, int);  // 11
  virtual void* WindowGetUdpHandle(NRV_WINDOW window, int);                                 // 12
  // Leaves the object (and its image) without a client handle.
  virtual NRVRC WindowDelete(NRV_WINDOW window);                                            // 13
  virtual NRVRC WindowAddMember(NRV_WINDOW window, CFVObject* member);                      // 14
  virtual NRVRC WindowRemoveMember(NRV_WINDOW window, CFVObject* member);                   // 15
  virtual NRVRC WindowSetFeature(NRV_WINDOW window, int featureIndex);                      // 16
  virtual NRVRC WindowClearFeature(NRV_WINDOW window, int featureIndex);                    // 17
  virtual NRVRC WindowRetrieveStoredDisplay(NRV_WINDOW window, int32_t, CFVStoredDisplay* display);  // 18
  virtual NRVRC WindowSetPhysicalProp(NRV_WINDOW window, uint16_t property, int index, int valueIndex);  // 19
  virtual NRVRC WindowClearPhysicalProp(NRV_WINDOW window, uint16_t property, int);         // 20
  virtual NRVRC WindowModifySASD(NRV_WINDOW window, int, int& changed, int);                // 21
  virtual NRVRC WindowRetrieveSASD(NRV_WINDOW window, CFVSubjectArea* subjectArea);         // 22
  virtual void WindowGetSASDHandles(NRV_WINDOW window, int, int32_t&, int16_t&);            // 23
  virtual void WindowGetDisplayFeatures(NRV_WINDOW window);                                 // 24
  virtual NRVRC RetrieveFromWindow(NRV_WINDOW window, int);                                 // 25
  virtual NRVRC Show(NRV_WINDOW window, int, int, int);                                     // 26
  virtual NRVRC LoadIntoWindow(NRV_WINDOW window, uint16_t, int, int);                      // 27
  virtual int32_t GetNrvRelId();                                                            // 28
  virtual void WindowSetEmpty(NRV_WINDOW window, int);                                      // 29
  virtual void SetObjectIdsInWindow();                                                      // 30
  virtual NRVRC RetrieveSubjectAreaByName(NRV_WINDOW window, const char* name, CFVSubjectArea*& out);  // 31
  virtual void LoadSubObjects();                                                            // 32
  virtual int32_t HandleNrvEvent(NRVEVENT event, void*, void*, uint16_t, uint32_t, void*);  // 33

  // The object served; null until the host sets it (the host also sets the object's side).
  CFVObject* GetFVObject() const { return m_pFVObject; }
  void SetFVObject(CFVObject* object) { m_pFVObject = object; }

 private:
  CFVObject* m_pFVObject = nullptr;
};
