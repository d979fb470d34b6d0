// Review mode: the change lines that server writers add instead of writing while a script is
// rendered for review. The lines are kept by the update scripts; until they exist there is no
// display list to add to, and the update is released.
#include <cstdarg>

#include "zovev/object.h"

void CFVObject::AddToScript(CFVUpdate* update, NRVUPDATE, const char*, ...) { (void)update; }

void CFVObject::AddToScript(CFVUpdate* update, NRVUPDATE, int, const char*, ...) { (void)update; }
