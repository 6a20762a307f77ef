// SHA-256 through Nettle.
#include <nettle/sha2.h>

#include "os/sha256.h"

namespace quelm::os {

struct Sha256Hasher::State {
    sha256_ctx context;
};

void Sha256Hasher::Release::operator()(State* state) const { delete state; }

Result<Sha256Hasher> Sha256Hasher::create() {
    std::unique_ptr<State, Release> state(new State);
    sha256_init(&state->context);
    return Sha256Hasher(std::move(state));
}

void Sha256Hasher::update(std::string_view bytes) {
    sha256_update(&state_->context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

Result<Sha256> Sha256Hasher::finish() {
    Sha256 digest{};
    sha256_digest(&state_->context, digest.size(), digest.data());
    return digest;
}

}  // namespace quelm::os
