/*
 * Each function builds its sentinel on the first call and returns that same object from then on.
 */
#include "storage/errors.h"

namespace brindlemoor::storage {

const base::Error& ErrNoRows() {
  static const base::Error err = base::Error::sentinel("no rows in result set");
  return err;
}

const base::Error& ErrCanceled() {
  static const base::Error err = base::Error::sentinel("context canceled");
  return err;
}

}  // namespace brindlemoor::storage
