// Wiping of secrets and a fixed-size buffer that wipes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// Overwrites size bytes at data with zeros in a way the optimiser cannot drop.
void VDBSecureZero(void* data, std::size_t size) noexcept;

// Wipes the characters of a text, then empties it.
void VDBSecureClear(std::string& text) noexcept;

// Keys, passwords and clear page images. Fixed size (a growing buffer leaves unwiped copies), not copyable.
class TVDBSecureBuffer
{
public:
    explicit TVDBSecureBuffer(std::size_t size) : FData(std::make_unique<std::uint8_t[]>(size)), FSize(size) {}
    ~TVDBSecureBuffer() { VDBSecureZero(FData.get(), FSize); }
    TVDBSecureBuffer(const TVDBSecureBuffer&) = delete;
    TVDBSecureBuffer& operator=(const TVDBSecureBuffer&) = delete;
    TVDBSecureBuffer(TVDBSecureBuffer&&) noexcept = default;
    TVDBSecureBuffer& operator=(TVDBSecureBuffer&&) noexcept = default;
    std::span<std::uint8_t> Bytes() noexcept { return {FData.get(), FSize}; }
    std::span<const std::uint8_t> Bytes() const noexcept { return {FData.get(), FSize}; }
    std::size_t Size() const noexcept { return FSize; }

private:
    std::unique_ptr<std::uint8_t[]> FData;
    std::size_t FSize;
};
