#pragma once
// Errors of the vault that callers recognise by identity (through any wrapping).

#include "base/error.h"

namespace brindlemoor::storage {

// A single-row read found no row: "no rows in result set". Distinct from the store's own
// messages such as "entry not found".
const base::Error& ErrNoRows();

// The caller's context was cancelled before or while the operation ran: "context canceled".
const base::Error& ErrCanceled();

}  // namespace brindlemoor::storage
