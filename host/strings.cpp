// The numbered texts of the host.
#include "host/strings.h"

namespace host {

const platform::StringTable& HostStrings() {
  static const platform::StringTable table = {
      // Server initialisation: installing, install checks, version check.
      {24009, "Installing the repository administration objects on server %s"},
      {24011, "The repository administration objects are not installed in the master database."},
      {24013, "The master database %s on server %s does not hold a repository installation."},
      {24307, "No master database was given and the server does not hold a repository installation."},
      {24309, "This client is not compatible with the repository installation on the server."},
      // Installing, upgrading and removing a repository: the repository name.
      {24017, "Creating repository %s"},
      {24018, "Creating the settings of repository %s"},
      {24019, "Creating the tables of repository %s"},
      {24020, "Creating the stored procedures of repository %s"},
      {24021, "Loading the queries of repository %s"},
      {24025, "Removing repository %s from the master database"},
      {24027, "Removing repository %s"},
      // Descriptions of the server-log reports: a property and its number or text, a feature
      // (with a property) and its text, a physical property and its number or text.
      {24023, "%s set to %d"},
      {24024, "%s set to '%s'"},
      {24026, "Feature %s set to '%s'"},
      {24028, "Feature %s: %s set to '%s'"},
      {24029, "Physical property %s set to %d"},
      {24030, "Physical property %s set to '%s'"},
      {24031, "Physical property %s cleared"},
      // Writes the server refused the user: the class name and the object's name.
      {24015, "You are not allowed to create %s %s."},
      {24016, "You are not allowed to delete %s %s."},
      {24022, "You are not allowed to rename %s %s."},
      {24107, "You are not allowed to change the properties of %s %s."},
      // Refresh and review of a diagram: the review titles, the notices (the diagram's class name
      // and name) and the question whether to shorten the rows of a large script.
      {24099, "Changes stored by other users"},
      {24100, "Unsaved changes"},
      // Saving a diagram or library: the titles of a merge's review.
      {24101, "Changes to merge"},
      {24106, "Changes of a two-way merge"},
      {24108, "Other users have stored no change of %s %s that the window would show."},
      {24111, "%s %s has no unsaved changes."},
      {25200, "There are many changes. Show only the changes in conflict?"},
      {25201, "There are many changes. Show only the top-level changes?"},
      // Comparing two stored diagrams: each load (the object's class name and name, then its
      // container's, or empty texts), the comparisons (the first diagram's class name and name,
      // the second's name), the notice when nothing differs, and the title of the reviews.
      {24034, "Loading %s %s %s %s"},
      {24035, "Comparing %s %s with %s"},
      {24036, "Comparing the library of %s %s"},
      {24037, "%s %s and %s have no differences."},
      {24104, "Differences between the diagrams"},
      // Reviews whose choices cannot be applied.
      {24308, "The changes are shown for review only; choices made in the review are not applied."},
      {24039, "%s %s is open, so the comparison is shown for review only and cannot be applied."},
      {24040, "%s %s is a snapshot, so the comparison is shown for review only and cannot be applied."},
      {24041, "%s %s is locked by %s, so the comparison is shown for review only and cannot be applied."},
      // Running a script on the server: an object another user holds, another active script.
      {24032, "%s is locked by %s and cannot be changed."},
      {24033, "The script %s is active on repository %s. Run this script as well?"},
      // Bulk copy of a save: a row the server refused; the rows it committed against those sent.
      {33800, "The server refused a row of the bulk copy."},
      {33801, "The server reports %d rows written where %d were sent."},
      // A snapshot of a library (33802) or a diagram (33805) that is not open on the server: its name.
      {33802, "Library %s is not open on the server, so no snapshot of it can be taken."},
      // A first save as a whole whose table would not open or whose column would not bind: the
      // library's or the diagram's name.
      {33803, "Library %s could not be saved: a repository table could not be opened for bulk copy."},
      {33804, "Library %s could not be saved: a column of a repository table could not be bound for bulk copy."},
      {33805, "Diagram %s is not open on the server, so no snapshot of it can be taken."},
      {33806, "Diagram %s could not be saved: a repository table could not be opened for bulk copy."},
      {33807, "Diagram %s could not be saved: a column of a repository table could not be bound for bulk copy."},
      // The reports: the detail-line mark, the change-control columns and status texts, the
      // security report's columns and its granted mark, the library-manager and merge columns.
      {24042, "Detail"},
      {24043, "Action"},
      {24044, "Object Class"},
      {24045, "Object Name"},
      {24046, "Property"},
      {24047, "New Value"},
      {24048, "Current Value"},
      {24049, "Original Value"},
      {24050, "Owner Class"},
      {24051, "Owner Name"},
      {24052, "Detail"},
      {24053, "Change"},
      {24054, "Conflicting Action"},
      {24055, "Conflicting Object Class"},
      {24056, "Conflicting Object Name"},
      {24057, "Conflicting Property"},
      {24058, "Conflicting Owner Class"},
      {24059, "Conflicting Owner Name"},
      {24060, "Conflicting Detail"},
      {24061, "Conflicting Change"},
      {24062, "Conflicting Status"},
      {24063, "Status"},
      {24064, "Cancelled"},
      {24065, "Not permitted"},
      {24066, "Updated By"},
      {24067, "Created By"},
      {24068, "Updated"},
      {24069, "Created"},
      {24070, "Yes"},
      {24071, "User"},
      {24072, "Object Class"},
      {24073, "Object Name"},
      {24074, "Profile"},
      {24075, "Profile Description"},
      {24076, "Permission"},
      {24077, "Granted"},
      {24078, "Object Class"},
      {24079, "Object Name"},
      {24080, "Owner Class"},
      {24081, "Owner Name"},
      {24082, "Description"},
      {24083, "Updated By"},
      {24084, "Updated"},
      {24085, "Created By"},
      {24086, "Created"},
      {24090, "Object Class"},
      {24091, "Object Name"},
      {24092, "Owner Class"},
      {24093, "Owner Name"},
      {24094, "Merge Option"},
      {24095, "Matched Class"},
      {24096, "Matched Name"},
      {24097, "Matched Owner Class"},
      {24098, "Matched Owner Name"},
  };
  return table;
}

void RegisterHostStrings() { platform::SetHostStringTable(HostStrings()); }

}  // namespace host
