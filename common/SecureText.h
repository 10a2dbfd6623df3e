// A typed secret (a master password) held as UTF-8 bytes in a locked buffer that wipes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

class QLineEdit;
class QString;

// Fixed size, not copyable, movable. The bytes live in memory from sodium_malloc (guard pages, kept out
// of swap where the system allows) and are overwritten when the buffer is released. QString copies of
// the secret are wiped as soon as the bytes are taken. User-interface thread only when taken from an edit.
class TSecureText
{
public:
    TSecureText() = default;
    // The UTF-8 bytes of text; the caller's QString stays as it is.
    [[nodiscard]] static TSecureText FromString(const QString& text);
    // A copy of the bytes (UTF-8 text); the caller wipes its own buffer.
    [[nodiscard]] static TSecureText FromBytes(std::span<const std::uint8_t> bytes);
    // Takes the edit's text and clears the edit at once; the copy that passed through Qt is wiped.
    [[nodiscard]] static TSecureText TakeFromEdit(QLineEdit& edit);

    TSecureText(const TSecureText&) = delete;
    TSecureText& operator=(const TSecureText&) = delete;
    TSecureText(TSecureText&&) noexcept = default;
    TSecureText& operator=(TSecureText&&) noexcept = default;
    ~TSecureText() = default;

    [[nodiscard]] std::span<const std::uint8_t> Bytes() const noexcept { return {FData.get(), FSize}; }
    [[nodiscard]] std::string_view View() const noexcept;
    [[nodiscard]] std::size_t Size() const noexcept { return FSize; }
    [[nodiscard]] bool IsEmpty() const noexcept { return FSize == 0; }
    // The secret as a QString, for the few routines that need one; the caller wipes it (WipeString).
    [[nodiscard]] QString ToString() const;
    // Equal bytes, compared in constant time for equal sizes.
    [[nodiscard]] bool Equals(const TSecureText& other) const noexcept;

private:
    struct TFree
    {
        void operator()(std::uint8_t* data) const noexcept;
    };
    explicit TSecureText(std::size_t size);
    std::unique_ptr<std::uint8_t[], TFree> FData;
    std::size_t FSize = 0;
};

// Overwrites the characters of a text that nobody else shares, then empties it.
void WipeString(QString& text) noexcept;
