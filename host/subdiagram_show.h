// `norva show REPO LIBRARY DIAGRAM --subject-area S`: the diagram seen through one of its subject
// areas.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

class CFVLibrary;
class CFVRepository;

namespace host {

// Finds the subject area of the name among the diagram's, allocates the diagram as a sub-diagram
// through it, opens it and prints the library and the sub-diagram as `norva show` prints them,
// then one line per entity with the marks its open gave it:
//   sub-diagram of subject area 'NAME' ID
//     entity 'NAME' ID included|upstream|downstream ...
// Closes and releases what it opened. Exit code 0, or 1 after the failing step went to err.
int ShowSubDiagram(CFVRepository& repository, CFVLibrary* library, uint32_t diagramId, const std::string& diagramName,
                   const std::string& subjectArea, std::ostream& out, std::ostream& err);

}  // namespace host
