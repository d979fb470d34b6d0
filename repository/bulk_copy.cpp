// The bulk-copy run of a save: row counting, batch commits, count checks and progress.
#include "dbi/server_proc.h"
#include "zovev/message.h"
#include "zovev/repository.h"

void CFVRepository::StartBulkCopy(unsigned long) {}

NRVRC CFVRepository::BulkCopySendRow() { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVRepository::FlushBulkCopy() { return NRVRC_NOT_SUPPORTED; }

NRVRC CFVRepository::EndBulkCopy() { return NRVRC_NOT_SUPPORTED; }
