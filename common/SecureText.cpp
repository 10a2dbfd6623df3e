// A typed secret held in a wiping buffer.
#include "common/SecureText.h"

#include <cstring>
#include <new>
#include <sodium.h>

#include <QByteArray>
#include <QLineEdit>
#include <QString>

namespace {

void EnsureSodium()
{
    if (sodium_init() < 0) {
        throw std::bad_alloc();
    }
}

void WipeBytes(QByteArray& bytes) noexcept
{
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes.clear(); // shared: the other owner keeps its copy
        return;
    }
    if (!bytes.isEmpty()) {
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    bytes.clear();
}

} // namespace

void TSecureText::TFree::operator()(std::uint8_t* data) const noexcept
{
    sodium_free(data); // wipes before it releases
}

TSecureText::TSecureText(std::size_t size) : FSize(size)
{
    EnsureSodium();
    // One byte more, so that an empty secret still owns a buffer.
    FData.reset(static_cast<std::uint8_t*>(sodium_malloc(size + 1)));
    if (FData == nullptr) {
        throw std::bad_alloc();
    }
    sodium_memzero(FData.get(), size + 1);
}

TSecureText TSecureText::FromString(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    TSecureText secret(static_cast<std::size_t>(utf8.size()));
    if (!utf8.isEmpty()) {
        std::memcpy(secret.FData.get(), utf8.constData(), secret.FSize);
    }
    WipeBytes(utf8);
    return secret;
}

TSecureText TSecureText::FromBytes(std::span<const std::uint8_t> bytes)
{
    TSecureText secret(bytes.size());
    if (!bytes.empty()) {
        std::memcpy(secret.FData.get(), bytes.data(), bytes.size());
    }
    return secret;
}

TSecureText TSecureText::TakeFromEdit(QLineEdit& edit)
{
    QString text = edit.text();
    edit.clear();
    TSecureText secret = FromString(text);
    WipeString(text);
    return secret;
}

std::string_view TSecureText::View() const noexcept
{
    return {reinterpret_cast<const char*>(FData.get()), FSize};
}

QString TSecureText::ToString() const
{
    return QString::fromUtf8(View().data(), static_cast<qsizetype>(FSize));
}

bool TSecureText::Equals(const TSecureText& other) const noexcept
{
    if (FSize != other.FSize) {
        return false;
    }
    return FSize == 0 || sodium_memcmp(FData.get(), other.FData.get(), FSize) == 0;
}

void WipeString(QString& text) noexcept
{
    if (!text.isEmpty() && text.isDetached()) {
        sodium_memzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    }
    text.clear();
}
