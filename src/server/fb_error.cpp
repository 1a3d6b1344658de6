/*
 * Builds FbError from a message with an optional list of GDS codes, or from a single code, and
 * looks up whether a code is anywhere in that list.
 */
#include "server/fb_error.h"

#include <algorithm>

namespace marlo {

FbError::FbError(const std::string& message, std::vector<long> codes)
    : std::runtime_error(message), codes_(std::move(codes)) {}

FbError::FbError(long code, const std::string& message) : std::runtime_error(message), codes_{code} {}

bool FbError::HasCode(long code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

}  // namespace marlo
