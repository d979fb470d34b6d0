// The system-table cache file: a copy of the repository's static lists in the configuration
// directory, used while its time stamp equals the server's.
//
// Layout, little-endian: the magic "JXTR", the time stamp (signed 32-bit seconds), the
// repository's name (16-bit length and its bytes), then the 23 row sets in the row-set library's
// file form. Several repositories can share a file name (long names are cut to 7 characters and
// "~"); the recorded name keeps a file of one from ever loading into another.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/config.h"
#include "repository/system_list_names.h"
#include "zovev/message.h"
#include "zovev/repository.h"

namespace {

const char kMagic[4] = {'J', 'X', 'T', 'R'};

// The four lists the load does without; the file holds an empty row set in their place.
bool IsOptionalPosition(int position) {
  return position == 7 || position == 8 || position == 12 || position == 13;
}

const char* ListNameAt(int position) {
  return zovev_repository::kSystemListFileOrder[position - 1];
}

bool WriteU32(std::FILE* file, uint32_t value) {
  unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16),
                            static_cast<unsigned char>(value >> 24)};
  return std::fwrite(bytes, 1, 4, file) == 4;
}

bool ReadU32(std::FILE* file, uint32_t& value) {
  unsigned char bytes[4];
  if (std::fread(bytes, 1, 4, file) != 4) return false;
  value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return true;
}

// The repository's name as a file name: characters other than letters, digits, '_', '$' and
// '-' become '_', so that no name reaches outside the configuration directory.
std::string FileSafeName(const char* name) {
  std::string safe = name != nullptr ? name : "";
  for (char& c : safe) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                 u == '_' || u == '$' || u == '-';
    if (!plain) c = '_';
  }
  return safe;
}

// The file being written, beside the one it replaces; the process id keeps two writers apart.
std::string TemporaryName(const std::string& name) {
  return name + ".tmp" + std::to_string(static_cast<long>(getpid()));
}

// The columns of each list as the server's list query gives them, by file position; the first
// `required` of them are the keys the lookups read and must be there. A file's list may hold
// fewer of the others (a host's or an older server's lists), but no column the server's list
// lacks and none of another type: the lookups read each cell as the type named here, so a name
// column typed as a date or an id typed as a text would be read as what it is not.
struct ListColumn {
  const char* name;
  int type;
};
struct ListShape {
  int required;
  std::vector<ListColumn> columns;
};

const ListShape* ShapeAt(int position) {
  auto idName = [](const char* id, const char* name) {
    return ListShape{2, {{id, RTM_SHORT}, {name, RTM_STRING}}};
  };
  static const ListShape kShapes[23] = {
      idName("Class_Id", "Class_Name"),
      {2,
       {{"TargetClassId", RTM_SHORT}, {"ContextClassId", RTM_SHORT}, {"Action_Id", RTM_SHORT},
        {"PermissionTypeName", RTM_STRING}, {"ActionName", RTM_STRING},
        {"ContextClassName", RTM_STRING}, {"TargetClassName", RTM_STRING}}},
      {2,
       {{"Property_Id", RTM_SHORT}, {"Property_Name", RTM_STRING}, {"Class_Id", RTM_SHORT},
        {"Is_Text", RTM_SHORT}}},
      {2,
       {{"Physical_Property_Id", RTM_SHORT}, {"Physical_Property_Name", RTM_STRING},
        {"System_Id", RTM_SHORT}, {"Is_Number", RTM_SHORT}, {"Is_String", RTM_SHORT},
        {"Is_Object", RTM_SHORT}, {"Value_Object_Class_Id", RTM_SHORT}}},
      {2, {{"Feature_Id", RTM_SHORT}, {"Feature_Name", RTM_STRING}, {"Is_Required", RTM_SHORT}}},
      {2,
       {{"Property_Id", RTM_SHORT}, {"Feature_Id", RTM_SHORT}, {"String_Value", RTM_STRING},
        {"Int_Value", RTM_LONG}}},
      idName("DataType_Id", "DataType_Name"),
      {2, {{"DataType_Id", RTM_SHORT}, {"DataType_Name", RTM_STRING}, {"DBMS_Id", RTM_SHORT}}},
      idName("Physical_Object_Type_Id", "Physical_Object_Type_Name"),
      idName("Macro_Relationship_Id", "Macro_Relationship_Name"),
      idName("Event_Id", "Event_Name"),
      idName("DBMS_Id", "DBMS_Name"),
      idName("Client_Id", "Client_Name"),
      idName("Lock_Type_Id", "Lock_Type_Name"),
      idName("Relationship_Type_Id", "Relationship_Type_Name"),
      idName("Att_Group_Type_Id", "Att_Group_Type_Name"),
      idName("Index_Type_Id", "Index_Type_Name"),
      {0, {}},  // fonts and colours are read past, never used
      {0, {}},
      idName("RI_Rule_Id", "RI_Rule_Name"),
      idName("Action_Id", "Action_Name"),
      {2, {{"Action_Id", RTM_SHORT}, {"Meta_Action_Id", RTM_SHORT}}},
      idName("Merge_Option_Id", "Merge_Option_Name"),
  };
  return position >= 1 && position <= 23 ? &kShapes[position - 1] : nullptr;
}

// Whether a list read from the file has the columns the server's list has (see ListShape).
bool HasServerShape(int position, RTM_HANDLE table) {
  if (position == 18 || position == 19) return true;
  const int count = RtmGetColumnCount(table);
  // The empty row set that stands for an optional list the server did not give.
  if (count == 0 && RtmGetRowCount(table) == 0 && IsOptionalPosition(position)) return true;
  const ListShape* shape = ShapeAt(position);
  if (shape == nullptr) return false;
  for (int c = 0; c < count; ++c) {
    const char* name = RtmGetColumnName(table, c);
    bool known = false;
    for (const ListColumn& column : shape->columns) {
      if (name == nullptr || std::strcmp(column.name, name) != 0) continue;
      known = RtmGetColumnType(table, c) == column.type;
      break;
    }
    if (!known) return false;
  }
  for (int k = 0; k < shape->required; ++k)
    if (RtmGetColumnIndex(table, shape->columns[static_cast<size_t>(k)].name) < 0) return false;
  return true;
}

// The mode an existing file at path has, or -1 when there is none. A file that its owner made
// read-only, or that this process may not write, is answered as 0: it is not to be replaced.
int ExistingMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0) return 0;
  return static_cast<int>(st.st_mode & 07777);
}

void ReportFileError(const char* format, int32_t number, const std::string& fileName) {
  CMessage* message = new CMessage(format, number, 16, fileName.c_str());
  message->Display(0);
  message->Log();
}

}  // namespace

int32_t CFVRepository::CacheStamp(const NRV_TM& stamp) {
  // An all-zero time (no answer from the server) is no time at all.
  if (stamp.tm_mday == 0) return 0;
  int64_t seconds = platform::MakeTime(stamp);
  if (seconds <= 0 || seconds > INT32_MAX) return 0;
  return static_cast<int32_t>(seconds);
}

int CFVRepository::GetSystemTableFileName(std::string& name) {
  std::string base = FileSafeName(GetName());
  if (base.size() > 8) base = base.substr(0, 7) + "~";
  base += ".fst";
  std::string directory = platform::ConfigDirectory();
  if (directory.empty()) {
    name = base;
  } else {
    name = directory;
    if (name.back() != '/') name += '/';
    name += base;
  }
  return 1;
}

int CFVRepository::OpenSystemTableFile(std::FILE*& file, std::string& name, NRV_TM& stamp) {
  file = nullptr;
  int32_t seconds = CacheStamp(stamp);
  GetSystemTableFileName(name);
  // Without a server stamp no file can be known to be current.
  if (seconds == 0) return 0;
  file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return 0;
  char magic[4];
  uint32_t stored = 0;
  unsigned char lengthBytes[2];
  bool good = std::fread(magic, 1, 4, file) == 4 && std::memcmp(magic, kMagic, 4) == 0 &&
              ReadU32(file, stored) && static_cast<int32_t>(stored) == seconds &&
              std::fread(lengthBytes, 1, 2, file) == 2;
  if (good) {
    size_t length = static_cast<size_t>(lengthBytes[0]) | (static_cast<size_t>(lengthBytes[1]) << 8);
    const char* own = GetName();
    std::string recorded(length, '\0');
    good = length == std::strlen(own) &&
           (length == 0 || std::fread(recorded.data(), 1, length, file) == length) &&
           recorded == own;
  }
  if (!good) {
    std::fclose(file);
    file = nullptr;
    return 0;
  }
  return 1;
}

int CFVRepository::CreateSystemTableFile(std::FILE*& file, std::string& name, NRV_TM& stamp) {
  // The head goes to name (built here when empty) with ".tmp" and the process id added; the caller renames the
  // finished file into place, so a reader never sees half a file.
  file = nullptr;
  if (name.empty()) GetSystemTableFileName(name);
  int32_t seconds = CacheStamp(stamp);
  if (seconds == 0) return 0;
  // A file its owner made read-only stays as it is; a replaced file keeps its mode.
  const int mode = ExistingMode(name);
  if (mode == 0) return 0;
  std::string temporary = TemporaryName(name);
  // Created anew (never through a file or link left at that name), then given the old mode.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  if ((mode > 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) ||
      (file = ::fdopen(fd, "wb")) == nullptr) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return 0;
  }
  const char* own = GetName();
  size_t length = std::strlen(own);
  unsigned char lengthBytes[2] = {static_cast<unsigned char>(length),
                                  static_cast<unsigned char>(length >> 8)};
  bool good = std::fwrite(kMagic, 1, 4, file) == 4 &&
              WriteU32(file, static_cast<uint32_t>(seconds)) &&
              std::fwrite(lengthBytes, 1, 2, file) == 2 &&
              std::fwrite(own, 1, length, file) == length;
  if (!good) {
    std::fclose(file);
    file = nullptr;
    std::remove(temporary.c_str());
    return 0;
  }
  return 1;
}

NRVRC CFVRepository::LoadSystemTablesFromFile(NRV_TM& stamp) {
  std::FILE* file = nullptr;
  std::string name;
  if (!OpenSystemTableFile(file, name, stamp)) return 64;

  // Everything is read first and taken over only when the whole file is sound.
  RTM_HANDLE read[24] = {};
  int position = 1;
  for (; position <= 23; ++position)
    if (!RtmReadTable(file, &read[position], 0, nullptr, nullptr)) break;
  bool complete = position > 23 && std::fgetc(file) == EOF;
  // Sound row sets that are not the server's lists are no cache of them: the load goes to the
  // server and writes the file again.
  for (int p = 1; complete && p <= 23; ++p) complete = HasServerShape(p, read[p]);
  bool fileError = std::ferror(file) != 0;
  std::fclose(file);

  if (!complete) {
    for (RTM_HANDLE& table : read)
      if (table != 0) RtmDeleteTable(table);
    if (fileError) ReportFileError("Error reading system tables from %s", 67, name);
    return 67;
  }
  for (position = 1; position <= 23; ++position) {
    RTM_HANDLE table = read[position];
    // Fonts and colours always come from the server; an empty optional list stands for none.
    if (position == 18 || position == 19 ||
        (IsOptionalPosition(position) && RtmGetRowCount(table) == 0)) {
      RtmDeleteTable(table);
      continue;
    }
    RTM_HANDLE* slot = FileTableSlot(position);
    if (*slot != 0 && *slot != table) RtmDeleteTable(*slot);
    *slot = table;
  }
  return NRVRC_OK;
}

NRVRC CFVRepository::SaveSystemTablesToFile(NRV_TM& stamp) {
  std::FILE* file = nullptr;
  std::string name;
  if (!CreateSystemTableFile(file, name, stamp)) return 64;
  std::string temporary = TemporaryName(name);
  bool written = true;
  for (int position = 1; position <= 23 && written; ++position) {
    RTM_HANDLE table = *FileTableSlot(position);
    if (table != 0) {
      written = RtmWriteTable(file, table, 0, -1, -1, 0, 0) != 0;
    } else if (IsOptionalPosition(position)) {
      // A list the server did not give: an empty row set keeps the file's order.
      RTM_HANDLE empty = RtmCreateTable(ListNameAt(position), 0, 0);
      written = empty != 0 && RtmWriteTable(file, empty, 0, -1, -1, 0, 0) != 0;
      if (empty != 0) RtmDeleteTable(empty);
    } else {
      written = false;
    }
  }
  // On disk before the rename, so that a crash leaves the old file or the whole new one.
  bool fileError = std::ferror(file) != 0 || std::fflush(file) != 0 || ::fsync(fileno(file)) != 0;
  if (std::fclose(file) != 0) fileError = true;
  if (!written || fileError) {
    std::remove(temporary.c_str());
    if (fileError) ReportFileError("Error writint system tables to %s", 68, name);
    return 68;
  }
  if (std::rename(temporary.c_str(), name.c_str()) != 0) {
    std::remove(temporary.c_str());
    ReportFileError("Error writint system tables to %s", 68, name);
    return 68;
  }
  return NRVRC_OK;
}
