// Wiping through libsodium, which the optimiser cannot remove.
#include "engine/storage/VDBSecure.h"

#include <sodium.h>

void VDBSecureZero(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size > 0) {
        sodium_memzero(data, size);
    }
}

void VDBSecureClear(std::string& text) noexcept
{
    VDBSecureZero(text.data(), text.capacity());
    text.clear();
}
