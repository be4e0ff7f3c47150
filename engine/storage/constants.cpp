/*
 * Holds the program-wide lock retry settings, built on first use.
 */
#include "storage/constants.h"

namespace voltari {

LockRetrySettings& lockRetrySettings() {
    static LockRetrySettings settings;
    return settings;
}

}  // namespace voltari
