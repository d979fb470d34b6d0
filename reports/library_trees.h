// The "Library Trees" report: the repository's libraries, diagrams, their archives and child
// diagrams as a tree, the repository first and then each object directly after its parent
// (depth-first), with its level, its parent's row number, whether it has accesses and which
// session holds a lock on it.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "rowset/rtm.h"
#include "zovev/object.h"

class CFVRepository;

// The number of columns of a "Library Trees" row set.
inline constexpr int kLibraryTreesColumns = 20;

// The state of one build, zeroed at the start and freed at the end.
struct LIBRARY_TREES_WORKAREA {
  // The object whose macro-relationship names are looked up: the repository, or the object
  // given to a rebuild.
  CFVObject* object = nullptr;
  // Where class names come from (the object's repository, else the current one).
  CFVRepository* repository = nullptr;
  RTM_HANDLE input = 0;
  RTM_HANDLE result = 0;
  RTM_HANDLE accesses = 0;

  // The input's column positions (-1 when it has none).
  int inId = -1, inName = -1, inClassId = -1, inParentId = -1, inContainerId = -1, inType = -1,
      inEntityCount = -1, inObjectCount = -1, inCreated = -1, inCreatedBy = -1, inUpdated = -1,
      inUpdatedBy = -1, inDescription = -1, inAutoArchive = -1, inIsArchive = -1, inIsTemplate = -1;
  // A rebuild reads these from its input; a build from the server makes them.
  int inAccesses = -1, inLockedBy = -1, inClass = -1;
  // The result's columns, in the order of the row set.
  int out[kLibraryTreesColumns] = {};
  bool hasAutoArchive = false;
  bool hasIsTemplate = false;
  // The accesses row set's column positions.
  int accObjectId = -1, accSessionId = -1, accLockTypeId = -1;

  // The input's rows in input order, with the positions of the rows that may hang from an id:
  // by parent id (non-library rows with a parent) and by container id (rows without a parent),
  // each list in input order. Built once, before the walk.
  std::vector<RTM_ROW> rows;
  std::unordered_map<int64_t, std::vector<uint32_t>> byParent;
  std::unordered_map<int64_t, std::vector<uint32_t>> byContainer;
  // Whether each input row is listed already: a row is listed at most once.
  std::vector<bool> listed;
  // The first input row a walk may take (1 in a rebuild, whose first row is the root).
  uint32_t firstCandidate = 0;
  // Per object id of the accesses row set: that it has accesses, and the first accesses row
  // with a lock (0 for none).
  std::unordered_map<int64_t, RTM_ROW> accessLock;
  // The names looked up so far, by id.
  std::unordered_map<int64_t, std::string> classNames;
  std::unordered_map<int64_t, std::string> relationshipNames;
};

// The handler of the built-in report "Library Trees": runs the row's named query ("Repository
// Map To Diagrams") and "Repository Get Accesses" on the repository and builds the tree from
// their rows. The object argument, the callbacks and the context are not used. On success the
// result's handle goes to *result and the answer is 0; on failure *result is 0 and the answer is
// the failing query's code.
NRVRC LibraryTreesRetrieve(int index, unsigned long objectArgument, CFVRepository* repository,
                           int16_t* result, NRV_KEYWORD_CALLBACK keywordCallback,
                           NRV_ROW_CALLBACK rowCallback, void* context);

// Builds a new "Library Trees" row set from one that has the layout of one (its first row the
// root); its "Container" serves as both the parent id and the container id. The input is not
// changed. Always answers 0; *result is the new row set (empty when the input has no rows).
NRVRC LibraryTreesUpdate(unsigned long objectHandle, short input, short* result);

// Adds below the result row parentRow every input row that hangs from it, each directly followed
// by what hangs from it in turn (depth-first, input order among siblings). fromServer tells a
// build from the server's rows (type ids, accesses row set) from a rebuild (texts copied).
void LibraryTreesAddChildren(RTM_ROW parentRow, LIBRARY_TREES_WORKAREA* workArea, int fromServer);
