// Reading a fuzz input: a few leading choice bytes, then patches laid over a valid structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/sql/VDBExcept.h"

class TFuzzInput
{
public:
    TFuzzInput(const std::uint8_t* data, std::size_t size) : FRest(data, size) {}

    // The next byte, 0 once the input is used up.
    std::uint8_t U8() noexcept
    {
        if (FRest.empty()) {
            return 0;
        }
        const std::uint8_t b = FRest.front();
        FRest = FRest.subspan(1);
        return b;
    }
    std::uint32_t U32() noexcept
    {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= std::uint32_t{U8()} << (8 * i);
        }
        return v;
    }
    [[nodiscard]] std::span<const std::uint8_t> Rest() const noexcept { return FRest; }
    [[nodiscard]] bool Empty() const noexcept { return FRest.empty(); }

    // Applies one patch of the input: offset (u32 LE, taken modulo the target size), length (u8), then that
    // many bytes, written from the offset on and cut at the end of the target.
    void Patch(std::span<std::uint8_t> target) noexcept
    {
        if (target.empty()) {
            return;
        }
        std::size_t at = U32() % target.size();
        std::size_t length = U8();
        while (length-- > 0 && !FRest.empty() && at < target.size()) {
            target[at++] = U8();
        }
    }
    // Applies the rest of the input as patches.
    void Overlay(std::span<std::uint8_t> target) noexcept
    {
        while (!FRest.empty() && !target.empty()) {
            Patch(target);
        }
    }

private:
    std::span<const std::uint8_t> FRest;
};

// Runs body; an EVDBException is the proper answer to bad input, anything else escapes to the fuzzer.
template <typename TBody> void FuzzAttempt(TBody&& body)
{
    try {
        body();
    } catch (const EVDBException&) {
    }
}
