// The entity's operations on its attribute groups.
#include "zovev/att_group.h"
#include "zovev/attribute.h"
#include "zovev/entity.h"

CFVAttGroup* CFVEntity::FindAttGroup(const char*, const char*) { return nullptr; }

CFVAttGroup* CFVEntity::GetAttGroup(const char*, const char*) { return nullptr; }

uint16_t CFVEntity::FindNextAttGroupId(const char*) { return 1; }

int CFVEntity::AttGrpIsValid(const char*) { return 1; }
