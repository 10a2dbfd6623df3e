// Shared helpers of the application: record keys, the text encoding of secret fields, separator lists,
// file helpers, the program version, SQL quoting and the password generator. None keeps state.
#pragma once

#include <cstdint>
#include <string_view>

#include <QString>

class QDateTime;
class TSecureText;

// The 64 characters of the secret-field encoding, index = 6-bit value. Every stored encoded value depends
// on this order; it never changes. No blank, no quote characters.
inline constexpr std::string_view kEncode64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// First character of an encoded text whose bytes are UTF-8 rather than Windows-1252; used only for texts
// with characters outside Windows-1252. Never part of kEncode64Alphabet.
inline constexpr char kEncode64Utf8Marker = '~';

// A new record key: time stamp of digits, "_" and the start of the name (8 characters; 5 with a prefix),
// optionally led by the first 3 characters of prefix and "_"; at most 25 characters. Day 46381 at 18:00
// for "Administrator" gives 4638175_Administ. Keys made within the
// same millisecond for the same name are equal. Empty after a failure, which is reported to the user.
[[nodiscard]] QString cf_GetNewKey(const QString& name, const QString& prefix);

// cf_GetNewKey for a given local time; throws std::invalid_argument for an invalid time.
[[nodiscard]] QString cf_GetNewKeyAt(const QDateTime& when, const QString& name, const QString& prefix);

// Encodes a text for a secret field: its Windows-1252 bytes, 6 bits per alphabet character, the last group
// filled with zero bits, no padding. A text with characters outside Windows-1252 is encoded as
// kEncode64Utf8Marker followed by its UTF-8 bytes in the same way, so nothing is lost.
// Throws std::invalid_argument for a text with an unpaired surrogate (not a valid Unicode text).
[[nodiscard]] QString cf_Encode64(const QString& plain);

// Inverse of cf_Encode64. Trailing blanks (padding of fixed-length fields) are ignored. Throws
// std::invalid_argument for any other character outside the alphabet, a length no encoder produces,
// non-zero fill bits or invalid UTF-8 behind the marker: a damaged value never decodes to a wrong text.
[[nodiscard]] QString cf_Decode64(const QString& encoded);

// Number of separator-delimited elements: 0 for a blank text, else occurrences of separator plus one;
// -1 when the count does not fit 16 bits or the separator is empty.
[[nodiscard]] std::int16_t cf_CountElements(const QString& text, const QString& separator);

// The n-th element (from 1) of a separator list; empty when the text has fewer than n elements. For n = 0
// shows "Elemente zählen bei 1 beginnen!" and gives "error"; any other failure also gives "error".
[[nodiscard]] QString cf_GetElement(const QString& text, const QString& separator, int n);

// Copies every file matching source (wild cards * and ? in the file name part) into the folder
// destination, or to the file destination when it is not a folder and source names one file. An existing
// target is replaced, or with renameOnCollision kept and the copy named "name (2).ext" and so on. Each
// target is written under a temporary name first. True when every match was copied and there was one.
[[nodiscard]] bool cf_CopyFiles(const QString& source, const QString& destination, bool renameOnCollision);

// Deletes every file matching the path or pattern. True when there was a match and all were deleted.
[[nodiscard]] bool cf_DeleteFiles(const QString& pathOrPattern);

// Removes pending key and input-method events of the calling (user interface) thread; gives how many.
int cf_FlushKeyboard();

// Version of the program as major.minor.release.build, from the build.
[[nodiscard]] QString cf_GetFileVersion();

// Rewrites a text file in place as UTF-16 big-endian with byte-order mark, one CR LF after each line.
// The old encoding comes from its byte-order mark (UTF-8, UTF-16 LE/BE), else it is UTF-8 when the
// bytes are valid UTF-8 and Windows-1252 when not. The file is
// replaced atomically; false when it cannot be read or written (it is then unchanged).
[[nodiscard]] bool cf_SaveAsUnicodeBE(const QString& fileName);

// True for a text of nothing but blanks and control characters, as the login and the master password
// change count an empty field. Reads the text in place (no copy of a typed password).
[[nodiscard]] bool cf_IsBlank(const QString& text) noexcept;

// An SQL string literal: the text in single quotes, inner single quotes doubled. The only way a statement
// takes a text value (user input above all): whatever the text holds, the engine reads it back as this one
// literal.
[[nodiscard]] QString cf_QuotedStr(const QString& text);

// Master password verifiers, the text kept in OP_MPW. The current form is a libsodium Argon2id string
// ("$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>", 16 random salt bytes, the password's UTF-8 bytes); it
// begins with kMPWVerifierMarker, which no cf_Encode64 text can begin with. The older form is cf_Encode64
// of the password, as earlier releases stored it.
inline constexpr char kMPWVerifierMarker = '$';
// Longest verifier that cf_MakeMPWVerifier writes for any parameters; 97 with the ones in use.
inline constexpr int kMPWVerifierMaxLength = 127;

// A verifier in the current form with a fresh salt; one call takes a noticeable fraction of a second.
// Throws std::runtime_error when the memory for the hash cannot be had.
[[nodiscard]] QString cf_MakeMPWVerifier(const TSecureText& password);
// True when typed is the password of the stored verifier (either form; trailing blanks of the stored text,
// padding of fixed-length fields, are ignored). Compares in constant time. Never throws for bad stored text.
[[nodiscard]] bool cf_CheckMPW(const QString& stored, const TSecureText& typed);
// True when a stored verifier should be replaced by cf_MakeMPWVerifier after the next successful check:
// it is in the older form, or its hash parameters are weaker than the current ones. Reads only the form
// and the parameters, so it is asked after cf_CheckMPW has accepted the password.
[[nodiscard]] bool cf_MPWNeedsUpgrade(const QString& stored);

// Character classes of the password generator.
struct TKeyCharClasses
{
    bool bDigits = true;       // 0-9
    bool bSpecialSigns = true; // the 32 printable ASCII signs that are neither letters nor digits
    bool bUpperCase = true;    // A-Z
    bool bLowerCase = true;    // a-z
    [[nodiscard]] bool Any() const { return bDigits || bSpecialSigns || bUpperCase || bLowerCase; }
};

inline constexpr int kKeyMaxLength = 50;

// A random password of length characters (0 to kKeyMaxLength), each drawn uniformly and independently
// from the union of the chosen classes with the operating system's cryptographic generator. Throws
// std::invalid_argument for a length out of range or no class chosen, std::runtime_error when the
// generator cannot be initialised.
[[nodiscard]] QString cf_GeneratePassword(int length, const TKeyCharClasses& classes);
