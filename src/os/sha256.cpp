#include "os/sha256.h"

namespace quelm::os {

Result<Sha256> sha256(std::string_view bytes) {
    Result<Sha256Hasher> hasher = Sha256Hasher::create();
    if (!hasher) return hasher.error();
    hasher->update(bytes);
    return hasher->finish();
}

}  // namespace quelm::os
