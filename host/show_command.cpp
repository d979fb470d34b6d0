// `norva show`.
#include "host/show_command.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dbi/server_proc.h"
#include "repository/sql_text.h"
#include "rowset/rtm.h"
#include "zovev/domain.h"
#include "zovev/iterator.h"
#include "zovev/library.h"
#include "zovev/message.h"
#include "zovev/object.h"
#include "zovev/physical_obj.h"
#include "zovev/repository.h"

namespace host {

namespace {

// The library's name reaches the query through the keyword callback as an SQL literal of its
// own quoting: the name never becomes SQL text, and a name that looks like a number or like a
// quoted literal is still compared as the text it is.
const std::string* g_libraryLiteral = nullptr;
bool g_literalTooLong = false;

int AnswerLibraryName(uint32_t, const char* keyword, char* buffer, int size) {
  if (g_libraryLiteral == nullptr || std::string(keyword) != "%Library_Name" || size <= 0) return 0;
  // A literal cut short would name another library: the query is cancelled instead.
  if (g_libraryLiteral->size() >= static_cast<size_t>(size)) {
    g_literalTooLong = true;
    return 0;
  }
  g_libraryLiteral->copy(buffer, g_libraryLiteral->size());
  buffer[g_libraryLiteral->size()] = '\0';
  return 1;
}

constexpr const char* kFindLibrary =
    "SELECT o.\"Object_Id\" FROM \"nrv_Object\" o "
    "WHERE o.\"Class_Id\" = %Library_Class AND o.\"Object_Name\" = %Library_Name AND o.\"Is_Snapshot\" = 0 "
    "ORDER BY o.\"Object_Id\"";

int Fail(std::ostream& err, const std::string& what, NRVRC rc) {
  err << "norva show: " << what << " failed with code " << rc << '\n';
  return 1;
}

std::string Indent(int depth) { return std::string(2 * static_cast<size_t>(depth), ' '); }

void PrintProperties(CFVObject* object, int depth, std::ostream& out) {
  CFVRepository* repository = CFVObject::m_pCurrentRepository;
  for (int i = 0; i < object->GetPhysicalPropCount(); ++i) {
    const uint16_t id = object->GetPhysicalPropId(i);
    const char* name = repository != nullptr ? repository->GetPhysicalPropName(id) : nullptr;
    std::string values;
    object->GetPhysicalPropString(i, values);
    out << Indent(depth) << "physical " << (name != nullptr ? name : "?") << " = " << values << '\n';
  }
  for (int i = 0; i < object->GetTextPropIdArraySize(); ++i) {
    const char* name = CFVObject::GetPropertyName(object->GetTextPropIdArray(i));
    if (name == nullptr || *name == '\0') continue;
    std::string preview;
    object->DisplayTextProp(name, preview);
    out << Indent(depth) << "text " << name << ": " << preview << '\n';
  }
}

void PrintObject(CFVObject* object, int depth, std::ostream& out) {
  out << Indent(depth) << object->GetClassName() << ' ' << object->GetName() << " id " << object->GetId()
      << " version " << object->GetVersion();
  if (auto* library = dynamic_cast<CFVLibrary*>(object)) out << " DBMS " << library->GetDBMSId();
  if (auto* domain = dynamic_cast<CFVDomain*>(object)) {
    out << " parent " << (domain->GetParent() != nullptr ? domain->GetParent()->GetName() : "-") << " type "
        << domain->GetDomainType();
    int inherited = 0;
    out << " data type " << domain->GetDataType(&inherited) << " length " << domain->GetDataLength(&inherited)
        << " precision " << domain->GetPrecision(&inherited) << " nulls " << domain->AreNullsAllowed(&inherited);
    const char* field = domain->GetFieldName();
    if (field != nullptr && *field != '\0') out << " field " << field;
    const char* override = domain->GetDataTypeOverride();
    if (override != nullptr && *override != '\0') out << " override " << override;
  }
  if (auto* physical = dynamic_cast<CFVPhysicalObj*>(object)) {
    CFVRepository* repository = CFVObject::m_pCurrentRepository;
    const char* type = repository != nullptr ? repository->GetPhysicalObjTypeName(physical->GetType()) : nullptr;
    out << " type " << (type != nullptr ? type : "?") << " system " << physical->GetSysId();
  }
  out << '\n';
  PrintProperties(object, depth + 1, out);
}

}  // namespace

int RunShow(const ShowOptions& options, std::ostream& out, std::ostream& err, bool interactive) {
  return RunOnOpenRepository("show", options.repository, out, err, interactive, [&](CFVRepository& repository) {
    int16_t found = 0;
    const std::string literal = SqlQuoteLiteral(options.library.c_str());
    g_libraryLiteral = &literal;
    g_literalTooLong = false;
    NRVRC rc = CFVObject::ServerExecuteQuery("Find Library", kFindLibrary, &found, 1, 0, &repository,
                                             AnswerLibraryName, nullptr, nullptr);
    g_libraryLiteral = nullptr;
    const RTM_HANDLE table = static_cast<RTM_HANDLE>(found);
    uint32_t id = 0;
    if (rc == NRVRC_OK && table != 0) {
      const RTM_ROW row = RtmGetRow(table, 0);
      const int at = RtmGetColumnIndex(table, "Object_Id");
      if (row != 0 && at >= 0) id = static_cast<uint32_t>(RtmGetValue(at, row).lValue);
    }
    if (table != 0) RtmDeleteTable(table);
    if (g_literalTooLong) {
      err << "norva show: the library name " << options.library << " is too long\n";
      return 1;
    }
    // A result without rows: no library has the name.
    if (rc != NRVRC_OK && rc != NRV_DBI_NO_ROWS) return Fail(err, "finding the library " + options.library, rc);
    if (id == 0) {
      err << "norva show: the repository has no library " << options.library << '\n';
      return 1;
    }

    CFVObject* made = nullptr;
    rc = repository.Allocate(id, &repository, made, nullptr);
    auto* library = dynamic_cast<CFVLibrary*>(made);
    if (rc != NRVRC_OK || library == nullptr) {
      if (made != nullptr) made->DropFromContextChain();
      return Fail(err, "allocating the library " + options.library, rc);
    }

    if (options.timing) repository.SetTiming(1);
    const uint32_t firstSerial = CMessage::GetNextSerial();
    rc = library->Open(0);
    repository.SetTiming(0);
    int answer = 0;
    if (rc != NRVRC_OK) {
      answer = Fail(err, "opening the library " + options.library, rc);
    } else {
      PrintObject(library, 0, out);
      // Members in the library's walk, each class group by id, so that the output is stable.
      std::vector<CFVObject*> members;
      if (CFVIterator* iterator = library->GetIterator(0)) {
        for (CFVObject* o = iterator->GetFirst(0); o != nullptr; o = iterator->GetNext()) members.push_back(o);
        delete iterator;
      }
      std::stable_sort(members.begin(), members.end(), [](CFVObject* a, CFVObject* b) {
        return a->GetClass() != b->GetClass() ? a->GetClass() < b->GetClass() : a->GetId() < b->GetId();
      });
      for (CFVObject* member : members) PrintObject(member, 1, out);
    }
    if (options.timing) {
      std::vector<CMessage*> laps;
      for (CMessage* m : CMessage::m_EventLog)
        if (m != nullptr && m->GetSerial() >= firstSerial && std::string(m->GetMessageText()).find(" secs") != std::string::npos)
          laps.push_back(m);
      std::sort(laps.begin(), laps.end(), [](CMessage* a, CMessage* b) { return a->GetSerial() < b->GetSerial(); });
      for (CMessage* m : laps) out << "timing " << m->GetMessageText() << '\n';
    }
    const NRVRC closed = library->Close(0);
    // The repository's chain holds the library made for it.
    if (library->GetContext() != nullptr)
      library->DropFromContextChain();
    else
      library->Drop();
    if (answer == 0 && closed != NRVRC_OK) answer = Fail(err, "closing the library " + options.library, closed);
    return answer;
  });
}

}  // namespace host
